/*
 * Runs the host's FAT tools and edits image files directly. run_tool is the way to each tool:
 * locate finds the program, tool_environment sets up its variables, and its output comes back
 * through a file in a temporary folder. The editing functions load the whole image, change it in
 * memory and write it back whole, so a refused change leaves the file as it was.
 */
#include "tests/support/fat_oracle.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "platform/drives/fat/fat_image.h"
#include "platform/drives/fat/fat_volume.h"
#include "tests/spawn/spawn.h"
#include "tests/support/session.h"

extern char** environ;

namespace testing_support {
namespace {

// The system folders come last, so a tool found in the caller's own PATH wins over theirs.
std::string search_path() {
  const char* path = std::getenv("PATH");
  return std::string(path != nullptr ? path : "/usr/bin:/bin") +
         ":/usr/sbin:/sbin";
}

std::vector<std::string> tool_environment() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // The inherited PATH is left out because a new one is added below; the tool then sees just
    // one.
    if (entry.rfind("PATH=", 0) != 0) env.push_back(entry);
  }
  env.push_back("PATH=" + search_path());
  env.push_back("MTOOLS_SKIP_CHECK=1");
  return env;
}

// The program's path in the tools' search path; the name when not found.
std::string locate(const std::string& name) {
  const std::string path = search_path();
  for (size_t at = 0; at <= path.size();) {
    // At the last folder find gives npos, which min turns into the path's length. For "/a:/b" the
    // folders span 0 to 2 and 3 to 5, then at becomes 6 and the loop ends.
    const size_t end = std::min(path.find(':', at), path.size());
    const std::string candidate = path.substr(at, end - at) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return name;
}

}  // namespace

ToolRun run_tool(const std::vector<std::string>& argv) {
  const TempDir scratch;
  spawning::Spawn spawn;
  spawn.args = argv;
  // The list must hold at least the program's name, or at throws.
  spawn.args.at(0) = locate(argv.at(0));
  spawn.env = tool_environment();
  spawn.out = scratch.path() + "/output";
  spawn.errors_to_out = true;
  ToolRun run;
  const std::optional<int> status = spawning::spawn_and_wait(spawn);
  run.output = scratch.read("output");
  // A tool that did not start or was killed by a signal keeps the status -1, so a caller's test
  // for 0 fails.
  if (status && WIFEXITED(*status)) run.status = WEXITSTATUS(*status);
  return run;
}

bool have_fat_tools() {
  // locate hands back the bare name when it finds nothing, so an equal result means a missing
  // tool.
  for (const char* tool : {"mkfs.fat", "fsck.fat", "mcopy", "mdir", "mtype"})
    if (locate(tool) == tool) return false;
  return true;
}

std::string make_image(const std::string& path, unsigned kilobytes,
                       const std::vector<std::string>& mkfs_args) {
  std::vector<std::string> argv = {"mkfs.fat"};
  argv.insert(argv.end(), mkfs_args.begin(), mkfs_args.end());
  argv.insert(argv.end(), {"-C", path, std::to_string(kilobytes)});
  return run_tool(argv).status == 0 ? path : "";
}

std::string image_as_drive_a(Session& session, unsigned kilobytes) {
  const std::string image =
      make_image(session.drive('B').path() + "/disk.img", kilobytes);
  // Replaces the folder that the Session constructor gave A:, so this has to come before the
  // session runs a program.
  if (!image.empty()) session.set("VOSKARI_DRIVE_A", image);
  return image;
}

std::string fsck_complaints(const std::string& image) {
  const ToolRun run = run_tool({"fsck.fat", "-n", image});
  return run.status == 0 ? "" : run.output;
}

std::string mtype(const std::string& image, const std::string& path) {
  return run_tool({"mtype", "-i", image, path}).output;
}

std::vector<uint8_t> image_bytes(const std::string& image) {
  std::ifstream in(image, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
  in.seekg(0).read(reinterpret_cast<char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

void write_image_bytes(const std::string& image,
                       const std::vector<uint8_t>& bytes) {
  std::ofstream(image, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

bool set_fat_entries(
    const std::string& image,
    const std::vector<std::pair<uint32_t, uint32_t>>& entries) {
  dos::fat::MemoryImage memory(image_bytes(image));
  auto volume = dos::fat::Volume::mount(memory);
  if (!volume) return false;
  for (const auto& [cluster, value] : entries)
    if (!volume.value->set_entry(cluster, value)) return false;
  // Flushed before the bytes are taken from memory, so that they hold every entry set above.
  if (!volume.value->flush()) return false;
  write_image_bytes(image, memory.bytes());
  return true;
}

bool rename_short_entry(const std::string& image, const std::string& from,
                        const std::string& to) {
  std::vector<uint8_t> bytes = image_bytes(image);
  // The search covers the raw bytes of the whole image, not just its directories, so the name must
  // not occur earlier in other data.
  const auto at =
      std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
  if (at == bytes.end() || to.size() != from.size()) return false;
  std::copy(to.begin(), to.end(), at);
  write_image_bytes(image, bytes);
  return true;
}

}  // namespace testing_support
