#include "runtime/console.h"

#include <cstring>

#include "platform/dos/hdr/dos_codes.h"
#include "platform/machine.h"

namespace scriptrt {

namespace {

constexpr char kBackslash = '\\';
using dos::ctl::kEscape;
constexpr uint8_t kLocateBufferMin = 7;  // one digit each side
constexpr uint8_t kLineCapacity = 128;
using dos::ctl::kLineFeed;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Backslash, backslash and a digit: the decimal escape.
bool starts_decimal(const char* at) {
  return at[0] == kBackslash && at[1] == kBackslash && is_digit(at[2]);
}

// The decimal escape at the backslash: its byte and where text goes on.
struct EscapedByte {
  uint8_t byte = 0;
  const char* next = nullptr;
};

EscapedByte read_decimal_escape(const char* at) {
  const Decimal decimal = read_decimal(at + 2);
  return {static_cast<uint8_t>(decimal.value & 0xFF), decimal.next};
}

}  // namespace

Decimal read_decimal(const char* at) {
  uint16_t value = 0;
  for (; is_digit(*at); ++at)
    value = static_cast<uint16_t>(value * 10 + (*at - '0'));
  return {value, at};
}

void Console::print_text(const char* text) {
  if (output_mode_ == kBiosOutput) {
    print_bios(text);
  } else {
    print_dos(text);
  }
}

// The bytes go to DOS in runs, one call for each, not one call a byte.
void Console::print_dos(const char* text) {
  dos::Dos& dos = machine_.dos();
  uint8_t run[256];
  uint16_t length = 0;
  const auto add = [&](uint8_t byte) {
    run[length++] = byte;
    if (length == sizeof run) {
      dos.chars_out(run, length);
      length = 0;
    }
  };
  const char* at = text;
  while (*at != '\0') {
    if (at[0] == kBackslash && at[1] == '#') {
      add(static_cast<uint8_t>(kEscape));
      at += 2;
    } else if (starts_decimal(at)) {
      const EscapedByte escaped = read_decimal_escape(at);
      add(escaped.byte);
      at = escaped.next;
    } else {
      add(static_cast<uint8_t>(*at));
      ++at;
    }
  }
  if (length > 0) dos.chars_out(run, length);
}

void Console::print_bios(const char* text) {
  const char* at = text;
  while (*at != '\0') {
    if (at[0] == kEscape && at[1] == '[') {
      at = bios_sequence(at + 1);
    } else if (at[0] == kBackslash && at[1] == '#' && at[2] == '[') {
      at = bios_sequence(at + 2);
    } else if (starts_decimal(at)) {
      // The byte goes out as it is: a decimal 27 never opens a sequence.
      const EscapedByte escaped = read_decimal_escape(at);
      bios_out(escaped.byte);
      at = escaped.next;
    } else {
      bios_out(static_cast<uint8_t>(*at));
      ++at;
    }
  }
}

const char* Console::bios_sequence(const char* at) {
  escape_params_[0] = 1;
  escape_params_[1] = 1;
  size_t next_param = 0;
  do {
    ++at;  // over the '[' or the ';'
    if (!is_digit(*at)) break;
    const Decimal decimal = read_decimal(at);
    // The store holds two; later parameters are read and dropped.
    if (next_param < 2) escape_params_[next_param++] = decimal.value;
    at = decimal.next;
  } while (*at == ';');

  bios::Bios& bios = machine_.bios();
  switch (*at) {
    case 'J':
      if (escape_params_[0] != 2) return at;  // the 'J' is printed
      bios.set_video_mode(bios.video_mode());
      return at + 1;
    case 'H':
      bios.set_cursor(0, static_cast<uint8_t>(escape_params_[0] - 1),
                      static_cast<uint8_t>(escape_params_[1] - 1));
      return at + 1;
    default:
      return at;  // no effect; the final byte is ordinary text
  }
}

void Console::bios_out(uint8_t byte) {
  machine_.bios().teletype(byte, bios_attribute_, 0);
}

void Console::set_bios_colour(const char* text) {
  bios_attribute_ = static_cast<uint8_t>(text_to_number(text) & 0xFF);
}

void Console::set_locate_buffer_size(uint8_t bytes) {
  if (bytes < kLocateBufferMin) bytes = kLocateBufferMin;
  if (bytes > kFileMenuLocateBuffer) bytes = kFileMenuLocateBuffer;
  locate_buffer_size_ = bytes;
}

void Console::locate(const char* row, const char* col) {
  TextSlot row_text;
  TextSlot col_text;
  number_to_text(text_to_number(row), row_text);
  number_to_text(text_to_number(col), col_text);
  const size_t row_length = std::strlen(row_text);
  const size_t col_length = std::strlen(col_text);
  // ESC, '[', ';', 'H' and the NUL take five of the buffer's bytes.
  if (row_length + col_length + 5 > locate_buffer_size_) return;

  char buffer[kFileMenuLocateBuffer] = {kEscape, '['};
  char* at = buffer + 2;
  std::memcpy(at, row_text.c_str(), row_length);
  at += row_length;
  *at++ = ';';
  std::memcpy(at, col_text.c_str(), col_length);
  at += col_length;
  *at++ = 'H';
  *at = '\0';
  print_text(buffer);
}

void Console::read_key() {
  dos::Dos& dos = machine_.dos();
  const uint8_t first = dos.char_in_no_echo();
  status_.value = first != 0 ? first : dos::key_word(dos.char_in_no_echo());
}

void Console::input_line(TextSlot& destination) {
  dos::Dos& dos = machine_.dos();
  line_buffer_[0] = kLineCapacity;
  line_buffer_[1] = 0;
  dos.buffered_input(line_buffer_);
  dos.char_out(kLineFeed);
  // DOS never counts more than capacity - 1; the NUL stays inside anyway.
  uint8_t count = line_buffer_[1];
  if (count > kLineCapacity - 1) count = kLineCapacity - 1;
  line_buffer_[2 + count] = '\0';
  copy_text(reinterpret_cast<const char*>(line_buffer_ + 2), destination);
}

}  // namespace scriptrt
