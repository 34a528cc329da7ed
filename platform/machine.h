// The machine a program runs on: console, BIOS, DOS and the optional
// expanded-memory manager, booted from the settings.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/bios/bios.h"
#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/settings.h"

namespace platform {

class Machine {
 public:
  explicit Machine(const Settings& settings);
  // The same on a drive map made (and its drives mounted) beforehand.
  Machine(const Settings& settings, std::unique_ptr<dos::FileSystem> files);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Boots from the process environment; the one call a program's main
  // makes. A tool (not a menu) says so.
  static std::unique_ptr<Machine> boot(int argc, char** argv,
                                       bool tool = false);

  console::Console& console() { return *console_; }
  bios::Bios& bios() { return *bios_; }
  dos::Dos& dos() { return *dos_; }
  // Whether the keys are typed, not read from a file or a pipe.
  bool keys_typed() const { return keys_typed_; }

  // Ends the program with an exit code, the machine taken down first as
  // its destructor does; the program's own objects are left as they are.
  [[noreturn]] void end(uint8_t code);

 private:
  void tear_down();

  std::unique_ptr<console::Console> console_;
  std::unique_ptr<bios::Bios> bios_;
  std::unique_ptr<dos::Dos> dos_;
  bool keys_typed_ = false;
};

}  // namespace platform
