// Booting the machine: settings, console, BIOS and DOS.
#include "platform/machine.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/drives/unfinished.h"

namespace platform {

Machine::Machine(const Settings& settings)
    : console_(console::Console::open(settings)),
      bios_(std::make_unique<bios::Bios>(*console_)),
      dos_(std::make_unique<dos::Dos>(settings, *console_)) {
  dos_->set_end([this](uint8_t code) { end(code); });
  // After the console's own handlers, which the removal runs before.
  dos::remove_unfinished_files_on_signals();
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

// Said before the console takes the terminal, and only by a program started
// from a shell: a child's parent owns the screen and has said it already.
void report_problems(const Settings& settings, const char* argv0) {
  if (settings.inherited.state || settings.problems.empty()) return;
  const char* name = argv0 != nullptr ? argv0 : "voskari";
  if (const char* slash = std::strrchr(name, '/')) name = slash + 1;
  for (const std::string& problem : settings.problems)
    std::fprintf(stderr, "%s: %s\n", name, problem.c_str());
}

}  // namespace

std::unique_ptr<Machine> Machine::boot(int argc, char** argv, bool tool) {
  // A printer command that dies, or a file-size limit, must give a short
  // write, not end the program.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  Settings settings = Settings::from_environment(argc, argv);
  settings.tool = tool;
  report_problems(settings, argc > 0 ? argv[0] : nullptr);
  return std::make_unique<Machine>(settings);
}

}  // namespace platform
