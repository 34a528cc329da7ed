// The DOS kernel of the platform: the interrupt 21h services the run-time
// and the tools call, one member function per function number. Paths are
// NUL-terminated DOS texts (code page 437); buffers are plain bytes in the
// caller's memory or in the conventional-memory arena (memory_at).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/dos/hdr/error.h"
#include "platform/dos/hdr/search_record.h"
#include "platform/drives/dos_names.h"
#include "platform/drives/open_file.h"

namespace console {
class Console;
}
namespace platform {
struct Settings;
}
namespace ems {
class Manager;
}

namespace dos {

class Arena;
class Environment;
class HandleTable;
class FileSystem;
class Printer;

// What a reader took of the bytes read ahead, and whether it wants more.
struct RunTaken {
  uint32_t used = 0;
  bool more = false;
};

// Functions 48h and 4Ah on failure report the largest free block.
struct Allocation {
  uint16_t segment = 0;
  uint16_t largest = 0;  // paragraphs, meaningful with error 8
  Error error = Error::None;
  explicit operator bool() const { return error == Error::None; }
};

// A far pointer as DOS hands it out (function 35h).
struct FarPointer {
  uint16_t segment = 0;
  uint16_t offset = 0;
};

// Function 4Bh's parameter block. The tail points at its length byte, the
// text and the closing carriage return follow it.
struct ExecBlock {
  uint16_t environment = 0;
  const uint8_t* tail = nullptr;
  const uint8_t* fcb1 = nullptr;  // fcb::kSize bytes each
  const uint8_t* fcb2 = nullptr;
};

// Where the program's own memory lies, as a loader would have set it up:
// the program segment prefix and the stack segment right above its data.
struct ProgramLayout {
  uint16_t psp = 0;
  uint16_t stack = 0;
};

inline constexpr int kHandles = 20;

class Dos {
 public:
  // Boots the kernel on the given console with the settings read at start.
  Dos(const platform::Settings& settings, console::Console& console);
  // The same on a drive map made before the console took the terminal.
  Dos(const platform::Settings& settings, console::Console& console,
      std::unique_ptr<FileSystem> files);
  ~Dos();
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;

  // 02h: one byte to standard output (handle 1), following a redirection.
  void char_out(uint8_t byte) { chars_out(&byte, 1); }
  // 02h for each byte of a run, with standard output's file found once.
  void chars_out(const uint8_t* bytes, uint16_t count);
  // 05h: one byte to the printer device.
  void printer_out(uint8_t byte);
  // 08h: one byte of standard input without echo; an extended key gives 0,
  // then its scan code on the next call. Ctrl-C ends the program.
  uint8_t char_in_no_echo();
  // 0Ah: buffered input. buffer[0] is the capacity, buffer[1] receives the
  // count, the characters and a carriage return follow.
  void buffered_input(uint8_t* buffer);

  // 0Bh's break check: whether Ctrl-C was typed since the keys last read;
  // it is taken from the type-ahead. The caller decides what a break ends.
  bool break_typed();
  // Not a DOS call: the check DOS makes at its calls with BREAK ON, for a
  // long transfer between its pieces. A Ctrl-C typed, or an ending signal
  // that came, ends the program; the keyboard is looked at every 10 ms at
  // most.
  void check_break();

  // 0Eh: select the current drive (0 = A:); a missing drive is ignored.
  // Returns the number of drive letters.
  uint8_t select_drive(uint8_t drive);
  // 19h: the current drive, 0 = A:.
  uint8_t current_drive() const;
  // 47h: the current directory of a drive (0 = default, 1 = A:) without
  // drive and leading backslash, into 64 bytes.
  Status current_directory(uint8_t drive, char* out64);
  // 3Bh: change the current directory.
  Status change_directory(const char* path);

  // 1Ah, 2Fh: the disk transfer area find first and next fill.
  void set_dta(uint8_t* area);
  uint8_t* dta() const;
  // 4Eh, 4Fh: search for a pattern with an attribute mask; fills the DTA.
  Status find_first(const char* pattern, uint8_t attributes);
  Status find_next();

  // 36h: free space of a drive, 0 = default.
  FreeSpace free_space(uint8_t drive);

  // 39h, 3Ah: make and remove a directory.
  Status make_directory(const char* path);
  Status remove_directory(const char* path);

  // 3Ch: create or empty a file, or open the device named.
  Result<uint16_t> create(const char* path, uint8_t attributes);
  // 3Dh: open; access 0 read, 1 write, 2 both.
  Result<uint16_t> open(const char* path, uint8_t access);
  // 3Eh
  Status close(uint16_t handle);
  // 3Fh: bytes read; 0 at end of file. A one-byte read of bytes a file
  // has read ahead costs no more than a load, as a line reader needs.
  Result<uint16_t> read(uint16_t handle, uint8_t* buffer, uint16_t count) {
    if (count == 1) {
      if (const int byte = read_ahead(handle); byte >= 0) {
        *buffer = static_cast<uint8_t>(byte);
        return Result<uint16_t>{1};
      }
    }
    return read_file(handle, buffer, count);
  }
  // 3Fh with a count of 1: the byte read, or -1 at end of file or on a
  // failure. The byte comes back by value, so a caller's loop keeps it in
  // a register.
  int read_byte(uint16_t handle) {
    if (const int byte = read_ahead(handle); byte >= 0) return byte;
    uint8_t byte = 0;
    const Result<uint16_t> got = read_file(handle, &byte, 1);
    return got && got.value == 1 ? byte : -1;
  }
  // A one-byte read served from the bytes a file has read ahead, or -1
  // when none waits there (read_byte then asks the file itself).
  int read_ahead(uint16_t handle) {
    ReadWindow* window = handle < kHandles ? windows_[handle] : nullptr;
    if (window == nullptr || window->next == window->end) return -1;
    return window->data[window->next++];
  }
  // Up to `most` one-byte reads served from the bytes read ahead, handed
  // to take(bytes, count) in one go; take says how many it used (the file
  // position moves past those) and whether it wants more. Returns whether
  // take asked for more, or true when no byte waited there.
  template <class Take>
  bool read_ahead_run(uint16_t handle, uint32_t most, Take&& take) {
    ReadWindow* window = handle < kHandles ? windows_[handle] : nullptr;
    if (window == nullptr || window->next == window->end) return true;
    const uint32_t count = std::min(most, window->end - window->next);
    const RunTaken taken = take(window->data + window->next, count);
    window->next += std::min(taken.used, count);
    return taken.more;
  }
  // 40h: bytes written; fewer than asked when the disk is full.
  Result<uint16_t> write(uint16_t handle, const uint8_t* buffer,
                         uint16_t count);
  // 41h
  Status remove(const char* path);
  // 42h: move the file pointer; origin 0 start, 1 current, 2 end.
  Result<uint32_t> seek(uint16_t handle, int32_t offset, uint8_t origin);
  // 43h: read the attributes of a file.
  Result<uint8_t> attributes(const char* path);
  // 45h, 46h
  Result<uint16_t> duplicate(uint16_t handle);
  Status force_duplicate(uint16_t handle, uint16_t target);
  // 56h
  Status rename(const char* old_path, const char* new_path);
  // 57h: subfunction 0 get, 1 set.
  Result<FileTime> file_time(uint16_t handle);
  Status set_file_time(uint16_t handle, FileTime when);
  // Not a DOS call: whether two handles refer to the very same host file,
  // so that a copy never empties its own source.
  Result<bool> same_file(uint16_t a, uint16_t b);
  // Not a DOS call: the rest of the source, from its position, into the
  // destination at its position, inside the host kernel when both are
  // host files; the positions stand past what was copied.
  KernelCopy copy_in_kernel(uint16_t source, uint16_t destination);

  // 48h, 49h, 4Ah: the 640 KB arena, in paragraphs.
  Allocation allocate(uint16_t paragraphs);
  Status free(uint16_t segment);
  Allocation resize(uint16_t segment, uint16_t paragraphs);
  // The bytes of a segment of conventional (or upper) memory.
  uint8_t* memory_at(uint16_t segment, uint16_t offset = 0);
  // Where the loader put this program.
  ProgramLayout program_layout() const;

  // 35h: an interrupt vector.
  FarPointer interrupt_vector(uint8_t number) const;

  // 4Bh subfunction 0: run a program to its end. 4Dh: its return code,
  // 256 × termination type + exit code.
  Status exec(const char* path, const ExecBlock& block);
  uint16_t return_code();

  // How the program ends when DOS ends it (Abort at the critical-error
  // question): the machine's own end, taking everything down in order.
  void set_end(std::function<void(uint8_t)> end) { end_ = std::move(end); }

  // Beyond DOS: the run-time marks a step of work (one file of a command)
  // for the drives; a key wait or a child ends any step.
  void begin_step();
  void end_step();

  // The file or device a handle refers to; nullptr for a closed handle.
  OpenFile* file_of(uint16_t handle);
  // The segment of the program's environment block (PSP offset 2Ch).
  uint16_t environment_segment() const;

  // The devices and subsystems behind the services.
  console::Console& console() { return console_; }
  ems::Manager* ems() { return ems_.get(); }
  FileSystem& files() { return *files_; }
  Printer& printer() { return *printer_; }
  Environment& environment() { return *environment_; }

 private:
  Result<uint16_t> read_file(uint16_t handle, uint8_t* buffer, uint16_t count);
  // Brings the read windows in line with the handle table, after a call
  // that changed it.
  void refresh_windows();
  Result<uint16_t> with_windows(Result<uint16_t> handed);
  // The drive a path names (0 = A:), the current one when it names none.
  uint8_t drive_of(const char* path) const;
  // Before a disk service: a drive that is not ready, or holds no DOS
  // disk, asks the critical-error question until the disk can be used,
  // the user says Fail (its error) or Abort (the program ends).
  Status disk_ready(uint8_t drive);
  Status path_ready(const char* path) { return disk_ready(drive_of(path)); }

  console::Console& console_;
  std::function<void(uint8_t)> end_;
  std::array<ReadWindow*, kHandles> windows_{};
  std::unique_ptr<Arena> arena_;
  std::unique_ptr<Environment> environment_;
  std::unique_ptr<FileSystem> files_;
  std::unique_ptr<HandleTable> handles_;
  std::unique_ptr<Printer> printer_;
  std::unique_ptr<ems::Manager> ems_;
  uint8_t* dta_ = nullptr;
  uint16_t return_code_ = 0;
  uint64_t last_break_check_ms_ = 0;
};

}  // namespace dos
