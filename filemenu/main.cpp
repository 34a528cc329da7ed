// filemenu: the file utilities, started from the DOS prompt without
// arguments.
#include "filemenu/file_menu.h"
#include "platform/command_line.h"
#include "runtime/menu.h"

namespace {

// Hands the menu class and the program's own words to the shared menu runner, whose result becomes
// the exit status. The four strings must keep the order in which ProgramText declares them (name,
// title, about, keys): all are plain char pointers, so a swap would still compile.
constexpr platform::ProgramText kText = {
    "filemenu", "Voskari File Utilities",
    "a full-screen, keyboard-driven menu to copy,\n"
    "move, rename, delete, view, print and list files, in a terminal of at\n"
    "least 80 x 25. The files are seen as DOS drives, each a host folder or\n"
    "a disk image.\n",
    "  C  Copy File: copy the matching files; a target is replaced only by a\n"
    "     newer source\n"
    "  M  Move File: copy, then delete each source whose copy completed\n"
    "  R  Rename File\n"
    "  D  Delete File: *.* asks a second time\n"
    "  V  View Text File, 23 lines a page\n"
    "  P  Print Text File: the matching files, then a form feed\n"
    "  F1 Directory, page by page\n"
    "  Esc leaves the program\n"
    "In an entry field Enter alone takes the value shown, Backspace edits,\n"
    "Esc clears the line. At the confirmation bar Enter goes on and Esc\n"
    "cancels. Ctrl-C ends the program at any key wait.\n"};

}  // namespace

int main(int argc, char** argv) {
  // Neither argc nor argv is looked at here, so both reach the runner as the shell gave them.
  return scriptrt::run_menu_program<filemenu::FileMenu>(argc, argv, kText);
}
