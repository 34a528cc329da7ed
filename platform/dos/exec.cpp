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
#include "platform/dos/dos.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/file_system.h"
#include "platform/dos/hdr/dos_codes.h"
#include "platform/dos/hdr/fcb.h"
#include "platform/dos/hdr/psp.h"
#include "platform/dos/open_file.h"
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
  if (WIFEXITED(wait_status))
    return static_cast<uint16_t>(WEXITSTATUS(wait_status) & 0xFF);
  return 0x100;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 0;
  }
  return status;
}

bool is_host_executable(const std::string& host) {
  struct stat st {};
  return stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         access(host.c_str(), X_OK) == 0;
}

}  // namespace

Status Dos::exec(const char* path, const ExecBlock& block) {
  // A program is named, never matched.
  if (std::strpbrk(path, "*?") != nullptr) return Status{Error::FileNotFound};
  Result<std::string> host = files_->host_path(path);
  if (!host) return Status{host.error};
  struct stat st {};
  if (stat(host.value.c_str(), &st) != 0) return Status{Error::FileNotFound};
  if (!is_host_executable(host.value)) return Status{Error::BadFormat};

  const std::optional<Tail> tail = tail_of(block.tail);
  if (!tail) return Status{Error::InvalidData};
  const uint16_t env_segment =
      block.environment != 0 ? block.environment : environment_segment();
  const std::optional<std::string> env_block =
      environment_hex(memory_at(env_segment), env_segment);
  if (!env_block) return Status{Error::BadEnvironment};

  ArgumentList argv;
  argv.add(host.value);
  for (std::string& word : tail_words(*tail)) argv.add(std::move(word));

  const int console_fd = console_.shared_fd();
  ArgumentList envp;
  for (char** entry = environ; *entry != nullptr; ++entry)
    if (!is_child_setting(*entry)) envp.add(*entry);
  namespace handover = platform::handover;
  envp.add(setting(handover::kTail, hex(tail->data(), tail->size())));
  envp.add(setting(handover::kFcbs,
                   fcb_prefix(block.fcb1) + fcb_prefix(block.fcb2)));
  envp.add(setting(handover::kDosEnvironment, *env_block));
  envp.add(setting(handover::kState, files_->export_state()));
  if (console_fd >= 0)
    envp.add(setting(handover::kConsoleFd, std::to_string(console_fd)));

  // Handles 0 to 2 as they stand; the console device leaves the child the
  // host stream it started with.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::vector<std::unique_ptr<KeptOpen>> kept;
  kept.push_back(std::make_unique<KeptOpen>(console_fd));
  for (uint16_t handle = 0; handle < 3; ++handle) {
    const OpenFile* file = file_of(handle);
    const int fd = file != nullptr ? file->host_descriptor() : -1;
    if (fd < 0) continue;
    if (fd == handle) {
      kept.push_back(std::make_unique<KeptOpen>(fd));
    } else {
      posix_spawn_file_actions_adddup2(&actions, fd, handle);
    }
  }

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  // What the machine ignores for itself is the child's own to decide.
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  sigset_t unblocked;
  sigemptyset(&unblocked);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &unblocked);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  console_.flush();
  console_.suspend();
  Status result;
  {
    InterruptsIgnored interrupts;
    pid_t pid = 0;
    if (posix_spawn(&pid, host.value.c_str(), &actions, &attributes,
                    argv.pointers(), envp.pointers()) == 0) {
      return_code_ = return_code_of(wait_for(pid));
    } else {
      result = Status{Error::BadFormat};
    }
  }
  console_.resume();
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return result;
}

uint16_t Dos::return_code() { return return_code_; }

}  // namespace dos
