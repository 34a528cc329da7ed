// diskmenu: the disk utilities menu.
#include "diskmenu/disk_menu.h"
#include "platform/command_line.h"
#include "runtime/menu.h"

namespace {

// Commas part the four texts; adjacent literals without a comma run together into one, so each
// line carries its own \n. The key list repeats by hand what DiskMenu::wait_for_command dispatches
// and has to change with it.
constexpr platform::ProgramText kText = {
    "diskmenu", "Voskari Disk Utilities",
    "a full-screen, keyboard-driven menu to format,\n"
    "check and copy diskettes, make and remove directories, label volumes,\n"
    "make system disks and show free space and memory, in a terminal of at\n"
    "least 80 x 25. The disk commands run the tools of drive Z: on the\n"
    "diskette drives A: and B:, each a host folder or a disk image.\n",
    "  F  Format Data Disk, optionally with a volume label\n"
    "  S  Free Disk Space, with free conventional and expanded memory\n"
    "  C  Check Disk, optionally repairing what can be repaired\n"
    "  D  Disk Copy: B: an exact copy of A:, or A: of B:\n"
    "  M  Make Directory\n"
    "  R  Remove Directory\n"
    "  V  Rename Volume\n"
    "  Y  Make System Disk: format with system files, or transfer them\n"
    "  Esc leaves the program\n"
    "Enter alone in an entry field cancels the command. Ctrl-C ends the\n"
    "program at any key wait.\n"};

}  // namespace

int main(int argc, char** argv) {
  // DiskMenu is passed as a type: main creates neither the menu nor the Runtime its constructor
  // takes. The returned value becomes the exit code.
  return scriptrt::run_menu_program<diskmenu::DiskMenu>(argc, argv, kText);
}
