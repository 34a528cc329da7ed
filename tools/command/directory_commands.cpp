/*
 * Carries out the command lines that make, remove, change or show directories, switch the current
 * drive and print a volume's label line. Arguments pass through one shared parser that prints its
 * own complaint, so a caller that gets nothing back just returns 1. Commands that concern a drive
 * then turn the path's prefix into a zero-based number and refuse a drive that does not exist
 * before asking DOS for more. The state changed here, current drive and directories, lives in the
 * DOS object, not in this code.
 */
#include "tools/command/directory_commands.h"

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/dos/dos.h"
#include "platform/drives/dos_names.h"
#include "platform/drives/file_system.h"
#include "platform/machine.h"
#include "runtime/runtime.h"
#include "tools/command/file_commands.h"
#include "tools/command/listing.h"
#include "tools/command/output.h"
#include "tools/common/disk.h"

namespace command {
namespace {

// The one path of a directory command, or nullopt after saying why not;
// an empty path when none was given.
std::optional<std::string> one_path(Context& context,
                                    std::string_view arguments) {
  // Callers must tell the two empty results apart: nullopt means a message is already out, an
  // empty string means no path was typed and nothing was printed.
  const Words words = words_of(arguments);
  std::string problem = words.left_over();
  if (problem.empty() && words.names.size() > 1)
    problem = "Too many parameters - " + words.names[1];
  if (!problem.empty()) {
    context.out.line(problem);
    return std::nullopt;
  }
  return words.names.empty() ? std::string() : dos::ascii_upper(words.names[0]);
}

// The drive a path starts with (0 = A:), or the current drive.
std::optional<uint8_t> drive_of(Context& context, std::string_view path) {
  dos::Dos& dos = context.rt.machine.dos();
  if (path.size() < 2 || path[1] != ':') return dos.current_drive();
  // "c:" gives 'C' - 'A' = 2, while "1:" gives a negative number. The range is tested before the
  // cast, which would otherwise wrap a negative number into a valid-looking uint8_t.
  const int letter = dos::ascii_upper(path[0]) - 'A';
  if (letter < 0 || letter >= 26 ||
      !dos.files().drive_exists(static_cast<uint8_t>(letter)))
    return std::nullopt;
  return static_cast<uint8_t>(letter);
}

// The DOS call gets the drive counted from 1, so drive 2 (C:) is passed as 3. Its text comes
// without drive or leading backslash, which are added here; a root directory thus shows as "C:\".
std::string current_directory_of(dos::Dos& dos, uint8_t drive) {
  char directory[64] = {};
  // A drive the caller found: it has a current directory.
  static_cast<void>(
      dos.current_directory(static_cast<uint8_t>(drive + 1), directory));
  return std::string(1, static_cast<char>('A' + drive)) + ":\\" + directory;
}

// MD and RD: the one path required, the DOS call, its message on failure.
int on_directory(Context& context, std::string_view arguments,
                 dos::Status (dos::Dos::*call)(const char*),
                 std::string_view failed) {
  const std::optional<std::string> path = one_path(context, arguments);
  if (!path) return 1;
  if (path->empty()) {
    context.out.line(kParameterMissing);
    return 1;
  }
  // The member pointer lets both commands share the checks above; whatever the cause of a failure,
  // the caller's one message is printed.
  if ((context.rt.machine.dos().*call)(path->c_str())) return 0;
  context.out.line(failed);
  return 1;
}

}  // namespace

int make_directory_command(Context& context, std::string_view arguments) {
  return on_directory(context, arguments, &dos::Dos::make_directory,
                      kNoDirectory);
}

int remove_directory_command(Context& context, std::string_view arguments) {
  return on_directory(context, arguments, &dos::Dos::remove_directory,
                      kNotRemoved);
}

int change_directory_command(Context& context, std::string_view arguments) {
  const std::optional<std::string> path = one_path(context, arguments);
  if (!path) return 1;
  // Checked before the path is used, so a bad letter is reported as a drive error and not as a bad
  // directory.
  const std::optional<uint8_t> drive = drive_of(context, *path);
  if (!drive) {
    context.out.line(kInvalidDrive);
    return 1;
  }
  dos::Dos& dos = context.rt.machine.dos();
  // "CD D:" only reports; it does not make D: the current drive.
  if (path->empty() || (path->size() == 2 && (*path)[1] == ':')) {
    context.out.line(current_directory_of(dos, *drive));
    return 0;
  }
  if (dos.change_directory(path->c_str())) return 0;
  context.out.line(kInvalidDirectory);
  return 1;
}

bool is_drive_change(std::string_view word) {
  // Tests the form alone; whether the drive exists is left to change_drive. The cast matters
  // because isalpha is undefined for negative char values.
  return word.size() == 2 && word[1] == ':' &&
         std::isalpha(static_cast<unsigned char>(word[0]));
}

int change_drive(Context& context, std::string_view word) {
  const std::optional<uint8_t> drive = drive_of(context, word);
  if (!drive) {
    context.out.line(kInvalidDrive);
    return 1;
  }
  context.rt.machine.dos().select_drive(*drive);
  return 0;
}

int volume_command(Context& context, std::string_view arguments) {
  const std::optional<std::string> path = one_path(context, arguments);
  if (!path) return 1;
  const std::optional<uint8_t> drive = drive_of(context, *path);
  if (!drive || (!path->empty() && path->size() != 2)) {
    context.out.line(kInvalidDrive);
    return 1;
  }
  dos::Dos& dos = context.rt.machine.dos();
  context.out.line();
  context.out.line(volume_line(dos, *drive));
  const dos::Result<uint32_t> serial = dos.files().serial_number(*drive);
  // A serial number that cannot be had, or is zero, just drops its line; the command still
  // succeeds.
  if (serial && serial.value != 0)
    context.out.line(" Volume Serial Number is " +
                     tools::serial_text(serial.value));
  return 0;
}

}  // namespace command
