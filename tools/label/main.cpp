// LABEL d:: shows the volume label and serial number and sets a new label.
#include <string>

#include "platform/drives/file_system.h"
#include "tools/common/disk.h"
#include "tools/common/tool.h"

namespace {
constexpr char kUsage[] =
    "Shows, makes, changes or deletes the volume label of a disk.\n\n"
    "LABEL [drive:]\n\n"
    "  drive:  The drive to label; the current drive when none is given.\n";
}  // namespace

int main(int argc, char** argv) {
  tools::Tool tool(argc, argv);
  tool.answer_help(kUsage);
  tools::DriveArgument drive = tool.drive_argument();
  if (tool.arguments().empty()) {
    drive.valid = true;
    drive.drive = tool.files().current_drive();
  }
  if (!tools::require_drive(tool, drive)) tool.finish(4);
  std::string letter(1, drive.letter());
  dos::Drive& disk = tools::drive_of(tool, drive);
  const dos::Result<std::string> read = disk.volume_label();
  if (!read && tools::say_disk_unusable(tool, drive, read.error))
    tool.finish(4);
  std::string label = read.value;
  tool.say(label.empty()
               ? " Volume in drive " + letter + " has no label\n"
               : " Volume in drive " + letter + " is " + label + "\n");
  tool.say(" Volume Serial Number is " +
           tools::serial_text(disk.serial_number().value) + "\n\n");
  if (disk.write_protected()) {
    tools::say_write_protected(tool, drive);
    tool.finish(4);
  }
  if (!disk.keeps_label()) {
    const std::string setting = "VOSKARI_DRIVE_" + letter;
    tool.say("Drive " + letter +
             ": is a folder of your own and keeps no volume label;\n"
             "map a folder to it with " +
             setting + " to label it. Nothing was changed.\n");
    tool.finish(4);
  }
  std::string fresh = tools::ask_volume_label(tool);
  if (fresh == label) tool.finish(0);  // nothing to write
  if (fresh.empty() &&
      !tool.ask_yes_no("\nDelete current volume label (Y/N)? "))
    tool.finish(0);
  if (!disk.set_volume_label(fresh)) {
    tool.say("Cannot store the volume label on drive " + letter + ":\n");
    tool.finish(4);
  }
  tool.finish(0);
}
