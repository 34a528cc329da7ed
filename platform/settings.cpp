// Reading the platform's settings from the process environment.
#include "platform/settings.h"

#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "platform/dos/hdr/psp.h"
#include "platform/words.h"

#ifndef VOSKARI_TOOLS_SUBDIR
// A string literal, because tools_folder joins it to its neighbours at compile time; a build that
// defines its own must keep the quotes.
#define VOSKARI_TOOLS_SUBDIR "z"
#endif

namespace platform {
namespace {

// Sizes after decoding; the hex text in the variable is twice as long.
constexpr size_t kTailBytes = dos::psp::kTailBytes;
constexpr size_t kFcbBytes = 2 * dos::psp::kFcbBytes;
// The messages in check_values spell out this limit and the next as digits, so a change here needs
// one there.
constexpr long kMaxEscDelayMs = 10000;
// 31 December 2107 23:59:59 UTC, the last second a DOS time can hold.
constexpr long kLastEpochSecond = 4354819199;
constexpr char kSourceDateEpoch[] = "SOURCE_DATE_EPOCH";

// Set but empty gives an empty string, not nullopt, so a caller can tell it from unset. The value
// is copied, since a later change of the environment may overwrite what getenv points to.
std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// A variable that names something: set but empty counts as unset.
std::optional<std::string> nonempty_variable(const char* name) {
  auto value = variable(name);
  if (value && value->empty()) return std::nullopt;
  return value;
}

// stat follows symbolic links, so a link to a folder counts; a path that cannot be examined, for
// whatever reason, counts as no folder.
bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The file test comes first because X_OK also succeeds on a folder that may be searched.
bool is_executable_file(const std::string& path) {
  return is_file(path) && ::access(path.c_str(), X_OK) == 0;
}

// "/a/b" gives "/a", "/a" gives "/" and a bare "a" gives ".", so the result can be passed to stat
// as it is.
std::string parent_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two hex digits a byte; anything malformed is no value at all.
std::optional<std::string> from_hex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = hex_digit(text[i]);
    const int low = hex_digit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // "4f" gives 4 * 16 + 15 = 79. Empty text skips the loop and yields an empty string, which is
    // a value.
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  return bytes;
}

// A hex variable that must decode to exactly `size` bytes (0: any size).
std::optional<std::string> hex_variable(const char* name, size_t size) {
  const auto text = variable(name);
  if (!text) return std::nullopt;
  auto bytes = from_hex(*text);
  // A wrong length ends like bad hex: the caller sees the variable as unset.
  if (bytes && size != 0 && bytes->size() != size) return std::nullopt;
  return bytes;
}

// A decimal number in [0, limit]; no sign, no blanks, nothing else.
std::optional<long> number_variable(const char* name, long limit) {
  const auto text = variable(name);
  // Ten digits are enough for the largest limit, 4354819199, and keep the sum below 10^10, so a
  // 64-bit long cannot overflow before the limit is tested. Leading zeros count towards the ten.
  if (!text || text->empty() || text->size() > 10) return std::nullopt;
  long value = 0;
  for (const char c : *text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > limit) return std::nullopt;
  return value;
}

// HOME wins over the password database, so a user can redirect it; the entry belongs to the C
// library and is copied on return.
std::string home_folder() {
  if (auto home = nonempty_variable("HOME")) return *home;
  if (const passwd* entry = ::getpwuid(::getuid())) {
    if (entry->pw_dir != nullptr) return entry->pw_dir;
  }
  return "/";
}

std::string working_folder() {
  char buffer[PATH_MAX] = {};
  // Fails when the folder has been removed or its path does not fit the buffer.
  if (::getcwd(buffer, sizeof buffer) == nullptr) return "/";
  return buffer;
}

std::string data_folder(const std::string& home) {
  const auto xdg = nonempty_variable("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored, as the XDG convention asks. front() needs the non-empty
  // value that nonempty_variable ensures.
  if (xdg && xdg->front() == '/') return *xdg + "/voskari";
  return home + "/.local/share/voskari";
}

// The running executable, from the kernel when it can tell, else argv[0].
std::string executable_path(const char* argv0) {
  char buffer[PATH_MAX] = {};
  // readlink writes no terminating zero, so the string is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n > 0) return std::string(buffer, static_cast<size_t>(n));
  // A bare name found through PATH usually does not resolve here; it is then returned unchanged
  // and parent_of makes it ".".
  if (argv0 != nullptr && ::realpath(argv0, buffer) != nullptr) return buffer;
  return argv0 != nullptr ? argv0 : ".";
}

// A tool lives beside command.com; a menu program in the build tree has
// the tools in a sibling folder, an installed one under lib/voskari.
std::string tools_folder(const char* argv0) {
  const std::string exe_dir = parent_of(executable_path(argv0));
  // The order decides: with "z" as the subfolder, /usr/bin/menu tries /usr/bin/command.com, then
  // the folder /usr/z, and settles for /usr/lib/voskari/z without checking that it exists.
  if (is_file(exe_dir + "/command.com")) return exe_dir;
  const std::string up = parent_of(exe_dir);
  const std::string build_tree = up + "/" VOSKARI_TOOLS_SUBDIR;
  if (is_directory(build_tree)) return build_tree;
  return up + "/lib/voskari/" VOSKARI_TOOLS_SUBDIR;
}

// A drive is a folder, or an image: a file, a device, or a name ending in
// .img or .ima that FORMAT will create, in a folder that exists.
std::optional<std::string> drive_problem(const std::string& path) {
  // Whatever exists passes, of any kind. Past this line names_disk_image therefore judges by the
  // ending of the name.
  if (exists(path)) return std::nullopt;
  if (!names_disk_image(path)) return "no such folder, disk image or device";
  if (!is_directory(parent_of(path)))
    return "the folder " + parent_of(path) +
           " does not exist, so FORMAT cannot make the image";
  return std::nullopt;
}

std::string named(const std::string& name, const std::string& value) {
  return name + "=" + value + ": ";
}

std::optional<std::string> printer_problem(const std::string& printer) {
  // front() needs a non-empty string; from_environment reads the printer with nonempty_variable.
  if (printer.front() == '|') {
    const std::vector<std::string> words = command_words(printer.substr(1));
    if (words.empty()) return "no command after |";
    // The first word alone is looked up; the arguments are left to the command.
    if (!can_run(words.front())) return "command not found: " + words.front();
    return std::nullopt;
  }
  if (is_directory(printer)) return "a folder, not a file";
  // The file itself may be absent, as long as there is a folder to hold it.
  if (!is_directory(parent_of(printer))) return "its folder does not exist";
  return std::nullopt;
}

// A partition setting that cannot be used: no number, or no image to take
// it from (the drive map names a partition the disk does not hold).
std::optional<std::string> partition_problem(const Settings& s, size_t letter) {
  const std::string drive =
      std::string("drive ") + static_cast<char>('A' + letter) + ": ";
  // Tested before the drive, so a bad number is reported as such even when the letter has no
  // image.
  if (s.partitions[letter] == kNoPartition)
    return "not a partition number (1-4 primary, 5 to " +
           std::to_string(kMostPartitions) + " logical drives); " + drive +
           "is not ready";
  const auto& path = s.drives[letter];
  if (!path || !names_disk_image(*path))
    return drive + "is not a disk image; the setting is ignored";
  return std::nullopt;
}

void check_partitions(Settings& s) {
  std::string partition = "VOSKARI_PARTITION_A";
  for (size_t letter = 0; letter < s.partitions.size(); ++letter) {
    // Only the last character changes: letter 2 turns the name into VOSKARI_PARTITION_C.
    partition.back() = static_cast<char>('A' + letter);
    if (!s.partitions[letter]) continue;
    // The message quotes the variable's text again, because the stored number no longer shows what
    // a bad value looked like.
    if (auto problem = partition_problem(s, letter))
      s.problems.push_back(
          named(partition, variable(partition.c_str()).value_or("")) +
          *problem);
  }
}

// Adds messages and changes no setting, so it must run after all the values it compares are read.
// A variable with text but no parsed value is a problem; an empty one is treated as unset.
void check_values(Settings& s) {
  std::string name = "VOSKARI_DRIVE_A";
  for (size_t letter = 0; letter < s.drives.size(); ++letter) {
    name.back() = static_cast<char>('A' + letter);
    const auto& drive = s.drives[letter];
    if (const auto problem = drive ? drive_problem(*drive) : std::nullopt) {
      s.problems.push_back(named(name, *drive) + *problem + "; drive " +
                           name.back() + ": is not ready");
    }
  }
  check_partitions(s);
  if (s.printer) {
    if (auto problem = printer_problem(*s.printer)) {
      s.problems.push_back(named("VOSKARI_PRINTER", *s.printer) + *problem +
                           "; print jobs will be kept in the data folder");
    }
  }
  const auto pages = nonempty_variable("VOSKARI_EMS_PAGES");
  if (pages && !s.ems_pages) {
    s.problems.push_back(named("VOSKARI_EMS_PAGES", *pages) +
                         "not a number from 0 to 65535; no expanded memory");
  }
  const auto delay = nonempty_variable("VOSKARI_ESC_DELAY");
  // Parsed a second time because esc_delay_ms holds its default of 200 after a bad value and
  // cannot show the failure, unlike the optional settings.
  if (delay && !number_variable("VOSKARI_ESC_DELAY", kMaxEscDelayMs)) {
    s.problems.push_back(named("VOSKARI_ESC_DELAY", *delay) +
                         "not a number of milliseconds from 0 to 10000; Esc "
                         "waits 200 ms");
  }
  const auto epoch = nonempty_variable(kSourceDateEpoch);
  if (epoch && !s.source_date_epoch) {
    s.problems.push_back(named(kSourceDateEpoch, *epoch) +
                         "not a number of seconds from 0 to 4354819199; "
                         "times come from the clock");
  }
}

void read_partitions(Settings& s) {
  std::string partition = "VOSKARI_PARTITION_A";
  for (size_t letter = 0; letter < s.partitions.size(); ++letter) {
    partition.back() = static_cast<char>('A' + letter);
    // Three outcomes: unset or empty leaves nullopt, 1 to 255 is stored, and anything else, such
    // as 0, 256 or "x", becomes kNoPartition so that check_partitions can report it.
    if (!nonempty_variable(partition.c_str())) continue;
    const auto number = number_variable(partition.c_str(), kMostPartitions);
    s.partitions[letter] =
        number && *number > 0 ? static_cast<uint32_t>(*number) : kNoPartition;
  }
}

// Starts at 1 to skip the program's name. Quoting is lost: the arguments "a b" and "c" become "a b
// c".
std::string joined_arguments(int argc, char** argv) {
  std::string joined;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) joined += ' ';
    joined += argv[i];
  }
  return joined;
}

}  // namespace

// Bad values do not stop the reading: each leaves its default, nullopt or kNoPartition. The home
// folder must precede data_folder, which builds on it, and check_values comes last.
Settings Settings::from_environment(int argc, char** argv) {
  Settings s;
  std::string name = "VOSKARI_DRIVE_A";
  for (size_t letter = 0; letter < s.drives.size(); ++letter) {
    name.back() = static_cast<char>('A' + letter);
    s.drives[letter] = nonempty_variable(name.c_str());
  }
  read_partitions(s);
  s.printer = nonempty_variable("VOSKARI_PRINTER");
  // Zero is a valid count and sets ems_pages, which differs from leaving it unset.
  if (auto pages = number_variable("VOSKARI_EMS_PAGES", 0xFFFF)) {
    s.ems_pages = static_cast<uint16_t>(*pages);
  }
  if (auto delay = number_variable("VOSKARI_ESC_DELAY", kMaxEscDelayMs))
    s.esc_delay_ms = static_cast<uint32_t>(*delay);
  if (auto epoch = number_variable(kSourceDateEpoch, kLastEpochSecond))
    s.source_date_epoch = *epoch;
  // Read with variable, so an empty value replaces the default instead of being ignored.
  if (auto path = variable("VOSKARI_PATH")) s.dos_path = *path;
  if (auto comspec = variable("VOSKARI_COMSPEC")) s.comspec = *comspec;

  s.home = home_folder();
  s.start_dir = working_folder();
  s.data_dir = data_folder(s.home);
  s.tools_dir = tools_folder(argc > 0 ? argv[0] : nullptr);

  s.keys = variable("VOSKARI_KEYS");
  s.screen_dump = nonempty_variable("VOSKARI_SCREEN_DUMP");
  // A key script counts even when empty, since has_value looks at presence, not at content.
  s.keys_typed = s.keys.has_value() || ::isatty(STDIN_FILENO) != 0;

  // The limit keeps the cast to int in range.
  if (auto fd = number_variable(handover::kConsoleFd, INT_MAX)) {
    s.inherited.console_fd = static_cast<int>(*fd);
  }
  s.inherited.state = variable(handover::kState);
  s.inherited.tail = hex_variable(handover::kTail, kTailBytes);
  s.inherited.fcbs = hex_variable(handover::kFcbs, kFcbBytes);
  s.inherited.environment = hex_variable(handover::kDosEnvironment, 0);

  s.arguments = joined_arguments(argc, argv);
  check_values(s);
  return s;
}

std::vector<std::string> command_words(const std::string& line) {
  return split_on_blanks(line);
}

bool names_disk_image(const std::string& path) {
  struct stat st {};
  // For something that exists its kind decides and its name does not: a folder called a.img is no
  // image.
  if (::stat(path.c_str(), &st) == 0)
    return S_ISREG(st.st_mode) || S_ISBLK(st.st_mode);
  // errno still comes from the stat above. Only a missing path may be an image to be made; the
  // length test keeps the subtraction below from wrapping.
  if (errno != ENOENT || path.size() < 4) return false;
  std::string suffix = path.substr(path.size() - 4);
  for (char& c : suffix)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return suffix == ".IMG" || suffix == ".IMA";
}

bool can_run(const std::string& program) {
  if (program.empty()) return false;
  // A name with a slash is taken as a path and PATH is not searched, as in a shell.
  if (program.find('/') != std::string::npos)
    return is_executable_file(program);
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr ? path : "/bin:/usr/bin";
  size_t start = 0;
  // "<=" lets an empty last entry count. With "/bin:" the first pass ends at 4, start becomes 5,
  // equal to the size, and the second pass tries "."; then start is 6 and the loop ends.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir =
        end > start ? dirs.substr(start, end - start) : std::string(".");
    if (is_executable_file(dir + "/" + program)) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace platform
