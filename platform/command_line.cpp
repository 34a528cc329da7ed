// --help, --version and refused arguments of the menu programs.
#include "platform/command_line.h"

#include <cstring>

#ifndef VOSKARI_VERSION
// Turns a menu program's shell arguments into printed text and an exit code, or into an empty
// optional, which tells the caller to start the program. answer_arguments sorts the cases: a
// single known option is answered on one stream, and every other non-empty list goes to refuse,
// which writes to the other. The streams and the program's words come from the caller, and no
// state is kept between calls. The version below applies only when the build defines none.
#define VOSKARI_VERSION "1.0"
#endif

namespace platform {
namespace {

// kSettings lists this code under "Exit status", so the two must change together.
constexpr int kUsageError = 2;

// The same for both programs: the settings with their defaults, and the
// exit codes.
constexpr char kSettings[] = R"(
Settings, read from the environment at start-up:
  VOSKARI_DRIVE_A ... VOSKARI_DRIVE_Z
      The host folder that is the root of that drive, or a disk image file
      or block device that is that drive (a path ending in .img or .ima that
      does not exist yet is an image FORMAT will create).
      Default: C: is the home folder when started inside it (the current
      directory is then the start folder), else the start folder; A: and B:
      are 1.44 MB diskettes, the folders drive-a and drive-b in the data
      folder; Z: holds the interpreter and the disk tools; every other
      letter is absent.
  VOSKARI_PARTITION_A ... VOSKARI_PARTITION_Z
      On a partitioned disk image or device, the partition that is the
      drive: 1-4 primary, 5 and up the logical drives, numbered as Linux
      numbers them. Default: the first FAT partition.
  VOSKARI_PRINTER
      Where the printer PRN goes: a file path (bytes appended), or | and a
      command with its arguments (split on blanks, run without a shell)
      that receives the bytes on its standard input. A job that cannot be
      printed is kept in the data folder, with the command's messages.
      Default: |lp when lp is on the PATH, else printer.txt in the data
      folder.
  VOSKARI_EMS_PAGES
      Unallocated pages (0 to 65535) of a simulated expanded-memory manager.
      Default: unset, no manager.
  VOSKARI_PATH
      PATH of the DOS environment. Default: Z:\
  VOSKARI_COMSPEC
      COMSPEC of the DOS environment. Default: Z:\COMMAND.COM
  VOSKARI_ESC_DELAY
      Milliseconds a begun key sequence waits for its next byte; when none
      comes in time, what came is typed keys (an Esc alone is the Esc key).
      Default: 200
The data folder is $XDG_DATA_HOME/voskari, or ~/.local/share/voskari.
A setting whose value cannot be used is named on stderr at start-up.

Terminal:
  At least 80 x 24. The screen has 25 rows: a terminal of 24 shows it
  without one of its blank rows (never the cursor's row). A smaller window
  shows only a message until it grows; keys typed meanwhile are dropped,
  except Ctrl-C, which ends the program.

Exit status:
  0    left by Esc at the menu; --help, --version
  1    the program cannot run in this terminal
  2    an argument other than --help or --version
  129  ended by SIGHUP (the terminal went away)
  130  ended by Ctrl-C
  143  ended by SIGTERM
)";

void usage(const ProgramText& text, std::FILE* out) {
  // The about text must end in a newline, since the format puts "Keys:" straight after it.
  std::fprintf(out, "Usage: %s [--help | --version]\n\n%s: %s\nKeys:\n%s%s",
               text.name, text.title, text.about, text.keys, kSettings);
}

bool is(const char* argument, const char* option) {
  // The whole argument must match, case included: "--HELP" and "--help=x" are both unknown.
  return std::strcmp(argument, option) == 0;
}

bool known(const char* argument) {
  return is(argument, "--help") || is(argument, "--version");
}

int refuse(int argc, char** argv, const ProgramText& text, std::FILE* err) {
  const char* unknown = nullptr;
  // Stops at the first unknown argument, so "--help foo bar" names only foo.
  for (int i = 1; i < argc && unknown == nullptr; ++i)
    if (!known(argv[i])) unknown = argv[i];
  if (unknown != nullptr) {
    std::fprintf(err, "%s: unknown argument: %s\n", text.name, unknown);
  } else {
    // Reached when every argument is known but there are several, as in "--help --version" or
    // "--help --help".
    std::fprintf(err, "%s: --help and --version go alone\n", text.name);
  }
  std::fprintf(err, "Try '%s --help'.\n", text.name);
  return kUsageError;
}

}  // namespace

std::optional<int> answer_arguments(int argc, char** argv,
                                    const ProgramText& text, std::FILE* out,
                                    std::FILE* err) {
  // Must come before argv[1] is compared: with no arguments that entry is null, which strcmp may
  // not be given.
  if (argc < 2) return std::nullopt;
  // Past this line there is exactly one argument and it is known, so the else branch below can
  // only mean --version. An option added to known() needs its own branch there.
  if (argc > 2 || !known(argv[1])) return refuse(argc, argv, text, err);
  if (is(argv[1], "--help")) {
    usage(text, out);
  } else {
    std::fprintf(out, "%s (%s) %s\n", text.name, text.title, VOSKARI_VERSION);
  }
  return 0;
}

}  // namespace platform
