// Console run-time: text output with the escape-code language on the DOS
// or the BIOS path, cursor placement, keys and line input.
#pragma once

#include <cstdint>

#include "runtime/values.h"

namespace platform {
class Machine;
}

namespace scriptrt {

// The output paths of print_text, as the mode byte holds them.
inline constexpr uint8_t kBiosOutput = 1;
inline constexpr uint8_t kDosOutput = 2;

// Texts every program prints. A raw ESC byte is written only where a text
// needs one: the clear opens a sequence on the BIOS output path too, where
// a decimal \\27 goes out as a glyph.
inline constexpr char kLineBreak[] = "\n\r";
inline constexpr char kClearScreen[] = "\x1b[2J";
inline constexpr char kBell[] = "\x07";

// Sizes of the locate buffer: ESC, '[', row, ';', column, 'H' and NUL.
inline constexpr uint8_t kFileMenuLocateBuffer = 14;
inline constexpr uint8_t kDiskMenuLocateBuffer = 10;

// A run of decimal digits read as a 16-bit value that wraps, and the first
// byte after the run.
struct Decimal {
  uint16_t value = 0;
  const char* next = nullptr;
};

// Reads the maximal run of digits at a position (none gives 0 and the
// position itself).
Decimal read_decimal(const char* at);

class Console {
 public:
  Console(platform::Machine& machine, StatusWord& status)
      : machine_(machine), status_(status) {}

  // Writes a text, interpreting its escapes, on the selected path.
  void print_text(const char* text);
  // Selects BIOS teletype output (mode 1, the mode at load).
  void use_bios_output() { output_mode_ = kBiosOutput; }
  // Selects DOS character output (mode 2).
  void use_dos_output() { output_mode_ = kDosOutput; }
  // Remembers the mode in force; there is one place, no stack.
  void save_output_mode() { saved_output_mode_ = output_mode_; }
  // Back to the remembered mode (0 without a save, which means DOS).
  void restore_output_mode() { output_mode_ = saved_output_mode_; }
  // The colour of every BIOS teletype call: low 8 bits of the number.
  void set_bios_colour(const char* text);
  // The mode print_text uses: 1 BIOS, every other value DOS.
  uint8_t output_mode() const { return output_mode_; }

  // The size of the locate buffer (7 to 14 bytes, kFileMenuLocateBuffer at
  // load); a row and column too long for it together are not sent.
  void set_locate_buffer_size(uint8_t bytes);
  // Cursor to a 1-based row and column, given as decimal text; nothing
  // happens when the normalised texts do not fit the locate buffer.
  void locate(const char* row, const char* col);
  // Waits for one key; status := its KeyCode.
  void read_key();
  // Reads one typed line of at most 127 characters into the destination.
  void input_line(TextSlot& destination);

 private:
  void print_dos(const char* text);
  void print_bios(const char* text);
  const char* bios_sequence(const char* at);
  void bios_out(uint8_t byte);

  platform::Machine& machine_;
  StatusWord& status_;
  uint8_t output_mode_ = kBiosOutput;
  uint8_t saved_output_mode_ = 0;
  uint8_t bios_attribute_ = 15;
  uint16_t escape_params_[2] = {0, 0};
  uint8_t locate_buffer_size_ = kFileMenuLocateBuffer;
  uint8_t line_buffer_[2 + 128] = {};
};

}  // namespace scriptrt
