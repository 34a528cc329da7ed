// The drive map, current directories and paths; searches keep their whole
// state in the caller's search record. What a drive does with a path is
// the Drive's (today always a host folder).
#include "platform/dos/file_system.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dos/drive.h"
#include "platform/dos/host_drive.h"
#include "platform/settings.h"

namespace dos {
namespace {

using FileResult = Result<std::shared_ptr<OpenFile>>;

// Drives are indexes here, A: = 0 to Z: = 25, so C: is 2. Drive numbers in DOS calls and in search
// records count from 1 instead.
constexpr uint8_t kLetters = 26;
constexpr uint8_t kDriveC = 2;
constexpr uint8_t kDriveZ = 25;
// import_state refuses text whose first field differs from this, so a change to the state's format
// needs a new value here.
constexpr char kStateVersion[] = "V1";

// Lowest byte first: 0x12345678 is stored as 78 56 34 12.
void put32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t get32(const uint8_t* at) {
  uint32_t v = 0;
  // The widening comes before the shift, since a byte promoted to int and shifted by 24 could
  // reach the sign bit.
  for (int i = 0; i < 4; ++i) v |= uint32_t(at[i]) << (8 * i);
  return v;
}

void put16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

// The text has no drive letter and no leading separator, so the root gives an empty string and SUB
// inside WORK gives WORK\SUB.
std::string dos_path_text(const DosPath& path) {
  std::string text;
  for (const Name11& name : path) {
    if (!text.empty()) text += '\\';
    text += display_name(name);
  }
  return text;
}

// Resolves symbolic links and dots so that two host paths can be compared as text. A path the host
// can't resolve comes back unchanged.
std::string real_path(const std::string& path) {
  if (path.empty()) return path;
  // With a null buffer realpath allocates the result itself, so it must be released with free.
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
  // An empty list means the same folder, while nullopt means not inside. Callers test the
  // optional, so the two must stay apart.
  if (inner == outer) return std::vector<std::string>{};
  // The closing slash keeps /home/u from counting as the parent of /home/user. The host root
  // already ends in one.
  const std::string prefix = outer == "/" ? outer : outer + "/";
  if (inner.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  std::vector<std::string> names;
  std::string_view rest = std::string_view(inner).substr(prefix.size());
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    // A doubled slash yields an empty piece, which is skipped: /x to /x/a//b gives a, b.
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
    // isalnum needs an unsigned value, and the limit of 0x80 keeps the locale from letting other
    // bytes through. The state's own separators ; , and = are all escaped, as is the % itself, so
    // import_state can split first and unescape afterwards.
    if ((u < 0x80 && std::isalnum(u)) || c == '/' || c == '.' || c == '_' ||
        c == '-' || c == '~') {
      out += c;
    } else {
      out += '%';
      // High half first, so a backslash (0x5C) becomes %5C.
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

// Undoes escape; a % without two hex digits after it makes the whole text invalid.
std::optional<std::string> unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must lie inside the text: %41 has size 3, so with i at 0 the last index needed
    // is 2 and it passes, while %4 is refused.
    if (i + 2 >= text.size()) return std::nullopt;
    const std::string hex(text.substr(i + 1, 2));
    char* end = nullptr;
    const long v = std::strtol(hex.c_str(), &end, 16);
    // strtol stops at the first character that is no hex digit, so an end short of two characters
    // means a bad escape.
    if (end != hex.c_str() + 2) return std::nullopt;
    out += static_cast<char>(v);
    i += 2;
  }
  return out;
}

// Empty pieces are kept, and there is always at least one piece, even for empty text. The pieces
// are views into the text and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char by) {
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t at = text.find(by);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// Blank-padded and cut to the size of a Name11, so a label can be matched and shown like a file
// name.
Name11 label_name(std::string_view label) {
  Name11 name;
  name.fill(' ');
  for (size_t i = 0; i < label.size() && i < name.size(); ++i)
    name[i] = label[i];
  return name;
}

}  // namespace

// Holds the state behind FileSystem: the drive table, the current drive and the folders that
// searches refer to. Path texts go through parse, which splits them, then walk, which applies them
// to a current directory, and resolve joins the two for calls that name one file or folder.
struct FileSystem::Impl {
  struct Slot {
    // Null while the letter is not mapped. The other fields mean nothing then.
    std::unique_ptr<Drive> drive;
    // The host folder as it was given to map; export_state writes it out again.
    std::string root;
    bool diskette = false;
    // Names from the drive's root down; empty is the root itself. Each drive keeps its own.
    DosPath cwd;
  };
  // A DOS path text taken apart: its drive and the names after it.
  struct Parsed {
    uint8_t drive = 0;
    bool absolute = false;
    // Views into the caller's text, valid only as long as that text is. An empty last name marks a
    // trailing separator.
    std::vector<std::string_view> names;
  };
  // A path with its dots and current directory worked in, counted from the root of its drive. An
  // empty path is the root.
  struct Target {
    uint8_t drive = 0;
    DosPath path;
  };

  std::array<Slot, kLetters> drives;
  // An index into drives, not a DOS drive number.
  uint8_t current = kDriveC;
  // Folders searches run in: a search record holds the key, an index here.
  std::vector<std::pair<uint8_t, DosPath>> folders;
  // From a folder's text key to its index in folders, so repeated searches in one folder share one
  // entry.
  std::unordered_map<std::string, uint32_t> folder_keys;

  void map(uint8_t letter, std::string root, bool diskette);
  void map_defaults(const platform::Settings& settings);
  void take_start_folder(const std::string& start);
  bool import_state(std::string_view text);

  Drive* drive(uint8_t letter) const {
    // The range check lets callers pass a letter of any value; null means out of range or not
    // mapped.
    return letter < kLetters ? drives[letter].drive.get() : nullptr;
  }
  // Turns a DOS drive number into an index: 0 is the current drive, 1 is A:, 3 gives 2 for C:. The
  // result may be out of range, which drive() catches.
  uint8_t letter_of(uint8_t number) const {
    return number == 0 ? current : uint8_t(number - 1);
  }
  Result<Parsed> parse(const char* text) const;
  // The count must not exceed the number of names in parsed.
  Result<DosPath> walk(const Parsed& parsed, size_t count) const;
  Result<Target> resolve(const char* text) const;
  uint32_t folder_key(uint8_t letter, const DosPath& folder);
  Status search_step(uint8_t* dta);
};

// Replaces whatever the letter held and puts its current directory back at the root. The letter
// must be below kLetters, as it isn't checked here.
void FileSystem::Impl::map(uint8_t letter, std::string root, bool diskette) {
  Slot& slot = drives[letter];
  slot.root = std::move(root);
  slot.diskette = diskette;
  slot.cwd.clear();
  // Built from slot.root, because the parameter has been moved from by now.
  slot.drive = std::make_unique<HostDrive>(slot.root, diskette);
}

// Later steps override earlier ones: first the built-in choices for A:, B:, C: and Z:, then the
// per-letter settings. The start folder comes last, since it must be compared with the final
// roots.
void FileSystem::Impl::map_defaults(const platform::Settings& settings) {
  const std::string start = real_path(settings.start_dir);
  const std::string home = real_path(settings.home);
  if (!settings.data_dir.empty()) {
    map(0, settings.data_dir + "/drive-a", true);
    map(1, settings.data_dir + "/drive-b", true);
  }
  // When the start folder is the home folder or below it, C: is the whole home folder and
  // take_start_folder moves its current directory down. Otherwise the start folder itself becomes
  // the root of C:.
  if (!start.empty() && names_below(home, start))
    map(kDriveC, home, false);
  else if (!start.empty())
    map(kDriveC, start, false);
  else if (!home.empty())
    map(kDriveC, home, false);
  if (!settings.tools_dir.empty()) map(kDriveZ, settings.tools_dir, false);
  for (uint8_t i = 0; i < kLetters; ++i) {
    const auto& folder = settings.drives[i];
    // No setting for this letter leaves its default in place, unlike an empty one.
    if (!folder) continue;
    if (folder->empty()) {
      drives[i] = Slot{};  // an empty setting takes the drive away
      continue;
    }
    std::string root = *folder;
    // A relative folder counts from the start folder. The empty case has been dealt with above, so
    // the first character exists.
    if (root[0] != '/' && !settings.start_dir.empty())
      root = settings.start_dir + "/" + root;
    // Only A: and B: are mapped as diskettes here.
    map(i, root, i < 2);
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
    // The first match is kept, but C: replaces it when its turn comes.
    if (!holder || i == kDriveC) holder = i;
    // The cast holds because map, the one place that fills a slot's drive, always makes a
    // HostDrive. Another kind of drive would need a check here.
    auto* host = static_cast<HostDrive*>(slot.drive.get());
    // If the host names have no DOS path, or one longer than DOS can report, the drive stays at
    // its root. It still counts as a holder of the start folder.
    if (auto path = host->dos_path_of(*names);
        path && dos_path_text(*path).size() <= size_t(kMaxPath))
      slot.cwd = *path;
  }
  if (holder) {
    current = *holder;
    return;
  }
  // No drive holds the start folder: C: if it is mapped, else the first mapped drive. With no
  // drives at all the current one stays C:.
  current = kDriveC;
  for (uint8_t i = 0; i < kLetters && !drives[kDriveC].drive; ++i)
    if (drives[i].drive) {
      current = i;
      break;
    }
}

// "V1;C;A=d,<root>,<cwd>;..." with roots and directories escaped.
bool FileSystem::Impl::import_state(std::string_view text) {
  // For V1;C;C=f,/home/u,WORK%5CSUB the fields are V1, C and one drive. That drive splits into
  // C=f, its root and its directory, which unescapes to WORK\SUB. Here d marks a diskette and f
  // any other drive.
  const auto fields = split(text, ';');
  if (fields.size() < 2 || fields[0] != kStateVersion || fields[1].size() != 1)
    return false;
  std::array<Slot, kLetters> saved;
  // The table is emptied for the new drives while the old one waits in saved. Any failure swaps it
  // back, and current is set only at the very end, so a refused text changes nothing.
  std::swap(saved, drives);
  auto fail = [&] {
    std::swap(saved, drives);
    return false;
  };
  for (size_t f = 2; f < fields.size(); ++f) {
    if (fields[f].empty()) continue;
    const auto parts = split(fields[f], ',');
    if (parts.size() != 3 || parts[0].size() != 3 || parts[0][1] != '=')
      return fail();
    const int letter = parts[0][0] - 'A';
    const char kind = parts[0][2];
    const auto root = unescape(parts[1]);
    const auto cwd = unescape(parts[2]);
    if (letter < 0 || letter >= kLetters || (kind != 'd' && kind != 'f') ||
        !root || root->empty() || !cwd)
      return fail();
    map(uint8_t(letter), *root, kind == 'd');
    // Split only after unescaping, as the backslashes are escaped in the text. The names are
    // checked for form, not for being there on the host. An empty text yields one empty name,
    // which is skipped and leaves the root.
    for (std::string_view name : split(*cwd, '\\')) {
      if (name.empty()) continue;
      auto parsed = parse_name(name, false);
      if (!parsed) return fail();
      drives[size_t(letter)].cwd.push_back(*parsed);
    }
  }
  const int cur = fields[1][0] - 'A';
  // The current drive must be among those just mapped, so this check can only follow the loop.
  if (cur < 0 || cur >= kLetters || !drives[size_t(cur)].drive) return fail();
  current = uint8_t(cur);
  return true;
}

// Only takes the text apart: the names are not checked, and dots are left for walk. The drive must
// be mapped, though.
Result<FileSystem::Impl::Parsed> FileSystem::Impl::parse(
    const char* text) const {
  if (text == nullptr || text[0] == '\0')
    return Result<Parsed>::fail(Error::FileNotFound);
  // Longer than DOS allows is not found, never cut to fit.
  const size_t length = strnlen(text, size_t(kMaxPath) + 1);
  if (length > size_t(kMaxPath))
    return Result<Parsed>::fail(Error::PathNotFound);
  std::string_view rest(text, length);
  Parsed parsed;
  parsed.drive = current;
  // Without a letter the path is on the current drive.
  if (rest.size() >= 2 && rest[1] == ':') {
    const char letter = rest[0];
    const char up = ascii_upper(letter);
    if (up < 'A' || up > 'Z') return Result<Parsed>::fail(Error::PathNotFound);
    parsed.drive = uint8_t(up - 'A');
    rest.remove_prefix(2);
  }
  if (!drive(parsed.drive)) return Result<Parsed>::fail(Error::PathNotFound);
  // Looked at after the drive is removed, so C:\X is absolute and C:X starts from the current
  // directory of C:.
  parsed.absolute = !rest.empty() && is_separator(rest[0]);
  if (parsed.absolute) rest.remove_prefix(1);
  while (!rest.empty()) {
    size_t end = 0;
    while (end < rest.size() && !is_separator(rest[end])) ++end;
    parsed.names.push_back(rest.substr(0, end));
    if (end == rest.size()) break;
    rest.remove_prefix(end + 1);
    if (rest.empty()) parsed.names.emplace_back();  // a trailing separator
  }
  return Result<Parsed>{std::move(parsed)};
}

// The folder the first `count` names lead to; '..' at the root stays there.
Result<DosPath> FileSystem::Impl::walk(const Parsed& parsed,
                                       size_t count) const {
  // A relative path starts from the current directory of its own drive, which need not be the
  // current drive.
  DosPath path = parsed.absolute ? DosPath{} : drives[parsed.drive].cwd;
  for (size_t i = 0; i < count; ++i) {
    const std::string_view name = parsed.names[i];
    if (name == ".") continue;
    // Dots are worked out on the names alone, without asking the host: from A\B, ..\X leads to
    // A\X.
    if (name == "..") {
      if (!path.empty()) path.pop_back();
      continue;
    }
    auto dos = parse_name(name, false);
    if (!dos) return Result<DosPath>::fail(Error::PathNotFound);
    path.push_back(*dos);
  }
  return Result<DosPath>{std::move(path)};
}

// A path naming a file or folder; a bad last name is not found.
Result<FileSystem::Impl::Target> FileSystem::Impl::resolve(
    const char* text) const {
  auto parsed = parse(text);
  if (!parsed) return Result<Target>::fail(parsed.error);
  Parsed& p = parsed.value;
  if (!p.names.empty() && p.names.back().empty()) p.names.pop_back();
  const size_t n = p.names.size();
  const bool last_is_name =
      n > 0 && p.names[n - 1] != "." && p.names[n - 1] != "..";
  auto folder = walk(p, last_is_name ? n - 1 : n);
  if (!folder) return Result<Target>::fail(folder.error);
  Target target{p.drive, std::move(folder.value)};
  if (last_is_name) {
    auto name = parse_name(p.names[n - 1], false);
    // A bad name further up has already failed in walk as PathNotFound.
    if (!name) return Result<Target>::fail(Error::FileNotFound);
    target.path.push_back(*name);
  }
  return Result<Target>{std::move(target)};
}

// Gives a folder a number small enough for a search record. Entries are never removed, so a number
// stays good for as long as this object lives.
uint32_t FileSystem::Impl::folder_key(uint8_t letter, const DosPath& folder) {
  std::string key(1, char('A' + letter));
  // Each name adds the same number of characters, so two different folders can't run together into
  // one key.
  for (const Name11& n : folder) key.append(n.data(), n.size());
  // The size is taken before the folder is added, so it is the new entry's index. For a known
  // folder emplace changes nothing and returns the old entry.
  auto [it, fresh] = folder_keys.emplace(key, uint32_t(folders.size()));
  if (fresh) folders.emplace_back(letter, folder);
  return it->second;
}

// Finds one entry and writes it to the record, along with the position to go on from. find_first
// and find_next both end here; nothing about a search's progress is kept outside the record.
Status FileSystem::Impl::search_step(uint8_t* dta) {
  const int letter = dta[search_state::kDrive] - 1;
  const uint32_t key = get32(dta + search_state::kFolder);
  // The record lies in the caller's memory and may hold anything by now, and its drive may be
  // gone. The drive is stored from 1, so a zeroed record gives letter -1 and ends the search.
  if (letter < 0 || letter >= kLetters || key >= folders.size() ||
      folders[key].first != letter || !drive(uint8_t(letter)))
    return Status{Error::NoMoreFiles};
  const DosPath& folder = folders[key].second;
  SearchStep step;
  std::memcpy(step.pattern.data(), dta + search_state::kPattern,
              step.pattern.size());
  step.attributes = dta[search_state::kAttribute];
  step.index = get32(dta + search_state::kIndex);
  FoundEntry found;
  Status status;
  if (step.attributes == attr::kVolume) {
    // The volume label: only in the root, only for exactly this attribute.
    const auto label = drive(uint8_t(letter))->volume_label();
    // There is one label at most, so index 0 is the only place it can be found. Setting the index
    // to 1 makes the next step end the search.
    const bool hit = step.index == 0 && folder.empty() && label &&
                     !label.value.empty() &&
                     name_matches(step.pattern, label_name(label.value));
    step.index = 1;
    if (hit) {
      found.attributes = attr::kVolume;
      found.name = label_name(label.value);
      // The date is (1 << 5) | 1 = 33: month 1, day 1 and year 0, which DOS counts from 1980.
      found.time = FileTime{0, (1 << 5) | 1};
    } else {
      status = Status{Error::NoMoreFiles};
    }
  } else {
    status = drive(uint8_t(letter))->find(folder, step, found);
  }
  // Saved before the status is looked at, so the position moves on even when nothing is found.
  put32(dta + search_state::kIndex, step.index);
  if (!status) return status;
  dta[dta::kAttribute] = found.attributes;
  put16(dta + dta::kTime, found.time.time);
  put16(dta + dta::kDate, found.time.date);
  put32(dta + dta::kSize, found.size);
  const std::string name = display_name(found.name);
  // A display name has up to 8 + 1 + 3 = 12 characters. Clearing 13 and copying at most 12 leaves
  // a closing zero and nothing of a longer name found before.
  std::memset(dta + dta::kName, 0, 13);
  std::memcpy(dta + dta::kName, name.data(), std::min<size_t>(name.size(), 12));
  return {};
}

FileSystem::FileSystem(const platform::Settings& settings)
    : impl_(std::make_unique<Impl>()) {
  // A state inherited from the environment wins. If it is missing or import_state refuses it, the
  // defaults start from an untouched Impl.
  if (!settings.inherited.state ||
      !impl_->import_state(*settings.inherited.state))
    impl_->map_defaults(settings);
}

FileSystem::~FileSystem() = default;

uint8_t FileSystem::current_drive() const { return impl_->current; }

// Takes an index, A: = 0. An unmapped drive leaves the current one as it is, and the return value
// is the same either way, so a caller learns the outcome from current_drive.
uint8_t FileSystem::select_drive(uint8_t drive) {
  if (drive_exists(drive)) impl_->current = drive;
  return kLetters;
}

bool FileSystem::drive_exists(uint8_t drive) const {
  return impl_->drive(drive) != nullptr;
}

bool FileSystem::is_diskette(uint8_t drive) const {
  // The test for existence comes first because it also keeps the index inside the array.
  return drive_exists(drive) && impl_->drives[drive].diskette;
}

Drive* FileSystem::drive(uint8_t drive) { return impl_->drive(drive); }

// Takes a DOS drive number, 0 for the current drive. The buffer needs room for kMaxPath characters
// and the closing zero; the root gives an empty string.
Status FileSystem::current_directory(uint8_t drive, char* out64) const {
  const uint8_t letter = impl_->letter_of(drive);
  if (!drive_exists(letter)) return Status{Error::InvalidDrive};
  const std::string text = dos_path_text(impl_->drives[letter].cwd);
  const size_t n = std::min<size_t>(text.size(), size_t(kMaxPath));
  std::memcpy(out64, text.data(), n);
  out64[n] = '\0';
  return {};
}

// Sets the directory of the drive named in the path and doesn't make that drive current. Every
// failure is reported as PathNotFound.
Status FileSystem::change_directory(const char* path) {
  auto target = impl_->resolve(path);
  if (!target) return Status{Error::PathNotFound};
  const auto& [letter, folder] = target.value;
  // The length limit keeps current_directory able to return the whole path.
  if (dos_path_text(folder).size() > size_t(kMaxPath) ||
      !impl_->drive(letter)->is_directory(folder))
    return Status{Error::PathNotFound};
  impl_->drives[letter].cwd = folder;
  return {};
}

FileResult FileSystem::open(const char* path, uint8_t access) {
  auto target = impl_->resolve(path);
  if (!target) return FileResult::fail(target.error);
  return impl_->drive(target.value.drive)->open(target.value.path, access);
}

FileResult FileSystem::create(const char* path, uint8_t attributes) {
  auto target = impl_->resolve(path);
  // Whatever resolve found wrong, even a bad last name, is PathNotFound here, where open passes
  // its error on.
  if (!target) return FileResult::fail(Error::PathNotFound);
  return impl_->drive(target.value.drive)
      ->create(target.value.path, attributes);
}

Status FileSystem::remove(const char* path) {
  auto target = impl_->resolve(path);
  if (!target) return Status{target.error};
  return impl_->drive(target.value.drive)->remove(target.value.path);
}

// The two paths are resolved separately, each on its own drive, and may lie in different folders
// of one drive.
Status FileSystem::rename(const char* old_path, const char* new_path) {
  auto from = impl_->resolve(old_path);
  if (!from) return Status{from.error};
  auto to = impl_->resolve(new_path);
  if (!to) return Status{Error::PathNotFound};
  if (from.value.drive != to.value.drive) return Status{Error::NotSameDevice};
  return impl_->drive(from.value.drive)->rename(from.value.path, to.value.path);
}

Status FileSystem::make_directory(const char* path) {
  auto target = impl_->resolve(path);
  if (!target) return Status{Error::PathNotFound};
  return impl_->drive(target.value.drive)->make_directory(target.value.path);
}

Status FileSystem::remove_directory(const char* path) {
  auto target = impl_->resolve(path);
  if (!target) return Status{Error::PathNotFound};
  const auto& [letter, folder] = target.value;
  // The root and the drive's current directory are refused before the Drive is asked. A path of
  // just a drive letter and colon resolves to that current directory, so it is refused too.
  if (folder.empty()) return Status{Error::AccessDenied};
  if (folder == impl_->drives[letter].cwd)
    return Status{Error::CurrentDirectory};
  return impl_->drive(letter)->remove_directory(folder);
}

Result<uint8_t> FileSystem::attributes(const char* path) {
  auto target = impl_->resolve(path);
  if (!target) return Result<uint8_t>::fail(target.error);
  return impl_->drive(target.value.drive)->attributes(target.value.path);
}

// Sets up the search record and takes the first step. The record must have room for kRecordSize
// bytes; it stays untouched when the pattern or its folder is refused.
Status FileSystem::find_first(const char* pattern, uint8_t attributes,
                              uint8_t* dta) {
  if (dta == nullptr) return Status{Error::InvalidFunction};
  auto parsed = impl_->parse(pattern);
  if (!parsed) return Status{parsed.error};
  const Impl::Parsed& p = parsed.value;
  if (p.names.empty() || p.names.back().empty())
    return Status{Error::FileNotFound};
  // Only the names before the last lead to the folder, so resolve can't be used: the last is a
  // pattern, and here . and .. are names to look for, not steps to take.
  auto folder = impl_->walk(p, p.names.size() - 1);
  if (!folder) return Status{folder.error};
  const std::string_view last = p.names.back();
  std::optional<Name11> name = last == "."    ? dot_name(1)
                               : last == ".." ? dot_name(2)
                                              : parse_name(last, true);
  if (!name) return Status{Error::FileNotFound};
  if (!impl_->drive(p.drive)->is_directory(folder.value))
    return Status{Error::PathNotFound};
  // Cleared before the fields are set, since they lie inside the same record.
  std::memset(dta, 0, dta::kRecordSize);
  dta[search_state::kDrive] = uint8_t(p.drive + 1);
  std::memcpy(dta + search_state::kPattern, name->data(), name->size());
  dta[search_state::kAttribute] = attributes;
  put32(dta + search_state::kIndex, 0);
  put32(dta + search_state::kFolder, impl_->folder_key(p.drive, folder.value));
  return impl_->search_step(dta);
}

// Needs only the record as the last step left it, so several searches can run side by side, each
// with its own record.
Status FileSystem::find_next(uint8_t* dta) {
  if (dta == nullptr) return Status{Error::NoMoreFiles};
  return impl_->search_step(dta);
}

FreeSpace FileSystem::free_space(uint8_t drive) {
  Drive* d = impl_->drive(impl_->letter_of(drive));
  // A drive that isn't mapped gives a default FreeSpace, as this call has no error to return.
  return d ? d->free_space() : FreeSpace{};
}

Result<std::string> FileSystem::host_path(const char* path) {
  auto target = impl_->resolve(path);
  if (!target) return Result<std::string>::fail(target.error);
  return impl_->drive(target.value.drive)->host_path(target.value.path);
}

// Writes the text import_state reads, one field for each mapped drive. A diskette at its root
// becomes A=d,/tmp/a, where the last comma must stay, because the reader expects three parts even
// when the directory is empty.
std::string FileSystem::export_state() const {
  std::string text =
      std::string(kStateVersion) + ";" + char('A' + impl_->current);
  for (uint8_t i = 0; i < kLetters; ++i) {
    const Impl::Slot& slot = impl_->drives[i];
    if (!slot.drive) continue;
    text += ';';
    text += char('A' + i);
    text += slot.diskette ? "=d," : "=f,";
    text += escape(slot.root) + "," + escape(dos_path_text(slot.cwd));
  }
  return text;
}

Result<std::string> FileSystem::volume_label(uint8_t drive) {
  Drive* d = impl_->drive(impl_->letter_of(drive));
  if (!d) return Result<std::string>::fail(Error::InvalidDrive);
  return d->volume_label();
}

Status FileSystem::set_volume_label(uint8_t drive, const char* label) {
  Drive* d = impl_->drive(impl_->letter_of(drive));
  if (!d) return Status{Error::InvalidDrive};
  // A null label is passed on as an empty one.
  return d->set_volume_label(label == nullptr ? "" : label);
}

Result<uint32_t> FileSystem::serial_number(uint8_t drive) {
  Drive* d = impl_->drive(impl_->letter_of(drive));
  if (!d) return Result<uint32_t>::fail(Error::InvalidDrive);
  return d->serial_number();
}

Status FileSystem::set_serial_number(uint8_t drive, uint32_t serial) {
  Drive* d = impl_->drive(impl_->letter_of(drive));
  if (!d) return Status{Error::InvalidDrive};
  return d->set_serial_number(serial);
}

Status FileSystem::set_system_file(const char* path, bool system) {
  auto target = impl_->resolve(path);
  if (!target) return Status{target.error};
  return impl_->drive(target.value.drive)
      ->set_system_file(target.value.path, system);
}

}  // namespace dos
