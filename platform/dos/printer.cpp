// The printer: a host file or a command fed through a pipe.
#include "platform/dos/printer.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/dos/spawn.h"
#include "platform/settings.h"

extern char** environ;

namespace dos {
namespace {

// mkdir -p of the folder that holds a file.
void make_parent_folders(const std::string& file) {
  for (size_t slash = file.find('/', 1); slash != std::string::npos;
       slash = file.find('/', slash + 1)) {
    ::mkdir(file.substr(0, slash).c_str(), 0755);
  }
}

Error file_error(int error) {
  return error == ENOENT || error == ENOTDIR ? Error::PathNotFound
                                             : Error::AccessDenied;
}

Error spawn_error(int error) {
  return error == ENOENT || error == ENOTDIR ? Error::FileNotFound
                                             : Error::AccessDenied;
}

// The command reads the pipe; its own output would garble the screen, so
// it goes nowhere. We ignore SIGPIPE and SIGXFSZ; the command must not
// inherit that.
struct PrinterSpawn : SpawnSetup {
  explicit PrinterSpawn(int input) : SpawnSetup({SIGPIPE, SIGXFSZ}) {
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null",
                                     O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null",
                                     O_WRONLY, 0);
  }
};

}  // namespace

Printer::Printer(std::string destination, bool make_folders)
    : destination_(std::move(destination)), make_folders_(make_folders) {}

Printer::~Printer() { close(); }

std::unique_ptr<Printer> Printer::from_settings(
    const platform::Settings& settings) {
  if (settings.printer) return std::make_unique<Printer>(*settings.printer);
  if (platform::can_run("lp")) return std::make_unique<Printer>("|lp");
  return std::make_unique<Printer>(settings.data_dir + "/printer.txt",
                                   /*make_folders=*/true);
}

Status Printer::open() {
  if (is_open()) return Status{};
  if (!destination_.empty() && destination_.front() == '|') {
    return start_command();
  }
  return open_file();
}

Status Printer::open_file() {
  if (destination_.empty()) return Status{Error::PathNotFound};
  if (make_folders_) make_parent_folders(destination_);
  fd_ = ::open(destination_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC,
               0644);
  if (fd_ < 0) return Status{file_error(errno)};
  return Status{};
}

Status Printer::start_command() {
  const std::vector<std::string> words =
      platform::command_words(destination_.substr(1));
  if (words.empty()) return Status{Error::FileNotFound};
  std::vector<char*> argv;
  for (const std::string& word : words) {
    argv.push_back(const_cast<char*>(word.c_str()));
  }
  argv.push_back(nullptr);

  int pipe_ends[2] = {-1, -1};
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0)
    return Status{Error::TooManyOpenFiles};
  pid_t pid = -1;
  int error = 0;
  {
    PrinterSpawn setup(pipe_ends[0]);
    error = posix_spawnp(&pid, argv[0], &setup.actions, &setup.attributes,
                         argv.data(), environ);
  }
  ::close(pipe_ends[0]);
  if (error != 0) {
    ::close(pipe_ends[1]);
    return Status{spawn_error(error)};
  }
  fd_ = pipe_ends[1];
  child_ = pid;
  return Status{};
}

Result<uint16_t> Printer::write(const uint8_t* bytes, uint16_t count) {
  if (const Status opened = open(); !opened) {
    return Result<uint16_t>::fail(opened.error);
  }
  uint16_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(fd_, bytes + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the command ended or the disk is full
    done = static_cast<uint16_t>(done + n);
  }
  return Result<uint16_t>{done};
}

void Printer::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (child_ > 0) {
    int status = 0;
    while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  child_ = -1;
}

int Printer::descriptor() {
  if (!open()) return -1;
  return fd_;
}

void Printer::end_idle_job() {
  if (holders_ <= 1) close();
}

void Printer::release() {
  if (holders_ > 0) --holders_;
  if (holders_ == 0) close();
}

}  // namespace dos
