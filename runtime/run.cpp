// Running commands and programs: the interpreter that COMSPEC names, and
// programs by name from the current directory and along PATH.
#include <cstddef>
#include <cstring>

#include "platform/dos/dos.h"
#include "platform/dos/hdr/dos_codes.h"
#include "platform/dos/hdr/fcb.h"
#include "platform/drives/dos_names.h"
#include "platform/machine.h"
#include "runtime/files.h"
#include "runtime/process.h"

namespace scriptrt {
namespace {

using dos::ctl::kReturn;
constexpr int kInterpreterPathSize = 60;  // with its NUL
constexpr size_t kMaxCandidate = 59;      // before ".com" or ".exe"
using dos::fcb::kExtension;
using dos::fcb::kExtensionLength;
using dos::fcb::kName;
using dos::fcb::kNameLength;

static_assert(offsetof(CommandTail, text) == 1,
              "the length byte sits right before the text");
static_assert(sizeof(SearchState::found_path) == kFoundPathSize);

using dos::ascii_upper;

// The tail as DOS reads it: the length byte, then the text.
uint8_t* tail_bytes(CommandTail& tail) {
  return reinterpret_cast<uint8_t*>(&tail);
}

// One program start with the parameter block all starts share.
struct Launcher {
  dos::Dos& dos;
  dos::ExecBlock block;

  bool start(const char* path) const {
    return static_cast<bool>(dos.exec(path, block));
  }
};

// The interpreter path: COMSPEC up to its first NUL, blank or '/'. A path
// longer than DOS's 59 characters is refused (left empty), never cut.
void interpreter_path(const char* comspec, char (&out)[kInterpreterPathSize]) {
  out[0] = '\0';
  if (comspec == nullptr) return;
  size_t n = 0;
  while (comspec[n] != '\0' && comspec[n] != ' ' && comspec[n] != '/') ++n;
  if (n >= sizeof out) return;
  std::memcpy(out, comspec, n);
  out[n] = '\0';
}

// The '.' that starts the extension of the path's last component.
char* extension_dot(char* path) {
  char* component = path;
  for (char* p = path; *p != '\0'; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') component = p + 1;
  return std::strchr(component, '.');
}

// BAT, bat and every extension beginning with those letters.
bool is_batch_extension(const char* dot) {
  return ascii_upper(dot[1]) == 'B' && ascii_upper(dot[2]) == 'A' &&
         ascii_upper(dot[3]) == 'T';
}

// Tries one candidate: ".com" then ".exe" for a name without extension, a
// batch file never, any other extension as it stands.
bool try_candidate(const Launcher& launcher, char* path) {
  if (const char* dot = extension_dot(path)) {
    return !is_batch_extension(dot) && launcher.start(path);
  }
  const size_t end = std::strlen(path);
  bool ran = false;
  for (const char* extension : {".com", ".exe"}) {
    std::memcpy(path + end, extension, 5);
    ran = launcher.start(path);
    if (ran) break;
  }
  path[end] = '\0';
  return ran;
}

// Builds entry + '\' + name in the buffer, adding no '\' after an entry that
// ends in one or in '/', which DOS takes for it (a doubled separator makes
// the path invalid); false when the candidate would leave no room for an
// extension.
bool join_candidate(const char* entry, size_t entry_length, const char* name,
                    char (&out)[kFoundPathSize]) {
  const char last = entry_length == 0 ? '\0' : entry[entry_length - 1];
  const bool separator = last != '\\' && last != '/';
  const size_t name_length = std::strlen(name);
  const size_t total = entry_length + (separator ? 1 : 0) + name_length;
  if (total > kMaxCandidate) return false;
  std::memcpy(out, entry, entry_length);
  if (separator) out[entry_length] = '\\';
  std::memcpy(out + total - name_length, name, name_length + 1);
  return true;
}

// The candidates of a name in order: the name as it stands, then each PATH
// entry joined with it (an empty entry is the root of the current drive).
// Stops at the first for which found() is true.
template <class Found>
bool for_each_candidate(const char* name, const char* path_value,
                        char (&buffer)[kFoundPathSize], Found found) {
  if (std::strlen(name) <= kMaxCandidate) {
    std::memcpy(buffer, name, std::strlen(name) + 1);
    if (found(buffer)) return true;
  }
  const char* entry = path_value != nullptr ? path_value : "";
  while (*entry != '\0') {
    const char* end = std::strchr(entry, ';');
    const size_t length =
        end != nullptr ? static_cast<size_t>(end - entry) : std::strlen(entry);
    if (join_candidate(entry, length, name, buffer) && found(buffer))
      return true;
    entry += length;
    if (*entry == ';') ++entry;
  }
  return false;
}

// Trailing blanks become carriage returns and drop out of the count, which
// goes into the length byte.
void tidy_arguments(CommandTail& arguments) {
  char* text = arguments.text.data();
  int count = text_length(text);
  while (count > 0 && text[count - 1] == ' ') text[--count] = kReturn;
  arguments.length = static_cast<uint8_t>(count);
}

void blank_fcb(FileControlBlock& fcb) {
  std::memset(fcb.bytes, 0, sizeof fcb.bytes);
  std::memset(fcb.bytes + kName, ' ', kNameLength + kExtensionLength);
}

// Stores up to `room` characters of one part, capitals of a to z; the rest
// of the part is read and dropped. Stops at the first stop character.
const char* parse_fcb_part(const char* p, uint8_t* out, int room,
                           const char* stops) {
  int stored = 0;
  while (*p != '\0' && *p != kReturn && std::strchr(stops, *p) == nullptr) {
    if (stored < room) out[stored++] = static_cast<uint8_t>(ascii_upper(*p));
    ++p;
  }
  return p;
}

// One argument into a block, as DOS's program start parses it. Returns
// where the next argument may begin, or nullptr when parsing has ended.
const char* parse_fcb(const char* p, FileControlBlock& fcb) {
  while (*p == ' ') ++p;
  if (*p == '\0' || *p == kReturn) return nullptr;
  if (p[1] == ':') {
    fcb.bytes[0] = static_cast<uint8_t>(ascii_upper(p[0]) - 64);
    p += 2;
  }
  p = parse_fcb_part(p, fcb.bytes + kName, kNameLength, " .");
  if (*p == '.')
    p = parse_fcb_part(p + 1, fcb.bytes + kExtension, kExtensionLength, " ");
  return *p == ' ' ? p : nullptr;
}

void fill_fcbs(const char* text, FileControlBlock& first,
               FileControlBlock& second) {
  blank_fcb(first);
  blank_fcb(second);
  const char* rest = parse_fcb(text, first);
  if (rest != nullptr) parse_fcb(rest, second);
}

// Appends a text to the fallback command; false when it would not fit.
bool append_within(char* out, size_t& used, size_t capacity, const char* text,
                   size_t length) {
  if (used + length >= capacity) return false;
  std::memcpy(out + used, text, length);
  used += length;
  out[used] = '\0';
  return true;
}

// "/C " + name + " " + the tidied arguments, after the length byte of the
// found-path buffer; false when the text and its NUL pass its 63 bytes.
bool build_fallback(const char* name, const CommandTail& arguments,
                    char (&buffer)[kFoundPathSize]) {
  char* text = buffer + 1;
  const size_t capacity = kFoundPathSize - 1;
  size_t used = 0;
  const char* args = arguments.text.c_str();
  return append_within(text, used, capacity, "/C ", 3) &&
         append_within(text, used, capacity, name, std::strlen(name)) &&
         append_within(text, used, capacity, " ", 1) &&
         append_within(text, used, capacity, args, strnlen(args, kSlotSize));
}

// The parameter block of every start. A block that no run_program has
// filled yet is still all zeros; the child is owed the default drive and
// blank names.
dos::ExecBlock exec_block(uint16_t environment, FileControlBlock& first,
                          FileControlBlock& second, const uint8_t* tail) {
  if (first.bytes[kName] == 0) {
    blank_fcb(first);
    blank_fcb(second);
  }
  return dos::ExecBlock{environment, tail, first.bytes, second.bytes};
}

// Starts the interpreter with the tail (its length byte already written);
// the status is DOS's return code whether it started or not.
void start_interpreter(const Launcher& launcher, const char* comspec,
                       StatusWord& status) {
  char path[kInterpreterPathSize];
  interpreter_path(comspec, path);
  if (path[0] != '\0') launcher.start(path);
  status.value = launcher.dos.return_code();
}

}  // namespace

void Process::run_command(CommandTail& tail) {
  tail.length = static_cast<uint8_t>(text_length(tail.text));
  const Launcher launcher{
      machine_.dos(),
      exec_block(environment_segment_, fcb1_, fcb2_, tail_bytes(tail))};
  start_interpreter(launcher, find_env("COMSPEC"), status_);
}

void Process::run_program(const char* name, CommandTail& arguments) {
  if (run_found_program(name, arguments)) return;
  char(&buffer)[kFoundPathSize] = files_.search_state().found_path;
  // A command too long for the interpreter's tail is not run at all.
  if (!build_fallback(name, arguments, buffer)) {
    status_.value = machine_.dos().return_code();
    return;
  }
  buffer[0] = static_cast<char>(text_length(buffer + 1));
  const Launcher launcher{machine_.dos(),
                          exec_block(environment_segment_, fcb1_, fcb2_,
                                     reinterpret_cast<uint8_t*>(buffer))};
  start_interpreter(launcher, find_env("COMSPEC"), status_);
}

bool Process::run_found_program(const char* name, CommandTail& arguments) {
  const char* path_value = find_env("PATH");
  dos::Dos& dos = machine_.dos();
  if (name[0] != '\0' && name[1] == ':' && name[2] == '\0') {
    dos.select_drive(static_cast<uint8_t>(ascii_upper(name[0]) - 'A'));
    return true;
  }
  tidy_arguments(arguments);
  fill_fcbs(arguments.text.data(), fcb1_, fcb2_);
  const Launcher launcher{dos, exec_block(environment_segment_, fcb1_, fcb2_,
                                          tail_bytes(arguments))};
  if (!for_each_candidate(
          name, path_value, files_.search_state().found_path,
          [&](char* path) { return try_candidate(launcher, path); })) {
    return false;
  }
  status_.value = dos.return_code();
  return true;
}

const char* Process::locate_on_path(const char* name) {
  dos::Dos& dos = machine_.dos();
  char(&buffer)[kFoundPathSize] = files_.search_state().found_path;
  const bool found =
      for_each_candidate(name, find_env("PATH"), buffer, [&](const char* path) {
        const dos::Result<uint8_t> attributes = dos.attributes(path);
        return attributes && (attributes.value & dos::attr::kDirectory) == 0;
      });
  return found ? buffer : nullptr;
}

}  // namespace scriptrt
