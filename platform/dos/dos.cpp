// The DOS kernel's services: each one hands the call to the part of the
// kernel that keeps its state.
#include "platform/dos/dos.h"

#include <chrono>
#include <cstdlib>
#include <utility>

#include "platform/console/console.h"
#include "platform/dos/arena.h"
#include "platform/dos/critical.h"
#include "platform/dos/devices.h"
#include "platform/dos/environment.h"
#include "platform/dos/handles.h"
#include "platform/dos/hdr/dos_codes.h"
#include "platform/dos/printer.h"
#include "platform/drives/file_system.h"
#include "platform/ems/ems.h"
#include "platform/settings.h"
#include "platform/signals.h"

namespace dos {
namespace {

using ctl::kCtrlZ;
using ctl::kLineFeed;
using ctl::kReturn;
constexpr uint64_t kBreakCheckMs = 10;  // how often a transfer looks at keys

// The manager is found as DOS programs find it: vector 67h points into
// the segment whose driver header carries the device name.
void hook_ems(Memory& memory) {
  // The vector for interrupt n lies at 0000:n*4, offset word first and segment word two bytes on.
  // For 67h that is 0000:019C and 0000:019E. The offset is zero so that the vector's segment is
  // the very one whose header is written below.
  memory.set_word(0, ems::kInterruptNumber * 4, 0);
  memory.set_word(0, ems::kInterruptNumber * 4 + 2, ems::kDriverSegment);
  ems::write_driver_header(memory.at(ems::kDriverSegment));
}

// A closed handle comes in as nullptr, and dynamic_cast turns that into nullptr again, so it
// counts as no console. Callers can therefore ask this first and test for nullptr afterwards.
bool is_console(const OpenFile* file) {
  return dynamic_cast<const ConDevice*>(file) != nullptr;
}

Result<uint16_t> give_handle(HandleTable& handles,
                             Result<std::shared_ptr<OpenFile>> opened) {
  // An open that failed keeps its own error and takes no slot in the table.
  if (!opened) return Result<uint16_t>::fail(opened.error);
  return handles.add(std::move(opened.value));
}

// Function 0Ah from a redirected file: a line up to CR or LF (the LF of a
// CR LF pair skipped), what does not fit dropped.
void read_line_from(OpenFile& file, uint8_t* buffer) {
  const uint8_t capacity = buffer[0];
  if (capacity == 0) return;
  uint8_t count = 0;
  uint8_t byte = 0;
  bool started = false;
  while (true) {
    const auto got = file.read(&byte, 1);
    // End of file and a failed read close the line just as a CR does, so input that is already
    // used up gives an empty line rather than an error.
    if (!got || got.value == 0 || byte == kReturn) break;
    if (byte == kLineFeed) {
      // The CR that ended the previous call leaves its LF in the file, so an LF as the very first
      // byte is passed over once. After "ab", CR, LF, "cd", the second call skips the LF and
      // returns "cd". Any later LF ends the line.
      if (started) break;
      started = true;
      continue;
    }
    started = true;
    // The capacity counts the closing CR. With a capacity of 5 at most 4 characters are stored, in
    // buffer[2] to buffer[5], and the CR goes to buffer[6] at the furthest. Further bytes are
    // still read up to the line's end, so the next call starts on a fresh line.
    if (count + 1 < capacity) buffer[2 + count++] = byte;
  }
  buffer[1] = count;
  buffer[2 + count] = kReturn;
}

}  // namespace

Dos::Dos(const platform::Settings& settings, console::Console& console)
    : Dos(settings, console, std::make_unique<FileSystem>(settings)) {}

// Members are initialised in the order the class declares them, not in the order of this list. The
// environment is built from *arena_, so arena_ must stay declared before it.
Dos::Dos(const platform::Settings& settings, console::Console& console,
         std::unique_ptr<FileSystem> files)
    : console_(console),
      arena_(std::make_unique<Arena>()),
      environment_(std::make_unique<Environment>(*arena_, settings)),
      files_(std::move(files)) {
  // The printer has to exist before the handle table, because the PRN device made below is given a
  // reference to it.
  printer_ = Printer::from_settings(settings);
  handles_ = std::make_unique<HandleTable>(
      std::make_shared<ConDevice>(console_), std::make_shared<NulDevice>(),
      std::make_shared<PrnDevice>(*printer_));
  // Without a page count no manager is made and the vector stays as it was; ems() then returns
  // nullptr.
  if (settings.ems_pages) {
    ems_ = std::make_unique<ems::Manager>(*settings.ems_pages);
    hook_ems(arena_->memory());
  }
  // DOS's own default transfer area: the command tail in the PSP.
  dta_ = memory_at(environment_->psp(), psp::kTail);
}

// The handles go before the printer their PRN devices hold.
Dos::~Dos() {
  // Left to themselves, members would go in reverse order of declaration, printer_ before
  // handles_, so the order is forced here.
  handles_.reset();  // closed files first, so what they wrote is settled
  files_->settle();
  printer_.reset();
}

// The character services tell nothing back, as in DOS.
void Dos::chars_out(const uint8_t* bytes, uint16_t count) {
  static_cast<void>(write(handle::kStdout, bytes, count));
}

void Dos::printer_out(uint8_t byte) {
  // This goes straight to the printer and not through a handle, so a redirected handle has no
  // effect on it.
  static_cast<void>(printer_->write(&byte, 1));
}

bool Dos::break_typed() { return console_.take_break(); }

void Dos::check_break() {
  // The signal is looked at on every call, ahead of the time limit, so only the keyboard check is
  // ever put off.
  platform::signals::end_if_pending();
  const auto now = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now().time_since_epoch())
          .count());
  // If the keyboard was looked at when the clock stood at 1000, calls from 1001 to 1009 return
  // here and the one at 1010 looks again. A steady clock never runs backwards, so the unsigned
  // difference cannot wrap.
  if (now - last_break_check_ms_ < kBreakCheckMs) return;
  last_break_check_ms_ = now;
  console_.check_break();
}

uint8_t Dos::char_in_no_echo() {
  // Pending file work and an idle print job are dealt with first, because the read below may wait
  // for a key for any length of time.
  files_->settle();
  printer_->end_idle_job();
  OpenFile* input = handles_->file_of(handle::kStdin);
  if (is_console(input)) return console_.read_byte();
  // A closed standard input, end of file and a failed read all give Ctrl-Z, so a caller waiting
  // for an end mark gets one instead of looping.
  uint8_t byte = kCtrlZ;
  if (input == nullptr) return byte;
  const auto got = input->read(&byte, 1);
  if (!got || got.value == 0) return kCtrlZ;
  return byte;
}

void Dos::buffered_input(uint8_t* buffer) {
  files_->settle();
  printer_->end_idle_job();
  OpenFile* input = handles_->file_of(handle::kStdin);
  if (is_console(input)) return console_.read_line(buffer);
  if (input != nullptr) return read_line_from(*input, buffer);
  // With standard input closed the caller gets an empty line. A capacity of 0 leaves the buffer
  // untouched, as there is no room even for the CR.
  if (buffer[0] > 0) {
    buffer[1] = 0;
    buffer[2] = kReturn;
  }
}

uint8_t Dos::select_drive(uint8_t drive) { return files_->select_drive(drive); }

uint8_t Dos::current_drive() const { return files_->current_drive(); }

Status Dos::current_directory(uint8_t drive, char* out64) {
  return files_->current_directory(drive, out64);
}

Status Dos::change_directory(const char* path) {
  if (Status ready = path_ready(path); !ready) return ready;
  return files_->change_directory(path);
}

// Only the pointer is kept, so the area must stay valid for as long as searches use it.
void Dos::set_dta(uint8_t* area) { dta_ = area; }

uint8_t* Dos::dta() const { return dta_; }

Status Dos::find_first(const char* pattern, uint8_t attributes) {
  if (Status ready = path_ready(pattern); !ready) return ready;
  return files_->find_first(pattern, attributes, dta_);
}

// The search goes on from whatever the current transfer area holds. A caller running two searches
// must set the matching area before each step.
Status Dos::find_next() { return files_->find_next(dta_); }

FreeSpace Dos::free_space(uint8_t drive) {
  // The caller counts 0 as the default and 1 as A:, while disk_ready counts 0 as A:. So 3 becomes
  // 2, drive C:. The file system below still gets the caller's own number.
  const uint8_t letter =
      drive == 0 ? current_drive() : static_cast<uint8_t>(drive - 1);
  if (!disk_ready(letter)) return FreeSpace{};
  return files_->free_space(drive);
}

Status Dos::make_directory(const char* path) {
  if (Status ready = path_ready(path); !ready) return ready;
  return files_->make_directory(path);
}

Status Dos::remove_directory(const char* path) {
  if (Status ready = path_ready(path); !ready) return ready;
  return files_->remove_directory(path);
}

// A free handle is checked first, so that a create never empties a file
// it cannot hand out.
Result<uint16_t> Dos::create(const char* path, uint8_t attributes) {
  if (path == nullptr) return Result<uint16_t>::fail(Error::PathNotFound);
  if (!handles_->lowest_free()) {
    return Result<uint16_t>::fail(Error::TooManyOpenFiles);
  }
  // Device names are settled before the drive is checked, so opening a device never raises the
  // critical-error question.
  if (const auto device = device_named(path)) {
    return with_windows(
        give_handle(*handles_, open_device(*device, console_, *printer_)));
  }
  if (Status ready = path_ready(path); !ready)
    return Result<uint16_t>::fail(ready.error);
  return with_windows(give_handle(*handles_, files_->create(path, attributes)));
}

Result<uint16_t> Dos::open(const char* path, uint8_t access) {
  if (path == nullptr) return Result<uint16_t>::fail(Error::PathNotFound);
  // The low three bits hold the access mode, of which 0 to 2 are valid and 3 to 7 are refused. The
  // higher bits are not tested here and are passed on with the rest.
  if ((access & 0x07) > 2) return Result<uint16_t>::fail(Error::InvalidAccess);
  if (!handles_->lowest_free()) {
    return Result<uint16_t>::fail(Error::TooManyOpenFiles);
  }
  if (const auto device = device_named(path)) {
    return with_windows(
        give_handle(*handles_, open_device(*device, console_, *printer_)));
  }
  if (Status ready = path_ready(path); !ready)
    return Result<uint16_t>::fail(ready.error);
  return with_windows(give_handle(*handles_, files_->open(path, access)));
}

Status Dos::close(uint16_t handle) {
  Status closed = handles_->close(handle);
  refresh_windows();
  return closed;
}

// The argument is worked out before this body runs, so the table already holds the new handle when
// the windows are refreshed.
Result<uint16_t> Dos::with_windows(Result<uint16_t> handed) {
  refresh_windows();
  return handed;
}

// The windows are raw pointers into the open files, and the inline reads use them without asking
// the table. Any new method that opens, closes or redirects a handle must call this, or a read
// could follow a pointer to a file that is gone. A null window just sends the read to read_file.
void Dos::refresh_windows() {
  for (uint16_t h = 0; h < kHandles; ++h) {
    OpenFile* file = handles_->file_of(h);
    windows_[h] = file == nullptr ? nullptr : file->read_window();
  }
}

Result<uint16_t> Dos::read_file(uint16_t handle, uint8_t* buffer,
                                uint16_t count) {
  OpenFile* file = handles_->file_of(handle);
  if (file == nullptr) return Result<uint16_t>::fail(Error::InvalidHandle);
  return file->read(buffer, count);
}

Result<uint16_t> Dos::write(uint16_t handle, const uint8_t* buffer,
                            uint16_t count) {
  OpenFile* file = handles_->file_of(handle);
  if (file == nullptr) return Result<uint16_t>::fail(Error::InvalidHandle);
  return file->write(buffer, count);
}

Status Dos::remove(const char* path) {
  if (Status ready = path_ready(path); !ready) return ready;
  return files_->remove(path);
}

Result<uint32_t> Dos::seek(uint16_t handle, int32_t offset, uint8_t origin) {
  OpenFile* file = handles_->file_of(handle);
  if (file == nullptr) return Result<uint32_t>::fail(Error::InvalidHandle);
  return file->seek(offset, origin);
}

Result<uint8_t> Dos::attributes(const char* path) {
  if (Status ready = path_ready(path); !ready)
    return Result<uint8_t>::fail(ready.error);
  return files_->attributes(path);
}

Result<uint16_t> Dos::duplicate(uint16_t handle) {
  return with_windows(handles_->duplicate(handle));
}

Status Dos::force_duplicate(uint16_t handle, uint16_t target) {
  Status forced = handles_->force_duplicate(handle, target);
  refresh_windows();
  return forced;
}

Status Dos::rename(const char* old_path, const char* new_path) {
  if (Status ready = path_ready(old_path); !ready) return ready;
  return files_->rename(old_path, new_path);
}

uint8_t Dos::drive_of(const char* path) const {
  // The first character is tested before the second, so an empty path is not read past its NUL.
  // "c:\x" gives 2; "1:x", a plain name and nullptr give the current drive.
  if (path != nullptr && path[0] != '\0' && path[1] == ':') {
    const char letter = ascii_upper(path[0]);
    if (letter >= 'A' && letter <= 'Z')
      return static_cast<uint8_t>(letter - 'A');
  }
  return current_drive();
}

Status Dos::disk_ready(uint8_t drive) {
  for (;;) {
    const Status ready = files_->ready(drive);
    // Success here means only that there is nothing to ask the user. An error that is not critical
    // is passed over, and the service that follows meets it itself.
    if (ready || !is_critical(ready.error)) return Status{};
    switch (ask_critical(console_, drive, ready.error)) {
      case CriticalAnswer::Retry:
        // The file system is told of the retry first; then the loop asks for the drive's state
        // anew, and may put the question again.
        files_->retry(drive);
        continue;
      case CriticalAnswer::Fail:
        return ready;
      case CriticalAnswer::Abort:
        // The end function may be unset, or may return. The exit after it makes sure that Abort
        // never falls back into the loop.
        if (end_) end_(kAbortedExit);
        std::exit(kAbortedExit);
    }
  }
}

Result<FileTime> Dos::file_time(uint16_t handle) {
  OpenFile* file = handles_->file_of(handle);
  if (file == nullptr) return Result<FileTime>::fail(Error::InvalidHandle);
  return file->time();
}

Status Dos::set_file_time(uint16_t handle, FileTime when) {
  OpenFile* file = handles_->file_of(handle);
  if (file == nullptr) return Status{Error::InvalidHandle};
  return file->set_time(when);
}

Result<bool> Dos::same_file(uint16_t a, uint16_t b) {
  const OpenFile* first = handles_->file_of(a);
  const OpenFile* second = handles_->file_of(b);
  if (first == nullptr || second == nullptr) {
    return Result<bool>::fail(Error::InvalidHandle);
  }
  // Two handles on one open file need no further look. Otherwise both must have an identity and
  // these must match; if either has none, the answer is false, not an error.
  if (first == second) return Result<bool>{true};
  const auto one = first->identity();
  const auto other = second->identity();
  return Result<bool>{one && other && *one == *other};
}

KernelCopy Dos::copy_in_kernel(uint16_t source, uint16_t destination) {
  OpenFile* from = handles_->file_of(source);
  OpenFile* to = handles_->file_of(destination);
  // A file is not copied into itself, since source and destination would then share one position.
  if (from == nullptr || to == nullptr || from == to)
    return KernelCopy::NotPossible;
  // The callback runs check_break during the copy, so a Ctrl-C can end the program before this
  // returns.
  return from->copy_into(*to, [this] { check_break(); });
}

Allocation Dos::allocate(uint16_t paragraphs) {
  return arena_->allocate(paragraphs, environment_->psp());
}

Status Dos::free(uint16_t segment) { return arena_->free(segment); }

Allocation Dos::resize(uint16_t segment, uint16_t paragraphs) {
  return arena_->resize(segment, paragraphs);
}

uint8_t* Dos::memory_at(uint16_t segment, uint16_t offset) {
  return arena_->memory().at(segment, offset);
}

ProgramLayout Dos::program_layout() const { return environment_->layout(); }

FarPointer Dos::interrupt_vector(uint8_t number) const {
  const Memory& memory = arena_->memory();
  // Each vector takes four bytes, offset before segment: for 21h the offset is read at 84h and the
  // segment at 86h. The highest, FFh, starts at 3FCh, so the 16-bit sum cannot overflow.
  const auto at = static_cast<uint16_t>(number * 4);
  return FarPointer{memory.word(0, static_cast<uint16_t>(at + 2)),
                    memory.word(0, at)};
}

void Dos::begin_step() { files_->begin_step(); }

void Dos::end_step() { files_->end_step(); }

OpenFile* Dos::file_of(uint16_t handle) { return handles_->file_of(handle); }

uint16_t Dos::environment_segment() const {
  // The word is read from the PSP in memory at each call, so a change a program makes there is
  // seen.
  return arena_->memory().word(environment_->psp(), psp::kEnvironment);
}

}  // namespace dos
