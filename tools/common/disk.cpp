/*
 * Checks drive arguments, words the messages for disk errors, and handles volume labels and serial
 * numbers for the disk tools. The require functions print their reason and return false, leaving
 * the caller to end the tool. They come before drive_of and same_disk, which use the drive without
 * a null check. The error reporters are layered: say_transfer_failed first offers the error to
 * say_disk_unusable and words it itself only if that declines.
 */
#include "tools/common/disk.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/drives/dos_names.h"
#include "platform/drives/drive.h"
#include "platform/drives/file_system.h"

namespace tools {
namespace {

// Another drive whose disk lies on this one's: emptying it empties that.
std::optional<uint8_t> drive_held(Tool& tool, uint8_t drive) {
  dos::Drive* disk = tool.files().drive(drive);
  if (disk == nullptr) return std::nullopt;
  // Letters are tried from A: upwards and the first drive found is reported; the drive itself is
  // skipped.
  for (uint8_t other = 0; other < dos::kLetters; ++other) {
    dos::Drive* inner = tool.files().drive(other);
    if (other != drive && inner != nullptr && dos::disk_holds(*disk, *inner))
      return other;
  }
  return std::nullopt;
}

}  // namespace

dos::Drive& drive_of(Tool& tool, const DriveArgument& drive) {
  return *tool.files().drive(drive.drive);
}

bool same_disk(Tool& tool, const DriveArgument& first,
               const DriveArgument& second) {
  if (first.drive == second.drive) return true;
  dos::Drive& one = drive_of(tool, first);
  dos::Drive& two = drive_of(tool, second);
  // Holding runs one way, so it is asked in both directions: either disk may lie on the other.
  return dos::disk_holds(one, two) || dos::disk_holds(two, one);
}

bool require_drive(Tool& tool, const DriveArgument& drive) {
  // The valid flag is tested first because an argument that could not be read leaves drive at 0,
  // which would otherwise pass for A:.
  if (drive.valid && tool.files().drive_exists(drive.drive)) return true;
  tool.say("Invalid drive specification\n");
  return false;
}

bool require_diskette(Tool& tool, const DriveArgument& drive,
                      const char* what) {
  // An unusable argument gets its message here, so the fixed disk text below is kept for drives
  // that exist.
  if (!require_drive(tool, drive)) return false;
  if (tool.files().is_diskette(drive.drive)) return true;
  tool.say(std::string("Drive ") + drive.letter() + ": is a fixed disk. " +
           what + " works on the diskette drives A: and B: only;\n" +
           "nothing was changed.\n");
  return false;
}

bool require_no_drive_held(Tool& tool, const DriveArgument& drive) {
  const std::optional<uint8_t> held = drive_held(tool, drive.drive);
  if (!held) return true;
  tool.say(std::string("Drive ") + drive.letter() +
           ": holds the folder of drive " + static_cast<char>('A' + *held) +
           ":; nothing was changed.\n");
  return false;
}

void say_write_protected(Tool& tool, const DriveArgument& drive) {
  tool.say(std::string("Drive ") + drive.letter() +
           ": is write-protected; nothing was changed.\n");
}

void say_label_not_stored(Tool& tool, const DriveArgument& drive) {
  tool.say(std::string("Cannot store the volume label on drive ") +
           drive.letter() + ":\n");
}

bool say_disk_unusable(Tool& tool, const DriveArgument& drive,
                       dos::Error error) {
  const std::string name = std::string("Drive ") + drive.letter() + ": ";
  dos::Drive* disk = tool.files().drive(drive.drive);
  // The narrower NotReady case must stand before the general one, or a disk held by another
  // program would be reported as not ready.
  if (error == dos::Error::NotReady && disk != nullptr &&
      disk->held_elsewhere())
    tool.say(name + "is in use by another program; nothing was changed.\n");
  else if (error == dos::Error::NotReady)
    tool.say(name + "is not ready; nothing was changed.\n");
  else if (error == dos::Error::UnknownMedia)
    tool.say(name + "does not hold a DOS disk; nothing was changed.\n");
  else if (error == dos::Error::SharingViolation)
    tool.say(name +
             "is in use by the system (mounted); nothing was changed.\n");
  else
    return false;
  // True means a message has been printed; callers print their own only on false.
  return true;
}

void say_transfer_failed(Tool& tool, const DriveArgument& drive,
                         dos::Error error) {
  if (say_disk_unusable(tool, drive, error)) return;
  if (error == dos::Error::WriteProtect)
    say_write_protected(tool, drive);
  else if (error == dos::Error::FileNotFound)
    tool.say("No system to transfer: Z:\\COMMAND.COM not found\n");
  else
    tool.say("No room for system on destination disk\n");
}

std::string label_problem(const std::string& label) {
  // The limit is the 11 bytes of a DOS directory entry's name field, eight and three.
  if (label.size() > 11) return "Too many characters in volume label";
  for (char ch : label) {
    // A blank is let through here because labels may contain one. An empty label passes both
    // checks.
    if (ch != ' ' && !dos::is_name_byte(static_cast<uint8_t>(ch)))
      return "Invalid characters in volume label";
  }
  return {};
}

std::string ask_volume_label(Tool& tool) {
  for (;;) {
    std::string label =
        tool.ask_line("Volume label (11 characters, ENTER for none)? ", 11);
    // Capitals and the removal of trailing blanks come before the check, so a line of blanks alone
    // becomes empty and is returned as no label.
    label = dos::dos_upper(label);
    while (!label.empty() && label.back() == ' ') label.pop_back();
    std::string problem = label_problem(label);
    if (problem.empty()) return label;
    tool.say(problem + "\n");
  }
}

std::string serial_text(uint32_t serial) {
  char text[16];
  // The high word comes first and both are padded to four digits: 0x1A2B3C4D gives "1A2B-3C4D" and
  // 0x12 gives "0000-0012".
  std::snprintf(text, sizeof text, "%04X-%04X", serial >> 16, serial & 0xFFFF);
  return text;
}

uint32_t fresh_serial() { return dos::clock_serial(0); }

}  // namespace tools
