// Booting the machine: settings, console, BIOS and DOS.
#include "platform/machine.h"

#include <signal.h>

namespace platform {

Machine::Machine(const Settings& settings)
    : console_(console::Console::open(settings)),
      bios_(std::make_unique<bios::Bios>(*console_)),
      dos_(std::make_unique<dos::Dos>(settings, *console_)) {}

// DOS goes first: closing its printer and files may still write.
Machine::~Machine() {
  dos_.reset();
  bios_.reset();
}

std::unique_ptr<Machine> Machine::boot(int argc, char** argv) {
  // A printer command that dies, or a file-size limit, must give a short
  // write, not end the program.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  return std::make_unique<Machine>(Settings::from_environment(argc, argv));
}

}  // namespace platform
