// SYS d:: transfers the system files to a diskette.
#include "platform/dos/diskette.h"
#include "platform/dos/file_system.h"
#include "tools/common/disk.h"
#include "tools/common/tool.h"

int main(int argc, char** argv) {
  tools::Tool tool(argc, argv);
  tools::DriveArgument drive = tool.drive_argument();
  if (!tools::require_diskette(tool, drive, "SYS")) tool.finish(4);
  if (auto transferred = dos::transfer_system(tool.files(), drive.drive);
      !transferred) {
    tools::say_transfer_failed(tool, drive, transferred.error);
    tool.finish(4);
  }
  tool.say("System transferred\n");
  tool.finish(0);
}
