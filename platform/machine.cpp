// Booting the machine: settings, console, BIOS and DOS.
#include "platform/machine.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "platform/console/host_terminal.h"
#include "platform/drives/dos_time.h"
#include "platform/drives/file_system.h"
#include "platform/signals.h"

namespace platform {

Machine::Machine(const Settings& settings)
    : Machine(settings, std::make_unique<dos::FileSystem>(settings)) {}

Machine::Machine(const Settings& settings,
                 std::unique_ptr<dos::FileSystem> files)
    : console_(console::Console::open(settings)),
      bios_(std::make_unique<bios::Bios>(*console_)),
      dos_(std::make_unique<dos::Dos>(settings, *console_, std::move(files))),
      keys_typed_(settings.keys_typed) {
  // Before the program writes anything; opening a drive writes no time.
  dos::fix_clock(settings.source_date_epoch);
  dos_->set_end([this](uint8_t code) { end(code); });
  platform::signals::install();
}

Machine::~Machine() { tear_down(); }

void Machine::end(uint8_t code) {
  tear_down();
  std::exit(code);
}

// DOS goes first: closing its printer and files may still write, and the
// console, which gives the terminal back, goes last.
void Machine::tear_down() {
  dos_.reset();
  bios_.reset();
  console_.reset();
}

namespace {

const char* program_name(const char* argv0) {
  const char* name = argv0 != nullptr ? argv0 : "voskari";
  if (const char* slash = std::strrchr(name, '/')) name = slash + 1;
  return name;
}

// Said before the console takes the terminal, and only by a program started
// from a shell: a child's parent owns the screen and has said it already.
// The settings name the values they cannot use, the drive map what keeps
// a mounted disk from being used.
// A menu's full screen hides them at once, so they are said again when it
// gives the terminal back.
void report_problems(const Settings& settings, const char* name) {
  if (settings.inherited.state || settings.problems.empty()) return;
  std::string said;
  for (const std::string& problem : settings.problems)
    said += std::string(name) + ": " + problem + "\n";
  std::fputs(said.c_str(), stderr);
  if (!settings.tool && !settings.keys && !settings.screen_dump)
    console::host::set_farewell(said);
}

// A menu started from a shell needs the terminal both ways, unless its
// keys come from a script (the headless way); the terminal is not touched
// before this is said.
void refuse_without_terminal(const Settings& settings, const char* name) {
  if (settings.tool || settings.keys || settings.screen_dump ||
      settings.inherited.console_fd)
    return;
  const char* missing = !isatty(STDIN_FILENO)    ? "input"
                        : !isatty(STDOUT_FILENO) ? "output"
                                                 : nullptr;
  if (missing == nullptr) return;
  std::fprintf(stderr, "%s: standard %s is not a terminal\n", name, missing);
  std::exit(1);
}

}  // namespace

std::unique_ptr<Machine> Machine::boot(int argc, char** argv, bool tool) {
  // A printer command that dies, or a file-size limit, must give a short
  // write, not end the program.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  Settings settings = Settings::from_environment(argc, argv);
  settings.tool = tool;
  const char* name = program_name(argc > 0 ? argv[0] : nullptr);
  refuse_without_terminal(settings, name);
  auto files = std::make_unique<dos::FileSystem>(settings);
  for (std::string& problem : files->start_up_problems(settings))
    settings.problems.push_back(std::move(problem));
  report_problems(settings, name);
  return std::make_unique<Machine>(settings, std::move(files));
}

}  // namespace platform
