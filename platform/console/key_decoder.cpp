#include "platform/console/key_decoder.h"

#include <algorithm>

namespace console {

namespace {

using dos::ctl::kBackspace;
using dos::ctl::kEscape;
using dos::ctl::kLineFeed;
using dos::ctl::kTab;
constexpr uint8_t kEnter = dos::ctl::kReturn;
constexpr uint8_t kDelete = 127;    // what most terminals send for Backspace
constexpr uint8_t kCtrlAtScan = 3;  // Ctrl-@ (Ctrl-Space) is 0, 3

// The extended keys a terminal sends as sequences.
enum class Key : uint8_t {
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  Home,
  Up,
  PgUp,
  Left,
  Right,
  End,
  Down,
  PgDn,
  Ins,
  Del,
  None,
};

// DOS's scan codes of a key alone and with Shift, Ctrl or Alt held.
struct Scans {
  uint8_t base, shift, ctrl, alt;
};

constexpr Scans kScans[] = {
    {dos::scan::kF1, 84, 94, 104},      {dos::scan::kF1 + 1, 85, 95, 105},
    {dos::scan::kF1 + 2, 86, 96, 106},  {dos::scan::kF1 + 3, 87, 97, 107},
    {dos::scan::kF1 + 4, 88, 98, 108},  {dos::scan::kF1 + 5, 89, 99, 109},
    {dos::scan::kF1 + 6, 90, 100, 110}, {dos::scan::kF1 + 7, 91, 101, 111},
    {dos::scan::kF1 + 8, 92, 102, 112}, {dos::scan::kF10, 93, 103, 113},
    {dos::scan::kF11, 135, 137, 139},   {dos::scan::kF12, 136, 138, 140},
    {dos::scan::kHome, 71, 119, 151},   {dos::scan::kUp, 72, 141, 152},
    {dos::scan::kPgUp, 73, 132, 153},   {dos::scan::kLeft, 75, 115, 155},
    {dos::scan::kRight, 77, 116, 157},  {dos::scan::kEnd, 79, 117, 159},
    {dos::scan::kDown, 80, 145, 160},   {dos::scan::kPgDn, 81, 118, 161},
    {dos::scan::kIns, 82, 146, 162},    {dos::scan::kDel, 83, 147, 163},
};

// "ESC [ n ~" forms of xterm, the Linux console, tmux and screen.
struct TildeKey {
  uint16_t number;
  Key key;
};
constexpr TildeKey kTildeKeys[] = {
    {1, Key::Home}, {2, Key::Ins},  {3, Key::Del},  {4, Key::End},
    {5, Key::PgUp}, {6, Key::PgDn}, {7, Key::Home}, {8, Key::End},
    {11, Key::F1},  {12, Key::F2},  {13, Key::F3},  {14, Key::F4},
    {15, Key::F5},  {17, Key::F6},  {18, Key::F7},  {19, Key::F8},
    {20, Key::F9},  {21, Key::F10}, {23, Key::F11}, {24, Key::F12},
};

// Final letters of "ESC [ ... X" and "ESC O X".
Key letter_key(uint8_t letter) {
  switch (letter) {
    case 'A':
      return Key::Up;
    case 'B':
      return Key::Down;
    case 'C':
      return Key::Right;
    case 'D':
      return Key::Left;
    case 'H':
      return Key::Home;
    case 'F':
      return Key::End;
    case 'P':
      return Key::F1;
    case 'Q':
      return Key::F2;
    case 'R':
      return Key::F3;
    case 'S':
      return Key::F4;
    default:
      return Key::None;
  }
}

// Alt scan codes of the letters a-z.
constexpr uint8_t kAltLetters[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23,
                                     36, 37, 38, 50, 49, 24, 25, 16, 19,
                                     31, 20, 22, 47, 17, 45, 21, 44};

struct AltKey {
  uint8_t byte;
  uint8_t scan;
};
constexpr AltKey kAltOthers[] = {
    {'1', 120}, {'2', 121},    {'3', 122},       {'4', 123},   {'5', 124},
    {'6', 125}, {'7', 126},    {'8', 127},       {'9', 128},   {'0', 129},
    {'-', 130}, {'=', 131},    {'[', 26},        {']', 27},    {';', 39},
    {'\'', 40}, {'`', 41},     {'\\', 43},       {',', 51},    {'.', 52},
    {'/', 53},  {kDelete, 14}, {kBackspace, 14}, {kEnter, 28}, {kTab, 165},
};

// The Alt scan code of Esc followed by a byte, 0 when DOS has none.
uint8_t alt_scan(uint8_t byte) {
  if (byte >= 'a' && byte <= 'z') return kAltLetters[byte - 'a'];
  if (byte >= 'A' && byte <= 'Z') return kAltLetters[byte - 'A'];
  for (const AltKey& k : kAltOthers)
    if (k.byte == byte) return k.scan;
  return 0;
}

void extended(uint8_t scan_code, std::string& keys) {
  keys += '\0';
  keys += static_cast<char>(scan_code);
}

// The key with xterm's modifier parameter (1 + Shift 1, Alt 2, Ctrl 4).
void modified(Key key, int modifier, std::string& keys) {
  if (key == Key::None) return;
  const Scans& s = kScans[static_cast<int>(key)];
  const int held = std::max(modifier - 1, 0);
  if (held & 4)
    extended(s.ctrl, keys);
  else if (held & (2 | 8))
    extended(s.alt, keys);
  else if (held & 1)
    extended(s.shift, keys);
  else
    extended(s.base, keys);
}

}  // namespace

void KeyDecoder::feed(uint8_t byte, uint64_t now_ms, std::string& keys) {
  if (state_ != State::Ground && now_ms - last_byte_ms_ >= escape_delay_ms_)
    idle(now_ms, keys);
  // An Esc inside a sequence drops it and begins the next one.
  if (byte == kEscape && state_ != State::Ground && state_ != State::Escape)
    state_ = State::Ground;
  switch (state_) {
    case State::Ground:
      ground(byte, keys);
      break;
    case State::Escape:
      escape(byte, keys);
      break;
    case State::Csi:
      csi(byte, keys);
      break;
    case State::Ss3:
      state_ = State::Ground;
      ss3(byte, keys);
      break;
    case State::LinuxFunction:
      state_ = State::Ground;
      if (byte >= 'A' && byte <= 'E')
        modified(static_cast<Key>(static_cast<int>(Key::F1) + (byte - 'A')), 1,
                 keys);
      break;
  }
  // Over a slow link the bytes of one key come far apart: each byte of an
  // unfinished sequence gives the next one the whole delay.
  if (state_ != State::Ground) last_byte_ms_ = now_ms;
}

void KeyDecoder::idle(uint64_t now_ms, std::string& keys) {
  if (state_ == State::Ground || now_ms - last_byte_ms_ < escape_delay_ms_)
    return;
  // What was begun and not finished in time was typed, not sent.
  if (state_ == State::Escape)
    keys += static_cast<char>(kEscape);
  else if (state_ == State::Csi && first_)
    extended(alt_scan('['), keys);
  else if (state_ == State::Ss3)
    extended(alt_scan('O'), keys);
  state_ = State::Ground;
}

int KeyDecoder::timeout_ms(uint64_t now_ms) const {
  if (state_ == State::Ground) return -1;
  const uint64_t due = last_byte_ms_ + escape_delay_ms_;
  return now_ms >= due ? 0 : static_cast<int>(due - now_ms);
}

void KeyDecoder::ground(uint8_t byte, std::string& keys) {
  if (byte >= 0x80 && single_byte_ != nullptr) {
    if (const uint8_t b = (*single_byte_)[byte - 0x80])
      keys += static_cast<char>(b);
    else
      ++refused_;
    return;
  }
  if (byte >= 0x80 || utf8_.pending()) {
    if (!utf8_.take(byte)) return;
    const char32_t cp = utf8_.code_point();
    if (cp >= 0x80) {
      // Only the upper half: the glyphs of the control bytes (a heart is
      // Ctrl-C) are no characters to type.
      if (const uint8_t b = upper_byte_of(cp))
        keys += static_cast<char>(b);
      else
        ++refused_;
      return;
    }
    byte = static_cast<uint8_t>(cp);
  }
  switch (byte) {
    case kEscape:
      state_ = State::Escape;
      break;
    case kDelete:
      keys += static_cast<char>(kBackspace);
      break;
    case kLineFeed:
      keys += static_cast<char>(kEnter);
      break;
    case 0:
      extended(kCtrlAtScan, keys);
      break;
    default:
      keys += static_cast<char>(byte);
  }
}

void KeyDecoder::escape(uint8_t byte, std::string& keys) {
  if (byte == '[') {
    start_csi();
    return;
  }
  if (byte == 'O') {
    state_ = State::Ss3;
    return;
  }
  state_ = State::Ground;
  if (const uint8_t scan_code = alt_scan(byte)) {
    extended(scan_code, keys);
    return;
  }
  keys += static_cast<char>(kEscape);
  ground(byte, keys);
}

void KeyDecoder::start_csi() {
  state_ = State::Csi;
  params_.clear();
  private_ = false;
  first_ = true;
}

void KeyDecoder::csi(uint8_t byte, std::string& keys) {
  const bool first = first_;
  first_ = false;
  if (params_.take(byte)) return;
  if (byte == '[' && first) {
    state_ = State::LinuxFunction;
  } else if ((byte >= 0x3C && byte <= 0x3F) || (byte >= 0x20 && byte <= 0x2F)) {
    private_ = true;
  } else if (byte >= 0x40 && byte <= 0x7E) {
    state_ = State::Ground;
    if (!private_) csi_final(byte, keys);
  } else {
    // Not part of any sequence: the unfinished one is dropped.
    state_ = State::Ground;
    ground(byte, keys);
  }
}

void KeyDecoder::csi_final(uint8_t byte, std::string& keys) const {
  if (byte == '~') {
    for (const TildeKey& k : kTildeKeys)
      if (k.number == params_.get(0, 0))
        modified(k.key, params_.get(1, 1), keys);
    return;
  }
  if (byte == 'Z') {
    extended(dos::scan::kShiftTab, keys);
    return;
  }
  modified(letter_key(byte), params_.get(1, 1), keys);
}

void KeyDecoder::ss3(uint8_t byte, std::string& keys) const {
  if (byte == 'M') {
    keys += static_cast<char>(kEnter);  // keypad Enter
    return;
  }
  modified(letter_key(byte), 1, keys);
}

}  // namespace console
