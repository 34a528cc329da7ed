#include "tests/support/fat_oracle.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "platform/dos/fat_image.h"
#include "platform/dos/fat_volume.h"

#include "tests/support/session.h"

#include "tests/support/session.h"

extern char** environ;

namespace testing_support {
namespace {

std::string search_path() {
  const char* path = std::getenv("PATH");
  return std::string(path != nullptr ? path : "/usr/bin:/bin") +
         ":/usr/sbin:/sbin";
}

std::vector<std::string> tool_environment() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("PATH=", 0) != 0) env.push_back(entry);
  }
  env.push_back("PATH=" + search_path());
  env.push_back("MTOOLS_SKIP_CHECK=1");
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

std::string read_all(int fd) {
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return out;
    out.append(buffer, static_cast<size_t>(n));
  }
}

// The program's path in the tools' search path; the name when not found.
std::string locate(const std::string& name) {
  const std::string path = search_path();
  for (size_t at = 0; at <= path.size();) {
    const size_t end = std::min(path.find(':', at), path.size());
    const std::string candidate = path.substr(at, end - at) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return name;
}

}  // namespace

ToolRun run_tool(const std::vector<std::string>& argv) {
  std::vector<std::string> args = argv;
  std::vector<std::string> env = tool_environment();
  std::vector<char*> arg_ptrs = pointers(args);
  std::vector<char*> env_ptrs = pointers(env);
  int out[2];
  ToolRun run;
  if (pipe(out) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", 0, 0);
  const std::string program = locate(argv.at(0));
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr,
                                  arg_ptrs.data(), env_ptrs.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  run.output = read_all(out[0]);
  close(out[0]);
  if (spawned != 0) return run;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

bool have_fat_tools() {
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
  if (!volume.value->flush()) return false;
  write_image_bytes(image, memory.bytes());
  return true;
}

}  // namespace testing_support
