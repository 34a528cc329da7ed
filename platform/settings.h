// The platform's settings, read from the environment when a program
// starts, the way an emulator is configured before the guest runs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

struct Settings {
  // VOSKARI_DRIVE_A … VOSKARI_DRIVE_Z: host folder that is a drive's root.
  std::array<std::optional<std::string>, 26> drives;
  // VOSKARI_PRINTER: a file path, or "|" and a command line.
  std::optional<std::string> printer;
  // VOSKARI_EMS_PAGES: unallocated expanded-memory pages; unset, no manager.
  std::optional<uint16_t> ems_pages;
  // VOSKARI_PATH, VOSKARI_COMSPEC: PATH and COMSPEC of the DOS environment.
  std::string dos_path = "Z:\\";
  std::string comspec = "Z:\\COMMAND.COM";

  // Host facts the defaults are derived from.
  std::string home;        // $HOME
  std::string start_dir;   // the working directory at start
  std::string data_dir;    // $XDG_DATA_HOME/voskari or ~/.local/share/voskari
  std::string tools_dir;   // the folder of the tools, drive Z:

  // Headless console for tests: VOSKARI_KEYS holds the key script,
  // VOSKARI_SCREEN_DUMP the file every screen is appended to.
  std::optional<std::string> keys;
  std::optional<std::string> screen_dump;

  // What a parent program hands to its child (drive state, command tail,
  // DOS environment, shared console block); empty in a program started
  // from a Linux shell.
  std::optional<std::string> inherited;

  // Reads the settings from the process environment. argv0 finds the tools.
  static Settings from_environment(const char* argv0);
};

}  // namespace platform
