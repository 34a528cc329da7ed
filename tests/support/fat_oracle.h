// The host's FAT tools (mkfs.fat, fsck.fat, mtools) as oracles for disk
// images: make and fill an image the way other systems do, and check what
// our writes leave behind.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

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

// fsck.fat -n: "" when the image is clean, else what it says.
std::string fsck_complaints(const std::string& image);

// mtype of a file (a DOS path such as "::/DIR/FILE.TXT").
std::string mtype(const std::string& image, const std::string& path);

}  // namespace testing_support
