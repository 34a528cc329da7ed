/*
 * Starts one program with posix_spawnp and blocks until it ends, giving back the raw wait status.
 * The file actions run in the child in the order they were added, so a relative in or out path is
 * opened before the change of folder and is resolved against ours.
 */
#include "tests/spawn/spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace spawning {
namespace {

// The pointers lead into the strings of texts, which must stay alive and unchanged until the spawn
// call returns.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (std::string& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

}  // namespace

std::optional<int> spawn_and_wait(const Spawn& spawn) {
  std::vector<std::string> args = spawn.args;
  std::vector<std::string> env = spawn.env;
  std::vector<char*> argv = pointers(args);
  std::vector<char*> envp = pointers(env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, spawn.in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, spawn.out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Comes after descriptor 1 was opened, so that descriptor 2 joins that file.
  if (spawn.errors_to_out) posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (!spawn.dir.empty())
    posix_spawn_file_actions_addchdir_np(&actions, spawn.dir.c_str());
  pid_t pid = 0;
  const int started =
      posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return std::nullopt;
  int status = 0;
  // A signal handled here can interrupt the wait, which then starts again.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  return status;
}

std::vector<std::string> our_environment() {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry)
    env.emplace_back(*entry);
  return env;
}

}  // namespace spawning
