// The host's FAT tools (mkfs.fat, fsck.fat, mtools) as oracles for disk
// images: make and fill an image the way other systems do, and check what
// our writes leave behind.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

class Session;

struct ToolRun {
  int status = -1;     // exit code; -1 when it did not run or was killed
  std::string output;  // stdout and stderr together
};

// Runs a host tool with its arguments (searched in PATH, /usr/sbin and
// /sbin), no shell; mtools runs without its geometry checks.
ToolRun run_tool(const std::vector<std::string>& argv);

// Whether mkfs.fat, fsck.fat and the mtools are there.
bool have_fat_tools();

// mkfs.fat -C on a new image of kilobytes; extra arguments come first.
// Empty when it failed, else the image's path.
std::string make_image(const std::string& path, unsigned kilobytes,
                       const std::vector<std::string>& mkfs_args = {});

// A fresh mkfs.fat image in drive B:'s folder that the session's A: is;
// empty when it could not be made.
std::string image_as_drive_a(Session& session, unsigned kilobytes);

// fsck.fat -n: "" when the image is clean, else what it says.
std::string fsck_complaints(const std::string& image);

// mtype of a file (a DOS path such as "::/DIR/FILE.TXT").
std::string mtype(const std::string& image, const std::string& path);

// The bytes of an image file; an image file written whole.
std::vector<uint8_t> image_bytes(const std::string& image);
void write_image_bytes(const std::string& image,
                       const std::vector<uint8_t>& bytes);

// Sets FAT entries (cluster, value) on every FAT copy of an image, as a
// crash or another system may leave them; kFatEnd ends a chain on any FAT
// type. False when the image could not be read or changed.
inline constexpr uint32_t kFatEnd = 0x0FFFFFFF;
bool set_fat_entries(const std::string& image,
                     const std::vector<std::pair<uint32_t, uint32_t>>& entries);

// Gives the first short entry named `from` (11 characters, as on disk) the
// name `to` in place, as another system that knows no long names would,
// leaving the long name before it with a checksum no longer its own.
// False when the image holds no such entry.
bool rename_short_entry(const std::string& image, const std::string& from,
                        const std::string& to);

}  // namespace testing_support
