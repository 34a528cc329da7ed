// LABEL [d:][name]: shows the volume label and serial number and sets a
// new label, the one given or else the one asked for.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/drives/dos_names.h"
#include "platform/drives/file_system.h"
#include "tools/common/disk.h"
#include "tools/common/tool.h"

namespace {

constexpr char kUsage[] =
    "Shows, makes, changes or deletes the volume label of a disk.\n\n"
    "LABEL [drive:] [label]\n\n"
    "  drive:  The drive to label; the current drive when none is given.\n"
    "  label:  The new label, asked for when none is given.\n";

// The label typed after the drive ("A: NAME", or "NAME" for the current
// drive), in capitals; nullopt when none was given.
std::optional<std::string> given_label(tools::Tool& tool,
                                       tools::DriveArgument& drive) {
  std::vector<std::string> words;
  for (const std::string& word : tool.arguments())
    if (word.front() != '/') words.push_back(word);
  if (drive.valid) {
    words.erase(words.begin());
  } else if (words.empty() || words.front().find(':') != std::string::npos) {
    return std::nullopt;  // no label, or a drive that is none
  } else {
    drive.valid = true;
    drive.drive = tool.files().current_drive();
  }
  if (words.empty()) return std::nullopt;
  std::string label;
  for (const std::string& word : words)
    label += (label.empty() ? "" : " ") + word;
  return dos::ascii_upper(label);
}

// The label to write: the one given, or the one asked for; ends the tool
// when there is nothing to write or the label given cannot be one.
std::string new_label(tools::Tool& tool,
                      const std::optional<std::string>& given,
                      const std::string& label) {
  if (given && !tools::label_problem(*given).empty()) {
    tool.say(tools::label_problem(*given) + "\n");
    tool.finish(4);
  }
  std::string fresh = given ? *given : tools::ask_volume_label(tool);
  if (fresh == label) tool.finish(0);  // nothing to write
  if (fresh.empty() &&
      !tool.ask_yes_no("\nDelete current volume label (Y/N)? "))
    tool.finish(0);
  return fresh;
}
}  // namespace

int main(int argc, char** argv) {
  tools::Tool tool(argc, argv);
  tool.answer_help(kUsage);
  tools::DriveArgument drive = tool.drive_argument();
  if (tool.arguments().empty()) {
    drive.valid = true;
    drive.drive = tool.files().current_drive();
  }
  const std::optional<std::string> given = given_label(tool, drive);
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
  const std::string fresh = new_label(tool, given, label);
  if (!disk.set_volume_label(fresh)) {
    tools::say_label_not_stored(tool, drive);
    tool.finish(4);
  }
  tool.finish(0);
}
