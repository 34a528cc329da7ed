// The platform's settings, read from the environment when a program
// starts, the way an emulator is configured before the guest runs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The settings a parent program writes for its child: the child's PSP
// (tail and the two FCBs), its DOS environment, the drive state and the
// shared console. A parent's own values of them are never passed on.
namespace handover {
inline constexpr char kConsoleFd[] = "VOSKARI_CONSOLE_FD";
inline constexpr char kState[] = "VOSKARI_STATE";
inline constexpr char kTail[] = "VOSKARI_TAIL";
inline constexpr char kFcbs[] = "VOSKARI_FCBS";
inline constexpr char kDosEnvironment[] = "VOSKARI_DOS_ENV";
inline constexpr const char* kAll[] = {kConsoleFd, kState, kTail, kFcbs,
                                       kDosEnvironment};
}  // namespace handover

// The partition numbers a setting may name, and the one a bad value gives.
inline constexpr uint32_t kMostPartitions = 255;
inline constexpr uint32_t kNoPartition = 0xFFFF'FFFF;

struct Settings {
  // VOSKARI_DRIVE_A … VOSKARI_DRIVE_Z: host folder that is a drive's root.
  std::array<std::optional<std::string>, 26> drives;
  // VOSKARI_PARTITION_A … VOSKARI_PARTITION_Z: on a partitioned image or
  // device, the partition that is the drive (1-4 primary, 5 and up the
  // logical drives); unset, its first FAT partition. A value that is no
  // such number is kNoPartition, which no disk has.
  std::array<std::optional<uint32_t>, 26> partitions;
  // VOSKARI_PRINTER: a file path, or "|" and a command line.
  std::optional<std::string> printer;
  // VOSKARI_EMS_PAGES: unallocated expanded-memory pages; unset, no manager.
  std::optional<uint16_t> ems_pages;
  // VOSKARI_PATH, VOSKARI_COMSPEC: PATH and COMSPEC of the DOS environment.
  std::string dos_path = "Z:\\";
  std::string comspec = "Z:\\COMMAND.COM";
  // VOSKARI_ESC_DELAY: milliseconds after which an Esc with nothing
  // following is the Esc key.
  uint32_t esc_delay_ms = 200;
  // SOURCE_DATE_EPOCH: seconds since 1970 UTC that every time written
  // (files, folders, labels, serial numbers) comes from; unset, the clock.
  std::optional<int64_t> source_date_epoch;

  // Host facts the defaults are derived from.
  std::string home;       // $HOME
  std::string start_dir;  // the working directory at start
  std::string data_dir;   // $XDG_DATA_HOME/voskari or ~/.local/share/voskari
  std::string tools_dir;  // the folder of the tools, drive Z:

  // Headless console for tests: VOSKARI_KEYS holds the key script,
  // VOSKARI_SCREEN_DUMP the file every screen is appended to.
  std::optional<std::string> keys;
  std::optional<std::string> screen_dump;
  // Whether someone types the keys (a terminal on standard input, or a
  // key script standing for one), so a tool may ask what a script cannot
  // answer.
  bool keys_typed = false;

  // What a parent program hands to its child (the names are in
  // handover); all unset in a program started from a Linux shell.
  struct Inherited {
    std::optional<int> console_fd;           // VOSKARI_CONSOLE_FD
    std::optional<std::string> state;        // VOSKARI_STATE: drives, dirs
    std::optional<std::string> tail;         // VOSKARI_TAIL: 128 bytes, hex
    std::optional<std::string> fcbs;         // VOSKARI_FCBS: 2 × 16, hex
    std::optional<std::string> environment;  // VOSKARI_DOS_ENV: block, hex
  } inherited;

  // A disk tool or the interpreter (not a menu): started from a shell it
  // writes lines below the shell's text instead of a screen.
  bool tool = false;

  // The program's own arguments, for a tool started from a Linux shell.
  std::string arguments;

  // One line for each setting whose value cannot be used, naming it; the
  // program goes on as the line says.
  std::vector<std::string> problems;

  // Reads the settings from the process environment; argv[0] finds the
  // tools, the other arguments become the command tail of a tool.
  static Settings from_environment(int argc, char** argv);
};

// The words of a command line split on blanks and tabs.
std::vector<std::string> command_words(const std::string& line);

// Whether a drive setting names a disk image: a regular file or a block
// device, or a path not there yet whose name ends in .img or .ima.
bool names_disk_image(const std::string& path);

// Whether a program can be started: a path to an executable file, or a
// name found in a folder of the host PATH.
bool can_run(const std::string& program);

}  // namespace platform
