// Console run-time: text output with the escape-code language on the DOS
// or the BIOS path, cursor placement, keys and line input.
#pragma once

#include <cstdint>

#include "runtime/values.h"

namespace platform {
class Machine;
}

namespace scriptrt {

// The output path of print_text.
enum class OutputMode : uint8_t { Bios = 1, Dos = 2 };

class Console {
 public:
  Console(platform::Machine& machine, StatusWord& status)
      : machine_(machine), status_(status) {}

  // Writes a text, interpreting its escapes, on the selected path.
  void print_text(const char* text);
  void use_bios_output() { output_mode_ = 1; }
  void use_dos_output() { output_mode_ = 2; }
  void save_output_mode() { saved_output_mode_ = output_mode_; }
  void restore_output_mode() { output_mode_ = saved_output_mode_; }
  // The colour of every BIOS teletype call: low 8 bits of the number.
  void set_bios_colour(const char* text);
  uint8_t output_mode() const { return output_mode_; }

  // Cursor to a 1-based row and column, given as decimal text.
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
  uint8_t output_mode_ = 1;
  uint8_t saved_output_mode_ = 0;
  uint8_t bios_attribute_ = 15;
  uint16_t escape_params_[2] = {0, 0};
  uint8_t line_buffer_[2 + 128] = {};
};

}  // namespace scriptrt
