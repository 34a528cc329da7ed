#include "runtime/files.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/dos/dos.h"
#include "platform/dos/hdr/dos_codes.h"
#include "platform/dos/hdr/little_endian.h"
#include "platform/drives/dos_time.h"
#include "platform/drives/open_file.h"
#include "platform/machine.h"
#include "runtime/process.h"

namespace scriptrt {
namespace {

constexpr int kLongestText = kFoundPathSize - 1;  // both 64-byte buffers
constexpr int kLongestName = 12;                  // 8.3 with its dot
constexpr uint8_t kOrdinaryFiles = 0;
constexpr uint8_t kFilesAndDirectories = dos::attr::kDirectory;
constexpr uint16_t kCopyParagraphs = 4095;  // 65,520 bytes
constexpr char kAllFiles[] = "*.*";
constexpr char kAllFilesBelow[] = "\\*.*";

// DOS takes '/' for a backslash in paths: the name part starts after either.
bool is_separator(char c) { return c == ':' || c == '\\' || c == '/'; }

// Where the name part begins: just past the last separator.
int name_start(const char* path) {
  int start = 0;
  for (int i = 0; path[i] != '\0'; ++i) {
    if (is_separator(path[i])) start = i + 1;
  }
  return start;
}

int length_of(const char* text) { return static_cast<int>(std::strlen(text)); }

// A line holds no carriage return, wherever one stands in it: copies the
// bytes without them and says how many it copied.
int copy_without_returns(const uint8_t* from, uint32_t count, char* to) {
  int copied = 0;
  for (;;) {
    const auto* cr =
        static_cast<const uint8_t*>(std::memchr(from, '\r', count));
    const auto part = cr == nullptr ? count : static_cast<uint32_t>(cr - from);
    std::memcpy(to + copied, from, part);
    copied += static_cast<int>(part);
    if (cr == nullptr) return copied;
    from += part + 1;
    count -= part + 1;
  }
}

// Appends into a fixed buffer and remembers whether anything did not fit.
class BoundedText {
 public:
  BoundedText(char* out, int longest) : out_(out), longest_(longest) {}
  void add(char c) {
    if (length_ < longest_) {
      out_[length_++] = c;
    } else {
      overflow_ = true;
    }
  }
  void add(const char* text, int count) {
    for (int i = 0; i < count; ++i) add(text[i]);
  }
  // NUL-terminates; a text that overflowed becomes empty.
  bool finish() {
    out_[overflow_ ? 0 : length_] = '\0';
    return !overflow_;
  }

 private:
  char* out_;
  int longest_;
  int length_ = 0;
  bool overflow_ = false;
};

// The cursor of a merge: a position in the source name.
struct NameCursor {
  const char* name = nullptr;
  int at = 0;

  char here() const { return name[at]; }
  bool at_dot_or_end() const { return here() == '.' || here() == '\0'; }
  bool at_end() const { return here() == '\0'; }
  // Past the next '.' of the name, or to its end when there is none.
  void skip_past_dot() {
    while (!at_end() && here() != '.') ++at;
    if (!at_end()) ++at;
  }
};

// Source later than destination: date first, then time, both unsigned.
bool is_later(dos::FileTime source, dos::FileTime destination) {
  if (source.date != destination.date) return source.date > destination.date;
  return source.time > destination.time;
}

// One character of the name phase; true when the extension phase begins.
bool merge_name_char(char c, NameCursor& cursor, BoundedText& out) {
  if (c == '?') {
    out.add(cursor.at_dot_or_end() ? ' ' : cursor.name[cursor.at++]);
    return false;
  }
  if (c == '*' || c == '.') {
    if (c == '*') {
      while (!cursor.at_dot_or_end()) out.add(cursor.name[cursor.at++]);
    }
    out.add('.');
    cursor.skip_past_dot();
    return true;
  }
  out.add(c);
  if (!cursor.at_dot_or_end()) ++cursor.at;
  return false;
}

// One character of the extension phase; false when the merge is complete.
bool merge_extension_char(char c, NameCursor& cursor, BoundedText& out) {
  if (c == '.') return true;
  if (c == '*') {
    out.add(cursor.name + cursor.at, length_of(cursor.name + cursor.at));
    return false;
  }
  if (c == '?') {
    out.add(cursor.at_end() ? ' ' : cursor.name[cursor.at++]);
  } else {
    out.add(c);
    if (!cursor.at_end()) ++cursor.at;
  }
  return true;
}

// Merges the pattern with a source name; false when it did not fit. The
// directory part, up to the last separator, is copied as it stands, its
// "." and ".." and dotted names included; only the last component merges.
bool merge(const char* pattern, const char* source_name, BoundedText& out) {
  const int directory = name_start(pattern);
  out.add(pattern, directory);
  NameCursor cursor{source_name, 0};
  bool extension = false;
  for (const char* p = pattern + directory; *p != '\0'; ++p) {
    if (!extension) {
      extension = merge_name_char(*p, cursor, out);
    } else if (!merge_extension_char(*p, cursor, out)) {
      break;
    }
  }
  // An empty last component takes the whole source name.
  if (cursor.at == 0) out.add(source_name, length_of(source_name));
  return out.finish();
}

// "." or ".." as the last component names a directory wherever it stands,
// the root's ".." too, which stays at the root.
bool ends_in_dot_entry(const char* path) {
  const char* last = path + name_start(path);
  return std::strcmp(last, ".") == 0 || std::strcmp(last, "..") == 0;
}

}  // namespace

WorkStep::WorkStep(platform::Machine& machine) : machine_(machine) {
  machine_.dos().begin_step();
}

WorkStep::~WorkStep() { machine_.dos().end_step(); }

Files::Files(platform::Machine& machine, StatusWord& status, Console& console)
    : machine_(machine), status_(status), console_(console) {}

// --- Search -------------------------------------------------------------

bool Files::find_first(const char* pattern) {
  dos::Dos& dos = machine_.dos();
  dos.set_dta(state_.record);
  if (pattern[0] == '\0' || std::strcmp(pattern, " ") == 0) return false;
  too_long_.clear();

  const int length = length_of(pattern);
  const bool widen = pattern[length - 1] == '\\' || pattern[length - 1] == '/';
  if (length + (widen ? length_of(kAllFiles) : 0) > kLongestText) return false;

  std::memcpy(state_.found_path, pattern, static_cast<size_t>(length) + 1);
  state_.name_position = name_start(pattern);
  if (widen)
    std::memcpy(state_.found_path + length, kAllFiles, sizeof kAllFiles);
  if (search(true)) return true;
  if (has_wildcards(found_name())) return false;

  // A plain name that matched no file is taken to be a directory.
  if (length + length_of(kAllFilesBelow) > kLongestText) return false;
  std::memcpy(state_.found_path + length, kAllFilesBelow,
              sizeof kAllFilesBelow);
  state_.name_position = length + 1;
  return search(true);
}

bool Files::find_next() {
  machine_.dos().set_dta(state_.record);
  return search(false);
}

bool Files::search(bool first) {
  dos::Dos& dos = machine_.dos();
  dos::Status found = first ? dos.find_first(state_.found_path, kOrdinaryFiles)
                            : dos.find_next();
  // A match whose full path would not fit the buffer is passed over, as
  // no DOS call could take that path, but kept aside to be told of.
  while (found) {
    if (take_found_name()) return true;
    keep_too_long();
    found = dos.find_next();
  }
  return false;
}

void Files::keep_too_long() {
  const char* name =
      reinterpret_cast<const char*>(state_.record) + dos::dta::kName;
  if (std::memchr(name, '\0', kLongestName + 1) == nullptr) return;
  too_long_.emplace_back(state_.found_path,
                         static_cast<size_t>(state_.name_position));
  too_long_.back() += name;
}

std::vector<std::string> Files::take_too_long() {
  std::vector<std::string> taken;
  taken.swap(too_long_);
  return taken;
}

bool Files::take_found_name() {
  const char* name =
      reinterpret_cast<const char*>(state_.record) + dos::dta::kName;
  const void* end = std::memchr(name, '\0', kLongestName + 1);
  if (end == nullptr) return false;
  const int length = static_cast<int>(static_cast<const char*>(end) - name);
  if (state_.name_position + length > kLongestText) return false;
  std::memcpy(state_.found_path + state_.name_position, name,
              static_cast<size_t>(length));
  state_.found_path[state_.name_position + length] = '\0';
  return true;
}

void Files::save_search() { saved_ = state_; }

void Files::restore_search() {
  state_ = saved_;
  too_long_.clear();
  machine_.dos().set_dta(state_.record);
}

std::vector<std::string> Files::all_matches(const char* pattern) {
  const WorkStep step(machine_);
  std::vector<std::string> paths;
  for (bool found = find_first(pattern); found; found = find_next())
    paths.emplace_back(found_path());
  return paths;
}

bool Files::has_wildcards(const char* text) {
  return std::strpbrk(text, "*?") != nullptr;
}

void Files::total_size(TextSlot& variable) {
  uint32_t total = 0;
  for (bool found = find_first(variable); found; found = find_next()) {
    total += dos::get32(state_.record + dos::dta::kSize);
  }
  number_to_text(static_cast<int32_t>(total), variable);
}

// --- Copy ---------------------------------------------------------------

CopyOutcome Files::copy_file(uint8_t newer_only, const char* source,
                             const char* destination) {
  CopyBuffer buffer;
  if (!obtain_copy_buffer(buffer)) return CopyOutcome::NotStarted;
  CopyOutcome outcome = CopyOutcome::NotStarted;
  const auto opened = machine_.dos().open(source, 0);
  if (opened) {
    outcome = copy_to(newer_only, opened.value, destination, buffer);
    // Only read: closing it can lose nothing.
    static_cast<void>(machine_.dos().close(opened.value));
  }
  release_copy_buffer(buffer);
  return outcome;
}

bool Files::obtain_copy_buffer(CopyBuffer& buffer) {
  dos::Dos& dos = machine_.dos();
  uint16_t paragraphs = kCopyParagraphs;
  dos::Allocation block = dos.allocate(paragraphs);
  if (!block && block.error == dos::Error::InsufficientMemory) {
    paragraphs = std::min(block.largest, kCopyParagraphs);
    // An empty buffer would read as an empty file: no memory at all.
    block = paragraphs == 0 ? block : dos.allocate(paragraphs);
  }
  if (!block) {
    report_dos_error(block.error);
    return false;
  }
  buffer.segment = block.segment;
  buffer.size = static_cast<uint16_t>(paragraphs * 16);
  buffer.data = dos.memory_at(block.segment);
  return true;
}

void Files::release_copy_buffer(const CopyBuffer& buffer) {
  const dos::Status freed = machine_.dos().free(buffer.segment);
  if (!freed) report_dos_error(freed.error);
}

void Files::report_dos_error(dos::Error error) {
  if (process_ != nullptr) {
    process_->report_dos_error(static_cast<uint16_t>(error));
  }
}

CopyOutcome Files::copy_to(uint8_t newer_only, uint16_t source,
                           const char* destination, const CopyBuffer& buffer) {
  dos::Dos& dos = machine_.dos();
  if (std::strcmp(destination, "CON") == 0) {
    // Standard output sent into the source would make it grow forever.
    const auto same = dos.same_file(source, dos::handle::kStdout);
    if (same && same.value) return CopyOutcome::SameFile;
    return copy_through(source, dos::handle::kStdout, buffer)
               ? CopyOutcome::Copied
               : CopyOutcome::Failed;
  }
  if (destination[0] == '\0') return CopyOutcome::NotStarted;

  auto target = dos.open(destination, 1);
  if (target) {
    const std::optional<CopyOutcome> keep =
        keep_existing(newer_only, source, target.value);
    // Only looked at, nothing written.
    static_cast<void>(dos.close(target.value));
    if (keep) return *keep;
  }
  // Creating empties an existing destination.
  target = dos.create(destination, 0);
  if (!target) return CopyOutcome::NotStarted;
  return finish_copy(source, target.value, destination, buffer);
}

std::optional<CopyOutcome> Files::keep_existing(uint8_t newer_only,
                                                uint16_t source,
                                                uint16_t destination) {
  dos::Dos& dos = machine_.dos();
  const auto same = dos.same_file(source, destination);
  if (same && same.value) return CopyOutcome::SameFile;
  if (newer_only == 0) return std::nullopt;
  const auto source_time = dos.file_time(source);
  const auto destination_time = dos.file_time(destination);
  // Without both times the rule cannot say "newer": leave it alone.
  if (!source_time || !destination_time ||
      !is_later(source_time.value, destination_time.value)) {
    return CopyOutcome::Skipped;
  }
  return std::nullopt;
}

CopyOutcome Files::finish_copy(uint16_t source, uint16_t destination,
                               const char* name, const CopyBuffer& buffer) {
  dos::Dos& dos = machine_.dos();
  bool complete = copy_bytes(source, destination, buffer);
  const dos::OpenFile* file = dos.file_of(destination);
  const bool device = file != nullptr && file->is_device();
  // A copy is the file with its time; a device takes no time.
  if (complete && !device) {
    const auto when = dos.file_time(source);
    if (when)
      complete = bool(
          dos.set_file_time(destination, dos::clamped_to_clock(when.value)));
  }
  // Closing may be where the host tells of a write it could not make.
  if (!dos.close(destination)) complete = false;
  if (complete) return CopyOutcome::Copied;
  // A partial copy must not pass for the file; the failure is told already.
  if (!device) static_cast<void>(dos.remove(name));
  return CopyOutcome::Failed;
}

// Between two host files the bytes move inside the host kernel; what it
// cannot move goes through the buffer.
bool Files::copy_bytes(uint16_t source, uint16_t destination,
                       const CopyBuffer& buffer) {
  switch (machine_.dos().copy_in_kernel(source, destination)) {
    case dos::KernelCopy::Complete:
      return true;
    case dos::KernelCopy::Short:
      return false;
    case dos::KernelCopy::NotPossible:
      break;
  }
  return copy_through(source, destination, buffer);
}

bool Files::copy_through(uint16_t source, uint16_t destination,
                         const CopyBuffer& buffer) {
  dos::Dos& dos = machine_.dos();
  for (;;) {
    // Ctrl-C and the ending signals are looked at between the pieces.
    dos.check_break();
    const auto got = dos.read(source, buffer.data, buffer.size);
    if (!got) return false;
    if (got.value == 0) return true;
    const auto put = dos.write(destination, buffer.data, got.value);
    if (!put || put.value < got.value) return false;
  }
}

// --- Merge --------------------------------------------------------------

const char* Files::merge_target_name(const char* target, const char* source) {
  const char* pattern = widened_if_directory(target);
  BoundedText merged(merged_, kLongestText);
  if (pattern == nullptr ||
      !merge(pattern, source + name_start(source), merged)) {
    merged_[0] = '\0';  // does not fit: no name rather than a wrong one
  }
  return merged_;
}

const char* Files::widened_if_directory(const char* target) {
  if (has_wildcards(target)) return target;
  if (!ends_in_dot_entry(target) && !is_directory(target)) return target;

  const int length = length_of(target);
  if (length + length_of(kAllFilesBelow) >=
      static_cast<int>(sizeof merge_record_)) {
    return nullptr;
  }
  char* widened = reinterpret_cast<char*>(merge_record_);
  std::memcpy(widened, target, static_cast<size_t>(length));
  std::memcpy(widened + length, kAllFilesBelow, sizeof kAllFilesBelow);
  return widened;
}

// The directory test, in a search record of its own.
bool Files::is_directory(const char* target) {
  dos::Dos& dos = machine_.dos();
  uint8_t* callers_area = dos.dta();
  dos.set_dta(merge_record_);
  const bool directory =
      dos.find_first(target, kFilesAndDirectories) &&
      (merge_record_[dos::dta::kAttribute] & dos::attr::kDirectory) != 0;
  dos.set_dta(callers_area);
  return directory;
}

// --- Line reader --------------------------------------------------------

void Files::read_line(const char* name, TextSlot& destination) {
  while (*name == ' ') ++name;
  if (*name != '\0') open_line_file(name);
  if (!line_open_) {
    eof_ = 1;
    destination.bytes[0] = '\0';
    return;
  }
  read_line_bytes(destination);
}

void Files::open_line_file(const char* name) {
  close_line_file();
  const auto opened = machine_.dos().open(name, 0);
  if (!opened) return;
  line_handle_ = opened.value;
  line_open_ = true;
  eof_ = 0;
}

void Files::read_line_bytes(TextSlot& destination) {
  dos::Dos& dos = machine_.dos();
  const uint16_t handle = line_handle_;
  char* line = destination.data();
  int at = 0;
  // The bytes read ahead are searched for the line's end in one go; the
  // room left in the line is their budget, as no byte takes more.
  auto take = [&](const uint8_t* bytes, uint32_t count) {
    const auto* end =
        static_cast<const uint8_t*>(std::memchr(bytes, '\n', count));
    const auto body =
        end == nullptr ? count : static_cast<uint32_t>(end - bytes);
    at += copy_without_returns(bytes, body, line + at);
    return dos::RunTaken{end == nullptr ? body : body + 1, end == nullptr};
  };
  auto room = [&] { return static_cast<uint32_t>(kSlotSize - 1 - at); };
  // What the read-ahead holds, then one read that may refill it, until
  // the line ends or fills.
  while (room() > 0 && dos.read_ahead_run(handle, room(), take)) {
    if (room() == 0) break;
    const int byte = dos.read_byte(handle);
    if (byte < 0) {
      eof_ = 1;
      break;
    }
    if (byte == '\n') break;
    if (byte != '\r') line[at++] = static_cast<char>(byte);
  }
  line[at] = '\0';
}

void Files::close_line_file() {
  if (!line_open_) return;
  // Only read: closing it can lose nothing.
  static_cast<void>(machine_.dos().close(line_handle_));
  line_open_ = false;
}

}  // namespace scriptrt
