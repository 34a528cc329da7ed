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
    if (transferred.error == dos::Error::WriteProtect)
      tools::say_write_protected(tool, drive);
    else
      tool.say("No room for system on destination disk\n");
    tool.finish(4);
  }
  tool.say("System transferred\n");
  tool.finish(0);
}
