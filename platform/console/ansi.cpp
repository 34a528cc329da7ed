#include "platform/console/ansi.h"

#include <algorithm>

#include "platform/dos/hdr/dos_codes.h"

namespace console {

namespace {

using dos::ctl::kEscape;

// Bytes the teletype draws as glyphs: all but ESC and the control bytes
// it acts on (bell, backspace, tab, line feed, carriage return).
constexpr bool is_glyph(uint8_t byte) {
  return byte > dos::ctl::kReturn
             ? byte != kEscape
             : byte < dos::ctl::kBell || byte == 11 || byte == 12;
}

// ANSI colour numbers (1 red, 4 blue) to CGA attribute bits (1 blue, 4 red).
constexpr uint8_t kAnsiToCga[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr uint8_t kForeground = 0x07;
constexpr uint8_t kBright = 0x08;
constexpr uint8_t kBackground = 0x70;
constexpr uint8_t kBlink = 0x80;

}  // namespace

void AnsiInterpreter::feed(uint8_t byte) {
  switch (state_) {
    case State::Ground:
      ground(byte);
      break;
    case State::Escape:
      if (byte == '[') {
        state_ = State::Csi;
        params_.clear();
        ignored_ = false;
        break;
      }
      // Not a sequence after all: the ESC shows as its glyph.
      state_ = State::Ground;
      screen_.put(kEscape, screen_.attribute());
      ground(byte);
      break;
    case State::Csi:
      collect(byte);
      break;
  }
}

void AnsiInterpreter::feed(const uint8_t* bytes, size_t count) {
  size_t at = 0;
  while (at < count) {
    size_t end = at;
    if (state_ == State::Ground) {
      while (end < count && is_glyph(bytes[end])) ++end;
    }
    if (end == at) {
      feed(bytes[at++]);
      continue;
    }
    screen_.put_run(bytes + at, end - at, screen_.attribute());
    at = end;
  }
}

void AnsiInterpreter::ground(uint8_t byte) {
  if (byte == kEscape)
    state_ = State::Escape;
  else
    screen_.teletype(byte, screen_.attribute());
}

void AnsiInterpreter::collect(uint8_t byte) {
  if (params_.take(byte)) return;
  if (byte >= 0x3C && byte <= 0x3F) {
    ignored_ = true;  // private parameters ('?', '<', '=', '>')
  } else if (byte >= 0x20 && byte <= 0x2F) {
    ignored_ = true;  // intermediate bytes
  } else if (byte >= 0x40 && byte <= 0x7E) {
    state_ = State::Ground;
    if (!ignored_) dispatch(byte);
  } else {
    // A byte no sequence may hold ends it unfinished; the byte is text.
    state_ = State::Ground;
    ground(byte);
  }
}

void AnsiInterpreter::dispatch(uint8_t final_byte) {
  switch (final_byte) {
    case 'J':
      if (params_.get(0, 0) == 2) screen_.clear(screen_.attribute());
      break;
    case 'H':
    case 'f':
      screen_.set_cursor(params_.get(0, 1) - 1, params_.get(1, 1) - 1);
      break;
    case 'K':
      if (params_.get(0, 0) == 0)
        screen_.clear_to_end_of_line(screen_.attribute());
      break;
    case 'm':
      select_graphics();
      break;
    case 'A':
      move_cursor(-params_.get(0, 1), 0);
      break;
    case 'B':
      move_cursor(params_.get(0, 1), 0);
      break;
    case 'C':
      move_cursor(0, params_.get(0, 1));
      break;
    case 'D':
      move_cursor(0, -params_.get(0, 1));
      break;
    case 's':
      saved_row_ = screen_.row();
      saved_col_ = screen_.col();
      break;
    case 'u':
      screen_.set_cursor(saved_row_, saved_col_);
      break;
    default:
      break;  // swallowed
  }
}

void AnsiInterpreter::move_cursor(int rows, int cols) {
  screen_.set_cursor(screen_.row() + rows, screen_.col() + cols);
}

void AnsiInterpreter::select_graphics() {
  uint8_t a = screen_.attribute();
  const int n = std::max(params_.count(), 1);  // "ESC[m" is code 0
  for (int i = 0; i < n; ++i) {
    const int code = params_.value(i);
    if (code == 0) {
      a = kStartAttribute;
    } else if (code == 1) {
      a |= kBright;
    } else if (code == 5) {
      a |= kBlink;
    } else if (code == 7) {
      // Reverse: foreground and background colours change places.
      a = static_cast<uint8_t>((a & (kBright | kBlink)) |
                               ((a & kForeground) << 4) |
                               ((a & kBackground) >> 4));
    } else if (code == 8) {
      // Concealed: the foreground takes the background's colour.
      a = static_cast<uint8_t>((a & (kBackground | kBlink)) |
                               ((a & kBackground) >> 4));
    } else if (code >= 30 && code <= 37) {
      a = static_cast<uint8_t>((a & ~kForeground) | kAnsiToCga[code - 30]);
    } else if (code >= 40 && code <= 47) {
      a = static_cast<uint8_t>((a & ~kBackground) |
                               (kAnsiToCga[code - 40] << 4));
    }
  }
  screen_.set_attribute(a);
}

}  // namespace console
