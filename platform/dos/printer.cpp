// The printer: each job kept in a file of its own, then handed to a host
// file or to a command.
#include "platform/dos/printer.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <vector>

#include "platform/dos/spawn.h"
#include "platform/settings.h"

extern char** environ;

namespace dos {
namespace {

constexpr char kJobEnding[] = ".prn";
constexpr char kMessagesEnding[] = ".err";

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

// "print-20260101-120000", the time the job began.
std::string job_stem(const std::string& folder) {
  const time_t now = ::time(nullptr);
  tm local{};
  ::localtime_r(&now, &local);
  char stamp[32] = {};
  std::strftime(stamp, sizeof stamp, "print-%Y%m%d-%H%M%S", &local);
  return folder + "/" + stamp;
}

// A new job file, private to the user, never one that is there already;
// a second job within a second gets "-2" and so on.
int create_job_file(const std::string& folder, std::string& path) {
  const std::string stem = job_stem(folder);
  for (int n = 1; n < 1000; ++n) {
    path = stem + (n > 1 ? "-" + std::to_string(n) : "") + kJobEnding;
    const int fd =
        ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

std::string messages_file(const std::string& job) {
  return job.substr(0, job.size() - (sizeof kJobEnding - 1)) + kMessagesEnding;
}

// The first line of a file, or empty.
std::string first_line(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  char buffer[256] = {};
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (n <= 0) return "";
  const std::string text(buffer, static_cast<size_t>(n));
  return text.substr(0, text.find('\n'));
}

// Every byte from one descriptor to the other; the errno that stopped it.
int copy_all(int from, int to) {
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return 0;
    for (ssize_t done = 0; done < got;) {
      const ssize_t n =
          ::write(to, buffer.data() + done, static_cast<size_t>(got - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return n < 0 ? errno : ENOSPC;
      done += n;
    }
  }
}

std::string in_brackets(int error) {
  return std::string(" (") + std::strerror(error) + ")";
}

// What an ended command's wait status says, when it did not succeed.
std::optional<std::string> command_outcome(const std::string& name,
                                           int status) {
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
  if (WIFEXITED(status)) {
    return "Printer command " + name + " ended with exit status " +
           std::to_string(WEXITSTATUS(status));
  }
  return "Printer command " + name + " was ended by signal " +
         std::to_string(WTERMSIG(status));
}

// The command reads the job file; its messages go to their own file, its
// output (which would garble the screen) nowhere. We ignore SIGPIPE and
// SIGXFSZ; the command must not inherit that.
struct PrinterSpawn : SpawnSetup {
  PrinterSpawn(int input, int messages) : SpawnSetup({SIGPIPE, SIGXFSZ}) {
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null",
                                     O_WRONLY, 0);
    if (messages >= 0) {
      posix_spawn_file_actions_adddup2(&actions, messages, STDERR_FILENO);
    } else {
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null",
                                       O_WRONLY, 0);
    }
  }
};

}  // namespace

Printer::Printer(std::string destination, std::string job_folder,
                 bool make_folders)
    : destination_(std::move(destination)),
      job_folder_(std::move(job_folder)),
      make_folders_(make_folders) {}

Printer::~Printer() { close(); }

std::unique_ptr<Printer> Printer::from_settings(
    const platform::Settings& settings) {
  if (settings.printer) {
    return std::make_unique<Printer>(*settings.printer, settings.data_dir);
  }
  if (platform::can_run("lp")) {
    return std::make_unique<Printer>("|lp", settings.data_dir);
  }
  return std::make_unique<Printer>(settings.data_dir + "/printer.txt",
                                   settings.data_dir, /*make_folders=*/true);
}

Status Printer::open() {
  if (is_open()) return Status{};
  make_parent_folders(job_folder_ + "/");
  fd_ = create_job_file(job_folder_, job_);
  if (fd_ < 0) return Status{file_error(errno)};
  write_error_ = 0;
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
    if (n <= 0) {  // the disk is full
      write_error_ = n < 0 ? errno : ENOSPC;
      break;
    }
    done = static_cast<uint16_t>(done + n);
  }
  return Result<uint16_t>{done};
}

void Printer::close() { static_cast<void>(end_job()); }

std::optional<JobFailure> Printer::end_job() {
  if (!is_open()) return std::nullopt;
  const std::optional<std::string> failure = hand_on();
  ::close(fd_);
  fd_ = -1;
  const std::string messages = messages_file(job_);
  JobFailure kept{failure.value_or(""), job_, first_line(messages)};
  job_.clear();
  if (!failure || kept.messages.empty()) ::unlink(messages.c_str());
  if (!failure) {
    ::unlink(kept.job.c_str());
    return std::nullopt;
  }
  return kept;
}

std::optional<std::string> Printer::hand_on() {
  if (write_error_ != 0) {
    return "Print job cannot be kept whole" + in_brackets(write_error_);
  }
  // A printer opened and closed with nothing written prints nothing.
  if (::lseek(fd_, 0, SEEK_END) == 0) return std::nullopt;
  if (::lseek(fd_, 0, SEEK_SET) != 0) {
    return "Print job cannot be read back" + in_brackets(errno);
  }
  if (!destination_.empty() && destination_.front() == '|') {
    return run_command(messages_file(job_));
  }
  return append_to_file();
}

std::optional<std::string> Printer::run_command(const std::string& messages) {
  const std::vector<std::string> words =
      platform::command_words(destination_.substr(1));
  if (words.empty()) return "No printer command is set";
  std::vector<char*> argv;
  for (const std::string& word : words) {
    argv.push_back(const_cast<char*>(word.c_str()));
  }
  argv.push_back(nullptr);

  const int messages_fd =
      ::open(messages.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  pid_t pid = -1;
  int error = 0;
  {
    PrinterSpawn setup(fd_, messages_fd);
    error = posix_spawnp(&pid, argv[0], &setup.actions, &setup.attributes,
                         argv.data(), environ);
  }
  if (messages_fd >= 0) ::close(messages_fd);
  // A folder of the PATH this user cannot search gives EACCES for a name
  // that is in no folder at all.
  const bool bare_name = words[0].find('/') == std::string::npos;
  if (error == ENOENT ||
      (error == EACCES && bare_name && !platform::can_run(words[0])))
    return "Printer command not found: " + words[0];
  if (error != 0) {
    return "Printer command cannot be started: " + words[0] +
           in_brackets(error);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return command_outcome(words[0], status);
}

// Appended whole or not at all: a file cut short goes back to its size.
std::optional<std::string> Printer::append_to_file() {
  if (make_folders_) make_parent_folders(destination_);
  const int out = ::open(destination_.c_str(),
                         O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (out < 0) return "Printer file cannot be written" + in_brackets(errno);
  struct stat before {};
  const bool regular = ::fstat(out, &before) == 0 && S_ISREG(before.st_mode);
  const int error = copy_all(fd_, out);
  // Should the file not go back, the job is still kept whole.
  if (error != 0 && regular) {
    [[maybe_unused]] const int cut = ::ftruncate(out, before.st_size);
  }
  ::close(out);
  if (error != 0) return "Printer file cannot be written" + in_brackets(error);
  return std::nullopt;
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
