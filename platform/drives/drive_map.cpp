// The drive map: which host folder or disk image each letter is, the
// current drive and directories, from the settings or handed on from a
// parent.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <optional>
#include <utility>

#include "platform/drives/fat/image_drive.h"
#include "platform/drives/file_system_impl.h"
#include "platform/drives/host/host_drive.h"
#include "platform/settings.h"

namespace dos {
namespace {

constexpr char kStateVersion[] = "V1";

std::string real_path(const std::string& path) {
  if (path.empty()) return path;
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string out(real);
  std::free(real);
  return out;
}

// The host names that lead from a folder down to one inside it; empty
// when `inner` is not inside (or at) `outer`.
std::optional<std::vector<std::string>> names_below(const std::string& outer,
                                                    const std::string& inner) {
  if (outer.empty() || inner.empty()) return std::nullopt;
  if (inner == outer) return std::vector<std::string>{};
  const std::string prefix = outer == "/" ? outer : outer + "/";
  if (inner.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  std::vector<std::string> names;
  std::string_view rest = std::string_view(inner).substr(prefix.size());
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    if (slash != 0) names.emplace_back(rest.substr(0, slash));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return names;
}

// The state text travels in an environment variable: everything but
// letters, digits and "/._-~" is written as %XX.
std::string escape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x80 && std::isalnum(u)) || c == '/' || c == '.' || c == '_' ||
        c == '-' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

std::optional<std::string> unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const std::string hex(text.substr(i + 1, 2));
    char* end = nullptr;
    const long v = std::strtol(hex.c_str(), &end, 16);
    if (end != hex.c_str() + 2) return std::nullopt;
    out += static_cast<char>(v);
    i += 2;
  }
  return out;
}

// The image file or device a setting names, by device and inode.
std::optional<std::pair<dev_t, ino_t>> image_identity(const std::string& path) {
  struct stat st {};
  if (!platform::names_disk_image(path) || ::stat(path.c_str(), &st) != 0)
    return std::nullopt;
  return std::pair{st.st_dev, st.st_ino};
}

// The earlier letter whose setting names the same image as this one's.
std::optional<char> same_image_before(const platform::Settings& s,
                                      uint8_t letter) {
  const auto id = image_identity(*s.drives[letter]);
  for (uint8_t other = 0; id && other < letter; ++other)
    if (s.drives[other] && image_identity(*s.drives[other]) == id)
      return static_cast<char>('A' + other);
  return std::nullopt;
}

std::string named(const std::string& name, const std::string& value) {
  return name + "=" + value + ": ";
}

// A drive's trouble said of its setting: "is not a DOS disk" names the
// value as "not a DOS disk".
std::string_view as_said_of_setting(std::string_view trouble) {
  if (trouble.starts_with("is ")) trouble.remove_prefix(3);
  return trouble;
}

std::vector<std::string_view> split(std::string_view text, char by) {
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t at = text.find(by);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

}  // namespace

std::string dos_path_text(const DosPath& path) {
  std::string text;
  for (const Name11& name : path) {
    if (!text.empty()) text += '\\';
    text += display_name(name);
  }
  return text;
}

// Only a diskette, or a fixed drive the user mapped, keeps disk records: a
// default drive is a folder of the user's (the home folder) and gets none.
void FileSystem::Impl::map(uint8_t letter, std::string root, bool diskette,
                           bool mapped, int image_fd, uint32_t partition) {
  Slot& slot = drives[letter];
  slot.root = std::move(root);
  slot.diskette = diskette;
  slot.mapped = mapped && !diskette;
  slot.cwd.clear();
  if (platform::names_disk_image(slot.root))
    slot.drive =
        std::make_unique<ImageDrive>(slot.root, diskette, image_fd, partition);
  else
    // A folder a setting names is the user's: a mistyped name must not
    // become a new folder that copies land in.
    slot.drive = std::make_unique<HostDrive>(slot.root, diskette,
                                             diskette || mapped, !mapped);
}

void FileSystem::Impl::map_defaults(const platform::Settings& settings) {
  const std::string start = real_path(settings.start_dir);
  const std::string home = real_path(settings.home);
  if (!settings.data_dir.empty()) {
    map(0, settings.data_dir + "/drive-a", true);
    map(1, settings.data_dir + "/drive-b", true);
  }
  if (!start.empty() && names_below(home, start))
    map(kDriveC, home, false);
  else if (!start.empty())
    map(kDriveC, start, false);
  else if (!home.empty())
    map(kDriveC, home, false);
  if (!settings.tools_dir.empty()) map(kDriveZ, settings.tools_dir, false);
  for (uint8_t i = 0; i < kLetters; ++i) {
    const auto& folder = settings.drives[i];
    if (!folder) continue;
    if (folder->empty()) {
      drives[i] = Slot{};  // an empty setting takes the drive away
      continue;
    }
    std::string root = *folder;
    if (root[0] != '/' && !settings.start_dir.empty())
      root = settings.start_dir + "/" + root;
    map(i, root, i < 2, true, -1, settings.partitions[i].value_or(0));
  }
  take_start_folder(start);
}

// Every drive whose folder holds the start folder has it as its current
// directory; the current drive is C: when it is one of them, else the
// first of them.
void FileSystem::Impl::take_start_folder(const std::string& start) {
  std::optional<uint8_t> holder;
  for (uint8_t i = 0; i < kLetters; ++i) {
    Slot& slot = drives[i];
    if (!slot.drive) continue;
    const auto names = names_below(real_path(slot.root), start);
    if (!names) continue;
    if (!holder || i == kDriveC) holder = i;
    auto* host = dynamic_cast<HostDrive*>(slot.drive.get());
    if (host == nullptr) continue;  // an image holds no host folder
    if (auto path = host->dos_path_of(*names);
        path && dos_path_text(*path).size() <= size_t(kMaxPath))
      slot.cwd = *path;
  }
  if (holder) {
    current = *holder;
    return;
  }
  current = kDriveC;
  for (uint8_t i = 0; i < kLetters && !drives[kDriveC].drive; ++i)
    if (drives[i].drive) {
      current = i;
      break;
    }
}

// A decimal number in (low, INT_MAX), or -1.
int number_in(std::string_view digits, long low) {
  const std::string text(digits);
  char* end = nullptr;
  const long n = std::strtol(text.c_str(), &end, 10);
  return !text.empty() && std::isdigit(static_cast<unsigned char>(text[0])) &&
                 *end == '\0' && n > low && n < INT_MAX
             ? static_cast<int>(n)
             : -1;
}

// What an image drive's field passes on after its directory: the
// descriptor its lock is on, and "p" and the partition it is.
struct ImageFields {
  int fd = -1;
  uint32_t partition = 0;
};
ImageFields image_fields(const std::vector<std::string_view>& parts) {
  ImageFields out;
  for (size_t i = 3; i < parts.size(); ++i) {
    if (!parts[i].empty() && parts[i][0] == 'p')
      out.partition =
          static_cast<uint32_t>(std::max(0, number_in(parts[i].substr(1), 0)));
    else
      out.fd = number_in(parts[i], 2);
  }
  return out;
}

// "V1;C;A=d,<root>,<cwd>[,<fd>][,p<n>];..." with roots and directories
// escaped; the kind is d (diskette), m (fixed, mapped by a setting) or f
// (fixed); an image drive open in the parent adds the descriptor its lock
// is on, one of a partition other than the default its number.
bool FileSystem::Impl::import_state(std::string_view text) {
  const auto fields = split(text, ';');
  if (fields.size() < 2 || fields[0] != kStateVersion || fields[1].size() != 1)
    return false;
  std::array<Slot, kLetters> saved;
  std::swap(saved, drives);
  auto fail = [&] {
    std::swap(saved, drives);
    return false;
  };
  for (size_t f = 2; f < fields.size(); ++f) {
    if (fields[f].empty()) continue;
    const auto parts = split(fields[f], ',');
    if (parts.size() < 3 || parts.size() > 5 || parts[0].size() != 3 ||
        parts[0][1] != '=')
      return fail();
    const int letter = parts[0][0] - 'A';
    const char kind = parts[0][2];
    const auto root = unescape(parts[1]);
    const auto cwd = unescape(parts[2]);
    if (letter < 0 || letter >= kLetters ||
        std::string_view("dfm").find(kind) == std::string_view::npos || !root ||
        root->empty() || !cwd)
      return fail();
    const ImageFields image = image_fields(parts);
    map(uint8_t(letter), *root, kind == 'd', kind == 'm', image.fd,
        image.partition);
    for (std::string_view name : split(*cwd, '\\')) {
      if (name.empty()) continue;
      auto parsed = parse_name(name, false);
      if (!parsed) return fail();
      drives[size_t(letter)].cwd.push_back(*parsed);
    }
  }
  const int cur = fields[1][0] - 'A';
  if (cur < 0 || cur >= kLetters || !drives[size_t(cur)].drive) return fail();
  current = uint8_t(cur);
  return true;
}

FileSystem::FileSystem(const platform::Settings& settings)
    : impl_(std::make_unique<Impl>()) {
  if (!settings.inherited.state ||
      !impl_->import_state(*settings.inherited.state))
    impl_->map_defaults(settings);
}

FileSystem::~FileSystem() = default;

// A drive a setting maps, mounted: one image under two letters is held by
// the first, and the other is not ready while it does; a device the
// system has mounted is refused as the tools refuse it; a partition the
// disk lacks is named by its own setting.
std::optional<std::string> FileSystem::Impl::start_up_problem(
    const platform::Settings& s, uint8_t letter) {
  const auto& value = s.drives[letter];
  if (!value || value->empty() || !drive(letter)) return std::nullopt;
  const char name = static_cast<char>('A' + letter);
  const std::string setting =
      named(std::string("VOSKARI_DRIVE_") + name, *value);
  if (const auto first = same_image_before(s, letter))
    return setting + "the same image as drive " + *first + ":; only one of " +
           *first + ": and " + name + ": can use it at a time";
  const auto& partition = s.partitions[letter];
  if (partition == platform::kNoPartition) return std::nullopt;  // named
  Drive& d = *drive(letter);
  const auto why = d.start_up_problem();
  if (!why) return std::nullopt;
  const std::string not_ready =
      std::string("; drive ") + name + ": is not ready";
  if (d.ready().error == Error::SharingViolation)
    return setting + "Drive " + name + ": " + *why + "; nothing was changed";
  if (d.held_elsewhere()) return setting + "the image " + *why + not_ready;
  if (partition)
    return named(std::string("VOSKARI_PARTITION_") + name,
                 std::to_string(*partition)) +
           *value + " " + *why + not_ready;
  return setting + std::string(as_said_of_setting(*why)) + not_ready;
}

// A child's parent has mounted the drives and said all this already.
std::vector<std::string> FileSystem::start_up_problems(
    const platform::Settings& settings) {
  std::vector<std::string> problems;
  if (settings.inherited.state) return problems;
  for (uint8_t letter = 0; letter < kLetters; ++letter)
    if (auto problem = impl_->start_up_problem(settings, letter))
      problems.push_back(std::move(*problem));
  return problems;
}

std::string FileSystem::export_state() const {
  std::string text =
      std::string(kStateVersion) + ";" + char('A' + impl_->current);
  for (uint8_t i = 0; i < kLetters; ++i) {
    const Impl::Slot& slot = impl_->drives[i];
    if (!slot.drive) continue;
    text += ';';
    text += char('A' + i);
    text += slot.diskette ? "=d," : slot.mapped ? "=m," : "=f,";
    text += escape(slot.root) + "," + escape(dos_path_text(slot.cwd));
    const auto* image = dynamic_cast<const ImageDrive*>(slot.drive.get());
    if (image != nullptr && image->descriptor() >= 0)
      text += "," + std::to_string(image->descriptor());
    if (image != nullptr && image->partition() != 0)
      text += ",p" + std::to_string(image->partition());
  }
  return text;
}

std::vector<int> FileSystem::shared_descriptors() const {
  std::vector<int> fds;
  for (const Impl::Slot& slot : impl_->drives)
    if (const auto* image = dynamic_cast<const ImageDrive*>(slot.drive.get());
        image != nullptr && image->descriptor() >= 0)
      fds.push_back(image->descriptor());
  return fds;
}

void FileSystem::reload_drives() {
  for (Impl::Slot& slot : impl_->drives)
    if (slot.drive) slot.drive->reload();
}

uint8_t FileSystem::current_drive() const { return impl_->current; }

void FileSystem::begin_step() {
  if (impl_->step_depth++ > 0) return;
  for (Impl::Slot& slot : impl_->drives)
    if (slot.drive) slot.drive->begin_step();
}

void FileSystem::end_step() {
  if (impl_->step_depth > 0 && --impl_->step_depth > 0) return;
  for (Impl::Slot& slot : impl_->drives)
    if (slot.drive) slot.drive->end_step();
}

Status FileSystem::ready(uint8_t drive) {
  Drive* d = impl_->drive(drive);
  return d ? d->ready() : Status{};
}

void FileSystem::retry(uint8_t drive) {
  if (Drive* d = impl_->drive(drive)) d->reload();
}

void FileSystem::settle() {
  impl_->step_depth = 0;
  for (Impl::Slot& slot : impl_->drives) {
    if (!slot.drive) continue;
    slot.drive->end_step();
    // By the key wait the command has said what it did; a sync the disk
    // refuses is not told again here.
    static_cast<void>(slot.drive->sync());
  }
}

uint8_t FileSystem::select_drive(uint8_t drive) {
  if (drive_exists(drive)) impl_->current = drive;
  return kLetters;
}

bool FileSystem::drive_exists(uint8_t drive) const {
  return impl_->drive(drive) != nullptr;
}

bool FileSystem::is_diskette(uint8_t drive) const {
  return drive_exists(drive) && impl_->drives[drive].diskette;
}

Drive* FileSystem::drive(uint8_t drive) { return impl_->drive(drive); }

}  // namespace dos
