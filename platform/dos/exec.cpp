// Load and execute (4Bh) and the return code (4Dh). A DOS path of the drive
// map names a host executable; it is started without a shell and finds in
// its environment what a DOS child finds in its program segment prefix.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/dos/critical.h"
#include "platform/dos/dos.h"
#include "platform/dos/hdr/dos_codes.h"
#include "platform/dos/hdr/fcb.h"
#include "platform/dos/hdr/psp.h"
#include "platform/dos/spawn.h"
#include "platform/drives/dos_names.h"
#include "platform/drives/file_system.h"
#include "platform/drives/open_file.h"
#include "platform/settings.h"

extern char** environ;

namespace dos {
namespace {

constexpr int kTailSize = psp::kTailBytes;
constexpr int kMaxTailText = psp::kTailMax;  // what DOS passes on
constexpr uint32_t kMaxEnvironment = 32768;
constexpr uint32_t kConventionalEnd = 0xA0000;

using Tail = std::array<uint8_t, kTailSize>;

std::string hex(const uint8_t* bytes, size_t count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(2 * count);
  for (size_t i = 0; i < count; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0x0F];
  }
  return out;
}

// The tail as the child's PSP holds it: length, text, CR, zeros. Reads only
// the length byte and the text it counts; a tail longer than DOS passes on
// is refused rather than cut, so that no shortened command runs.
std::optional<Tail> tail_of(const uint8_t* tail) {
  Tail out{};
  out[1] = ctl::kReturn;
  if (tail == nullptr) return out;
  const uint8_t length = tail[0];
  if (length > kMaxTailText) return std::nullopt;
  out[0] = length;
  std::memcpy(out.data() + 1, tail + 1, length);
  out[1 + length] = ctl::kReturn;
  return out;
}

// The first 16 bytes of a file control block; an absent block is the
// default drive with a blank name.
std::string fcb_prefix(const uint8_t* fcb) {
  std::array<uint8_t, fcb::kHandedOn> bytes{};
  if (fcb != nullptr) {
    std::memcpy(bytes.data(), fcb, bytes.size());
  } else {
    std::memset(bytes.data() + fcb::kName, ' ',
                fcb::kNameLength + fcb::kExtensionLength);
  }
  return hex(bytes.data(), bytes.size());
}

// The environment block through its closing empty entry, or nothing when
// no end lies within DOS's 32 KB.
std::optional<std::string> environment_hex(const uint8_t* block,
                                           uint16_t segment) {
  const uint32_t start = uint32_t{segment} * 16;
  if (block == nullptr || start >= kConventionalEnd) return std::nullopt;
  const uint32_t limit = std::min(kMaxEnvironment, kConventionalEnd - start);
  for (uint32_t i = 0; i < limit; ++i) {
    if (block[i] != 0) continue;
    if (i == 0) return hex(block, 1) + "00";  // no entries at all
    if (block[i - 1] == 0) return hex(block, i + 1);
  }
  return std::nullopt;
}

// The tail text split on blanks, for host programs that read arguments.
std::vector<std::string> tail_words(const Tail& tail) {
  return split_on_blanks(std::string_view(
      reinterpret_cast<const char*>(tail.data() + 1), tail[0]));
}

bool is_child_setting(const char* entry) {
  for (const char* name : platform::handover::kAll) {
    const size_t length = std::strlen(name);
    if (std::strncmp(entry, name, length) == 0 && entry[length] == '=')
      return true;
  }
  return false;
}

// One NAME=value entry of the child's environment.
std::string setting(const char* name, const std::string& value) {
  return std::string(name) + "=" + value;
}

// A vector of strings and the NULL-ended pointer array exec wants.
class ArgumentList {
 public:
  void add(std::string text) { strings_.push_back(std::move(text)); }
  char* const* pointers() {
    pointers_.clear();
    for (std::string& s : strings_) pointers_.push_back(s.data());
    pointers_.push_back(nullptr);
    return pointers_.data();
  }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};

// Keeps a descriptor open across exec while it lives, as it was after.
class KeptOpen {
 public:
  explicit KeptOpen(int fd)
      : fd_(fd), flags_(fd >= 0 ? fcntl(fd, F_GETFD) : -1) {
    if (flags_ >= 0) fcntl(fd_, F_SETFD, flags_ & ~FD_CLOEXEC);
  }
  ~KeptOpen() {
    if (flags_ >= 0) fcntl(fd_, F_SETFD, flags_);
  }
  KeptOpen(const KeptOpen&) = delete;
  KeptOpen& operator=(const KeptOpen&) = delete;

 private:
  int fd_ = -1;
  int flags_ = -1;
};

// Ctrl-C and Ctrl-\ belong to the child while it runs, as with system().
class InterruptsIgnored {
 public:
  InterruptsIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &saved_int_);
    sigaction(SIGQUIT, &ignore, &saved_quit_);
  }
  ~InterruptsIgnored() {
    sigaction(SIGINT, &saved_int_, nullptr);
    sigaction(SIGQUIT, &saved_quit_, nullptr);
  }
  InterruptsIgnored(const InterruptsIgnored&) = delete;
  InterruptsIgnored& operator=(const InterruptsIgnored&) = delete;

 private:
  struct sigaction saved_int_ {};
  struct sigaction saved_quit_ {};
};

// 256 × termination type + exit code; a signal counts as Ctrl-Break.
uint16_t return_code_of(int wait_status) {
  if (WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == kAbortedExit)
    return 0x200;
  if (WIFEXITED(wait_status))
    return static_cast<uint16_t>(WEXITSTATUS(wait_status) & 0xFF);
  return 0x100;
}

// The child's end; a child stopped by Ctrl-Z stops its parent too, and the
// wait goes on when both are continued.
int wait_for(pid_t pid, console::Console& console) {
  int status = 0;
  for (;;) {
    if (waitpid(pid, &status, WUNTRACED) < 0) {
      if (errno != EINTR) return 0;
      continue;
    }
    if (!WIFSTOPPED(status)) return status;
    console.child_stopped();
  }
}

bool is_host_executable(const std::string& host) {
  struct stat st {};
  return stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         access(host.c_str(), X_OK) == 0;
}

// The host executable a DOS path names: a program is named, never
// matched, and must be a file the host can run.
Result<std::string> host_executable(FileSystem& files, const char* path) {
  if (std::strpbrk(path, "*?") != nullptr)
    return Result<std::string>::fail(Error::FileNotFound);
  Result<std::string> host = files.host_path(path);
  if (!host) return host;
  struct stat st {};
  if (stat(host.value.c_str(), &st) != 0)
    return Result<std::string>::fail(Error::FileNotFound);
  if (!is_host_executable(host.value))
    return Result<std::string>::fail(Error::BadFormat);
  return host;
}

// The program's path, then the tail's words.
ArgumentList child_arguments(const std::string& host, const Tail& tail) {
  ArgumentList argv;
  argv.add(host);
  for (std::string& word : tail_words(tail)) argv.add(std::move(word));
  return argv;
}

// The host environment without the parent's own hand-over settings, then
// the child's: its PSP, its DOS environment, the drives and the console.
ArgumentList child_environment(const Tail& tail, const ExecBlock& block,
                               const std::string& environment,
                               const std::string& state, int console_fd) {
  namespace handover = platform::handover;
  ArgumentList envp;
  for (char** entry = environ; *entry != nullptr; ++entry)
    if (!is_child_setting(*entry)) envp.add(*entry);
  envp.add(setting(handover::kTail, hex(tail.data(), tail.size())));
  envp.add(setting(handover::kFcbs,
                   fcb_prefix(block.fcb1) + fcb_prefix(block.fcb2)));
  envp.add(setting(handover::kDosEnvironment, environment));
  envp.add(setting(handover::kState, state));
  if (console_fd >= 0)
    envp.add(setting(handover::kConsoleFd, std::to_string(console_fd)));
  return envp;
}

// Handles 0 to 2 as they stand (their host descriptors, -1 for none); the
// console device leaves the child the host stream it started with. Ctrl-C
// and Ctrl-\ are the child's own, as are the signals the machine ignores.
struct ChildSpawn : SpawnSetup {
  ChildSpawn(int console_fd, const std::array<int, 3>& standard)
      : SpawnSetup({SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ}) {
    kept.push_back(std::make_unique<KeptOpen>(console_fd));
    for (int handle = 0; handle < 3; ++handle) {
      const int fd = standard[handle];
      if (fd < 0) continue;
      if (fd == handle) {
        kept.push_back(std::make_unique<KeptOpen>(fd));
      } else {
        posix_spawn_file_actions_adddup2(&actions, fd, handle);
      }
    }
  }
  std::vector<std::unique_ptr<KeptOpen>> kept;
};

// Starts the program and waits for its end: its wait status, or nothing
// when it could not be started.
std::optional<int> spawn_and_wait(const std::string& host, ChildSpawn& spawn,
                                  ArgumentList& argv, ArgumentList& envp,
                                  console::Console& console) {
  InterruptsIgnored interrupts;
  pid_t pid = 0;
  if (posix_spawn(&pid, host.c_str(), &spawn.actions, &spawn.attributes,
                  argv.pointers(), envp.pointers()) != 0)
    return std::nullopt;
  // A signal that ends this program ends the child first.
  console.child_running(pid);
  const int status = wait_for(pid, console);
  console.child_running(0);
  return status;
}

}  // namespace

Status Dos::exec(const char* path, const ExecBlock& block) {
  files_->settle();  // the child may change any folder, or the same disk
  const Result<std::string> host = host_executable(*files_, path);
  if (!host) return Status{host.error};
  const std::optional<Tail> tail = tail_of(block.tail);
  if (!tail) return Status{Error::InvalidData};
  const uint16_t env_segment =
      block.environment != 0 ? block.environment : environment_segment();
  const std::optional<std::string> env_block =
      environment_hex(memory_at(env_segment), env_segment);
  if (!env_block) return Status{Error::BadEnvironment};

  ArgumentList argv = child_arguments(host.value, *tail);
  const int console_fd = console_.shared_fd();
  ArgumentList envp = child_environment(*tail, block, *env_block,
                                        files_->export_state(), console_fd);
  std::array<int, 3> standard{};
  for (uint16_t handle = 0; handle < 3; ++handle) {
    const OpenFile* file = file_of(handle);
    standard[handle] = file != nullptr ? file->host_descriptor() : -1;
  }
  ChildSpawn spawn(console_fd, standard);
  for (int fd : files_->shared_descriptors())
    spawn.kept.push_back(std::make_unique<KeptOpen>(fd));

  console_.flush();
  console_.suspend();
  const std::optional<int> ended =
      spawn_and_wait(host.value, spawn, argv, envp, console_);
  console_.resume();
  files_->reload_drives();
  if (!ended) return Status{Error::BadFormat};
  return_code_ = return_code_of(*ended);
  return Status{};
}

uint16_t Dos::return_code() { return return_code_; }

}  // namespace dos
