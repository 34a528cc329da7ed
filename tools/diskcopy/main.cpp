// DISKCOPY s: t:: makes the target diskette an exact copy of the source.
#include <cstdint>
#include <string>

#include "platform/dos/file_system.h"
#include "tools/common/disk.h"
#include "tools/common/tool.h"

namespace {

// The exit codes: a copy the user ended, one that failed, one not begun.
enum Exit : uint8_t { kDone = 0, kStopped = 2, kFailed = 3, kRefused = 4 };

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
  if (copied.error == dos::Error::UnknownMedia) {
    tool.say("Drive types or diskette types not compatible\n");
    return kRefused;
  }
  if (!copied) {
    if (copied.error == dos::Error::WriteProtect)
      tools::say_write_protected(tool, target);
    else
      tool.say("Copy process ended: the target could not be written.\n");
    return kFailed;
  }
  tool.say("Copy complete\n\n");
  return kDone;
}

}  // namespace

int main(int argc, char** argv) {
  tools::Tool tool(argc, argv);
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
