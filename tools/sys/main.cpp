// SYS d:: transfers the system files to a diskette.
#include "platform/dos/system_files.h"
#include "platform/drives/file_system.h"
#include "tools/common/disk.h"
#include "tools/common/tool.h"

namespace {
constexpr char kUsage[] =
    "Copies the system files to a diskette, making it a system disk.\n\n"
    "SYS drive:\n\n"
    "  drive:  The diskette drive, A: or B:.\n";
}  // namespace

// Each failure ends in finish(4) and success in finish(0). The code relies on finish() not
// returning, since otherwise a failed step would fall through to the next one.
int main(int argc, char** argv) {
  tools::Tool tool(argc, argv);
  tool.answer_help(kUsage);
  tools::DriveArgument drive = tool.drive_argument();
  if (!tools::require_diskette(tool, drive, "SYS")) tool.finish(4);
  // Fetched before install_system() is called, so a failed lookup ends the run without starting
  // the install.
  dos::Result<dos::SystemFiles> files = dos::system_files(tool.files());
  if (!files) {
    tools::say_transfer_failed(tool, drive, files.error);
    tool.finish(4);
  }
  if (auto transferred =
          tools::drive_of(tool, drive).install_system(files.value);
      !transferred) {
    // Same message helper as for a failed lookup; only the error passed differs.
    tools::say_transfer_failed(tool, drive, transferred.error);
    tool.finish(4);
  }
  tool.say("System transferred\n");
  tool.finish(0);
}
