// FORMAT d: [/V[:label]] [/S]: empties a diskette, reports its figures,
// asks for a volume label with /V (or takes the one given) and transfers
// the system files with /S.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/dos/system_files.h"
#include "platform/drives/dos_names.h"
#include "platform/drives/file_system.h"
#include "tools/common/disk.h"
#include "tools/common/tool.h"

namespace {

constexpr char kUsage[] =
    "Formats the diskette in a drive for use with DOS.\n\n"
    "FORMAT drive: [/S] [/V[:label]]\n\n"
    "  drive:  The diskette drive, A: or B:.\n"
    "  /S      Copies the system files to the formatted diskette.\n"
    "  /V      Asks for a volume label; /V:label gives it.\n";

enum Exit : uint8_t { kDone = 0, kStopped = 3, kFailed = 4 };

// The layout written, as a check of the disk finds it: the free-space
// call's units are not the disk's on a large one.
void report_figures(tools::Tool& tool, dos::Drive& disk,
                    uint32_t system_bytes) {
  const dos::DiskCheck f = disk.check(false);
  tool.say("\n" + tools::figure(f.total_bytes()) + " bytes total disk space\n");
  if (system_bytes > 0)
    tool.say(tools::figure(system_bytes) + " bytes used by system\n");
  tool.say(tools::figure(f.free_bytes()) + " bytes available on disk\n\n");
  tool.say(tools::figure(f.cluster_bytes) + " bytes in each allocation unit\n");
  tool.say(tools::figure(f.free_clusters) +
           " allocation units available on disk\n\n");
}

void say_format_failed(tools::Tool& tool, const tools::DriveArgument& drive,
                       dos::Error error) {
  if (tools::say_disk_unusable(tool, drive, error)) return;
  if (error == dos::Error::WriteProtect)
    tools::say_write_protected(tool, drive);
  else if (error == dos::Error::DiskFull)
    tools::say_transfer_failed(tool, drive, error);
  else if (error == dos::Error::PathNotFound)
    tool.say(
        "Format failed: the image's folder does not exist; nothing was "
        "changed.\n");
  else if (error == dos::Error::InvalidDrive)
    tool.say(
        "Format failed: no diskette or disk layout fits this disk's size; "
        "nothing was changed.\n");
  else
    tool.say("Format failed: the diskette could not be emptied.\n");
}

// One diskette: the prompt, the emptying, the label and the system files;
// kDone when it was formatted.
Exit format_one(tools::Tool& tool, const tools::DriveArgument& argument,
                bool label, bool system,
                const std::optional<std::string>& given) {
  std::string letter(1, argument.letter());
  tool.say("Insert new diskette for drive " + letter + ":\n");
  tool.say("and press ENTER when ready...");
  if (!tool.wait_for_enter()) {
    tool.say("\n");
    return kStopped;
  }
  tool.say("\n\nFormatting...\n");
  dos::Result<dos::SystemFiles> files;
  if (system && !(files = dos::system_files(tool.files()))) {
    tools::say_transfer_failed(tool, argument, files.error);
    return kFailed;
  }
  dos::FormatRequest request{"", tools::fresh_serial(),
                             system ? &files.value : nullptr};
  dos::Drive& disk = tools::drive_of(tool, argument);
  auto formatted = disk.format(request);
  if (!formatted) {
    say_format_failed(tool, argument, formatted.error);
    return kFailed;
  }
  tool.say("Format complete\n");
  if (system) tool.say("System transferred\n");
  if (label) {
    tool.say("\n");
    // The disk is formatted all the same; only the label is missing.
    if (!disk.set_volume_label(given ? *given : tools::ask_volume_label(tool)))
      tools::say_label_not_stored(tool, argument);
  }
  report_figures(tool, disk, formatted.value);
  tool.say("Volume Serial Number is " +
           tools::serial_text(disk.serial_number().value) + "\n\n");
  return kDone;
}

}  // namespace

int main(int argc, char** argv) {
  tools::Tool tool(argc, argv, kStopped);
  tool.answer_help(kUsage);
  tools::DriveArgument drive = tool.drive_argument();
  if (!tools::require_diskette(tool, drive, "FORMAT") ||
      !tools::require_no_drive_held(tool, drive))
    tool.finish(kFailed);
  std::optional<std::string> given = tool.switch_value("/V");
  if (given) {
    *given = dos::ascii_upper(*given);
    if (const std::string problem = tools::label_problem(*given);
        !problem.empty()) {
      tool.say(problem + "\n");
      tool.finish(kFailed);
    }
  }
  bool label = given || tool.has_switch("/V");
  bool system = tool.has_switch("/S");
  // A script formats the one disk its drive is: there is no other.
  do {
    if (Exit formatted = format_one(tool, drive, label, system, given);
        formatted != kDone)
      tool.finish(formatted);
  } while (tool.keys_typed() && tool.ask_yes_no("Format another (Y/N)?"));
  tool.finish(kDone);
}
