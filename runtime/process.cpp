#include "runtime/process.h"

#include <array>

#include "platform/dos/hdr/little_endian.h"
#include "platform/drives/dos_names.h"
#include "platform/machine.h"
#include "runtime/console.h"
#include "runtime/files.h"

namespace scriptrt {

namespace {

// Memory kept from the start of the stack segment: 1536 bytes.
constexpr uint16_t kStackParagraphs = 96;
constexpr uint16_t kEnvironmentOffset = 0x2C;  // word in the PSP
// A DOS environment never exceeds 32 KB; the walk stops there at the latest.
constexpr size_t kEnvironmentMax = 32768;
// Conventional memory ends at segment A000h.
constexpr uint32_t kConventionalTop = 0xA000;

constexpr const char* kErrorBanner = "*** ERROR ***  ";
// "\\27[0m" as stored, then ESC "[37;44m": all off, white on blue.
constexpr const char* kLeavingColours = "\\\\27[0m\x1b[37;44m";

// Messages by DOS error code; nullptr where DOS has none to give.
constexpr std::array<const char*, 19> kErrorMessages = {
    nullptr,
    "Invalid function number",
    "File not found",
    "Path not found",
    "Too many open files",
    "Access denied",
    "Invalid handle",
    "Memory control blocks destroyed",
    "Insufficient memory",
    "Invalid memory block address",
    "Invalid environment",
    "Invalid format",
    "Invalid access code",
    "Invalid data",
    nullptr,
    "Invalid drive specified",
    "Attempted to remove the current directory",
    "Not same device",
    "No more files",
};

// How far the environment walk may read from the start of its segment.
size_t environment_limit(uint16_t segment) {
  const uint32_t to_top =
      segment < kConventionalTop ? (kConventionalTop - segment) * 16u : 0u;
  return to_top != 0 && to_top < kEnvironmentMax ? to_top : kEnvironmentMax;
}

}  // namespace

Process::Process(platform::Machine& machine, StatusWord& status,
                 Console& console, Files& files)
    : machine_(machine), status_(status), console_(console), files_(files) {}

void Process::start_up() {
  dos::Dos& dos = machine_.dos();
  const dos::ProgramLayout layout = dos.program_layout();
  // Everything above the kept memory goes back; a refusal is not examined.
  dos.resize(layout.psp, static_cast<uint16_t>(layout.stack - layout.psp +
                                               kStackParagraphs));
  if (const uint8_t* psp = dos.memory_at(layout.psp); psp != nullptr) {
    environment_segment_ = dos::get16(psp + kEnvironmentOffset);
  }
  dos.set_dta(files_.search_record());
}

void Process::exit_with_code(const char* text) {
  machine_.end(static_cast<uint8_t>(text_to_number(text) & 0xFF));
}

void Process::end_program() {
  console_.print_text(kLeavingColours);
  console_.print_text(kLineBreak);
  console_.print_text(kClearScreen);
  exit_with_code("");
}

const char* Process::find_env(const char* name) const {
  if (name == nullptr || name[0] == '\0' || environment_segment_ == 0)
    return nullptr;
  const uint8_t* block = machine_.dos().memory_at(environment_segment_);
  if (block == nullptr) return nullptr;
  const size_t limit = environment_limit(environment_segment_);

  size_t entry = 0;
  while (entry < limit && block[entry] != 0) {
    size_t i = 0;
    while (name[i] != '\0' && entry + i < limit &&
           dos::ascii_upper(static_cast<char>(block[entry + i])) ==
               dos::ascii_upper(name[i]))
      ++i;
    const size_t end_of_name = entry + i;
    if (name[i] == '\0' && end_of_name < limit && block[end_of_name] == '=') {
      // Only a value whose NUL lies inside the block is handed out.
      size_t end = end_of_name + 1;
      while (end < limit && block[end] != 0) ++end;
      if (end == limit) return nullptr;
      return reinterpret_cast<const char*>(block + end_of_name + 1);
    }
    while (entry < limit && block[entry] != 0) ++entry;
    ++entry;
  }
  return nullptr;
}

void Process::report_dos_error(uint16_t code) {
  console_.print_text(kErrorBanner);
  const char* message =
      code < kErrorMessages.size() ? kErrorMessages[code] : nullptr;
  if (message != nullptr) {
    console_.print_text(message);
  } else {
    TextSlot text("Unknown error ");
    TextSlot number;
    number_to_text(code, number);
    append_text(number, text);
    console_.print_text(text);
  }
  console_.print_text(kLineBreak);
}

}  // namespace scriptrt
