// DISKCOPY s: t:: makes the target diskette an exact copy of the source.
#include <cstdint>
#include <string>

#include "platform/drives/file_system.h"
#include "tools/common/disk.h"
#include "tools/common/tool.h"

namespace {

constexpr char kUsage[] =
    "Copies the contents of one diskette to another.\n\n"
    "DISKCOPY drive1: drive2:\n\n"
    "  drive1:  The diskette drive to copy from (A: or B:).\n"
    "  drive2:  The other diskette drive, whose diskette becomes a copy.\n";

// The exit codes: a copy the user ended, one that failed, one not begun.
enum Exit : uint8_t { kDone = 0, kStopped = 2, kFailed = 3, kRefused = 4 };

// Why a copy was not made, and its exit code. A copy refused before the
// target was touched (disks not alike, a source too full for a diskette,
// a source not read completely) leaves the target as it was.
Exit say_not_copied(tools::Tool& tool, const tools::DriveArgument& source,
                    const tools::DriveArgument& target, dos::Error error) {
  switch (error) {
    case dos::Error::NotReady: {
      // Either disk may be the one not there: the source is read first.
      const bool source_ready =
          static_cast<bool>(tools::drive_of(tool, source).volume_label());
      tools::say_disk_unusable(tool, source_ready ? target : source, error);
      return kRefused;
    }
    case dos::Error::UnknownMedia:
      tool.say("Drive types or diskette types not compatible\n");
      return kRefused;
    case dos::Error::DiskFull:
      tool.say(
          "Copy process ended: the source holds more than the target "
          "diskette can hold.\n");
      return kRefused;
    case dos::Error::ReadFault:
      tool.say("Copy process ended: the source could not be read.\n");
      return kFailed;
    case dos::Error::WriteProtect:
      tools::say_write_protected(tool, target);
      return kFailed;
    default:
      tool.say("Copy process ended: the target could not be written.\n");
      return kFailed;
  }
}

// One diskette: the prompt and the copy; kDone when it was made.
Exit copy_one(tools::Tool& tool, const tools::DriveArgument& source,
              const tools::DriveArgument& target) {
  std::string from(1, source.letter());
  std::string to(1, target.letter());
  tool.say("\nInsert SOURCE diskette in drive " + from + ":\n");
  tool.say("Insert TARGET diskette in drive " + to + ":\n");
  tool.say("Press ENTER when ready . . .");
  if (!tool.wait_for_enter()) {
    tool.say("\n");
    return kStopped;
  }
  tool.say("\n\nCopying the diskette in drive " + from + ": to drive " + to +
           ":\n");
  dos::Status copied =
      tools::drive_of(tool, source).copy_to(tools::drive_of(tool, target));
  if (!copied) return say_not_copied(tool, source, target, copied.error);
  tool.say("Copy complete\n\n");
  return kDone;
}

}  // namespace

int main(int argc, char** argv) {
  tools::Tool tool(argc, argv, kStopped);
  tool.answer_help(kUsage);
  tools::DriveArgument source = tool.drive_argument(0);
  tools::DriveArgument target = tool.drive_argument(1);
  if (!tools::require_diskette(tool, source, "DISKCOPY") ||
      !tools::require_diskette(tool, target, "DISKCOPY"))
    tool.finish(kRefused);
  if (tools::same_disk(tool, source, target)) {
    tool.say("Source and target must be two different diskette drives.\n");
    tool.finish(kRefused);
  }
  if (!tools::require_no_drive_held(tool, target)) tool.finish(kRefused);
  do {
    if (Exit copied = copy_one(tool, source, target); copied != kDone)
      tool.finish(copied);
  } while (tool.ask_yes_no("Copy another diskette (Y/N)?"));
  tool.finish(kDone);
}
