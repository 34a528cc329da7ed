// The program as the loader left it in conventional memory: its DOS
// environment block and its program segment prefix (PSP), with the
// command tail and the two file control blocks a parent handed on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/hdr/psp.h"

namespace platform {
struct Settings;
}

namespace dos {

class Arena;

class Environment {
 public:
  // Paragraphs of the notional program image (PSP, code and data) below
  // the stack segment.
  static constexpr uint16_t kImageParagraphs = 0x0400;
  // The largest environment DOS allows.
  static constexpr size_t kMaxBlock = 32768;
  // A fresh environment has room to grow, as the interpreter gives it.
  static constexpr uint16_t kMinParagraphs = 10;

  // Loads the program: the environment block (inherited byte for byte, or
  // COMSPEC and PATH from the settings), then the PSP in a block taking
  // all the rest of memory, both owned by the program.
  Environment(Arena& arena, const platform::Settings& settings);

  uint16_t segment() const { return segment_; }
  uint16_t psp() const { return psp_; }
  // The PSP and the stack segment behind the program's image.
  ProgramLayout layout() const {
    return ProgramLayout{psp_, static_cast<uint16_t>(psp_ + kImageParagraphs)};
  }
  // The block as it stands now, up to and including the empty entry that
  // ends it: what a child program is handed.
  std::string block() const;

 private:
  void write_block(const std::string& bytes);
  void write_psp(const platform::Settings& settings);
  void write_tail(const platform::Settings& settings);
  void write_fcbs(const platform::Settings& settings);

  Arena& arena_;
  uint16_t segment_ = 0;
  uint16_t psp_ = 0;
};

// The bytes of the environment block the settings ask for, ended by an
// empty entry and no longer than kMaxBlock.
std::string environment_bytes(const platform::Settings& settings);

}  // namespace dos
