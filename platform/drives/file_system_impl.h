// The inside of the file system, shared by its parts: the drive map
// (drive_map.cpp), path parsing (dos_paths.cpp), the search record
// (search_record.cpp) and the services on paths (file_system.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/drives/drive.h"
#include "platform/drives/file_system.h"

namespace platform {
struct Settings;
}

namespace dos {

inline constexpr uint8_t kDriveC = 2;
inline constexpr uint8_t kDriveZ = 25;

// A path inside a drive as DOS writes it: names joined by backslashes.
std::string dos_path_text(const DosPath& path);

struct FileSystem::Impl {
  struct Slot {
    std::unique_ptr<Drive> drive;
    std::string root;
    bool diskette = false;
    bool mapped = false;  // a fixed drive the user mapped with a setting
    DosPath cwd;
  };
  // A DOS path text taken apart: its drive and the names after it.
  struct Parsed {
    uint8_t drive = 0;
    bool absolute = false;
    std::vector<std::string_view> names;
  };
  struct Target {
    uint8_t drive = 0;
    DosPath path;
  };

  std::array<Slot, kLetters> drives;
  uint8_t current = kDriveC;
  int step_depth = 0;  // the run-time's steps of work, nested
  // Folders searches run in: a search record holds the key, an index here.
  std::vector<std::pair<uint8_t, DosPath>> folders;
  std::unordered_map<std::string, uint32_t> folder_keys;

  void map(uint8_t letter, std::string root, bool diskette, bool mapped = false,
           int image_fd = -1, uint32_t partition = 0);
  void map_defaults(const platform::Settings& settings);
  void take_start_folder(const std::string& start);
  bool import_state(std::string_view text);
  std::optional<std::string> start_up_problem(const platform::Settings& s,
                                              uint8_t letter);

  Drive* drive(uint8_t letter) const {
    return letter < kLetters ? drives[letter].drive.get() : nullptr;
  }
  uint8_t letter_of(uint8_t number) const {
    return number == 0 ? current : uint8_t(number - 1);
  }
  Result<Parsed> parse(const char* text) const;
  Result<DosPath> walk(const Parsed& parsed, size_t count) const;
  Result<Target> resolve(const char* text) const;
  uint32_t folder_key(uint8_t letter, const DosPath& folder);
  Status search_step(uint8_t* dta);
};

}  // namespace dos
