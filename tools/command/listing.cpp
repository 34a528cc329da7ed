/*
 * Lists a directory in three stages: the arguments become a Request, its path is resolved against
 * DOS into a Target, and the target's search pattern drives a find-first, find-next loop.
 * SearchArea lends DOS a record for each search, and the loop reads every entry from that record
 * before asking for the next. The heading, entries and totals pass through one Pager, so they
 * share a single line count for the pauses. Errors go straight to the output and end the listing
 * with code 1.
 */
#include "tools/command/listing.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/hdr/little_endian.h"
#include "platform/drives/dos_names.h"
#include "platform/drives/file_system.h"
#include "tools/command/output.h"

namespace command {
namespace {

// A padded name takes 12 columns and the gap 3, so a full row is 5 * 12 + 4 * 3 = 72 columns wide.
constexpr int kWideColumns = 5;
// An entry with even one of these bits is neither shown nor counted.
constexpr uint8_t kNotListed =
    dos::attr::kHidden | dos::attr::kSystem | dos::attr::kVolume;

struct Request {
  std::string path;
  bool paged = false;
  bool wide = false;
  std::string error;  // what to say instead of listing
};

// A resolved place to list. The directories run from the root downwards, hold no separators and
// are never empty strings; an empty list is the root itself.
struct Target {
  uint8_t drive = 0;  // 0 = A:
  std::vector<std::string> directories;
  std::string pattern = "*.*";

  std::string directory() const {
    std::string out = std::string(1, static_cast<char>('A' + drive)) + ":\\";
    for (size_t i = 0; i < directories.size(); ++i)
      out += (i > 0 ? "\\" : "") + directories[i];
    return out;
  }
  // The root already ends in a backslash and other directories do not: C:\*.* but C:\DOS\*.*.
  std::string search_pattern() const {
    return directory() + (directories.empty() ? "" : "\\") + pattern;
  }
};

using dos::ascii_upper;

bool is_separator(char ch) { return ch == '\\' || ch == '/'; }

// One path and the switches; a switch may follow a name without a blank.
Request parse_arguments(std::string_view arguments) {
  Request request;
  std::vector<std::string> paths;
  std::string word;
  auto end_word = [&] {
    if (!word.empty()) paths.push_back(word);
    word.clear();
  };
  for (size_t i = 0; i < arguments.size(); ++i) {
    const char ch = arguments[i];
    if (ch == ' ' || ch == '\t') {
      end_word();
    } else if (ch == '/') {
      end_word();
      // One character after the slash is the switch, and ++i steps over it so that it does not
      // start a word. A slash at the very end counts as a blank switch and is reported as invalid.
      const char option = i + 1 < arguments.size() ? arguments[++i] : ' ';
      if (ascii_upper(option) == 'P') {
        request.paged = true;
      } else if (ascii_upper(option) == 'W') {
        // The first wrong switch is the one reported, and it also takes precedence over a second
        // path.
        request.wide = true;
      } else if (request.error.empty()) {
        request.error = std::string("Invalid switch - /") + option;
      }
    } else {
      word += ch;
    }
  }
  end_word();
  if (paths.size() > 1 && request.error.empty())
    request.error = "Too many parameters - " + paths[1];
  if (!paths.empty()) request.path = paths[0];
  return request;
}

std::vector<std::string> split_path(std::string_view text) {
  std::vector<std::string> parts;
  std::string part;
  for (const char ch : text) {
    if (is_separator(ch)) {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += ch;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

void enter(std::vector<std::string>& directories, const std::string& part) {
  if (part == ".") return;
  if (part == "..") {
    // At the root, ".." stays at the root.
    if (!directories.empty()) directories.pop_back();
    return;
  }
  directories.push_back(ascii_upper(part));
}

bool is_directory(dos::Dos& dos, const Target& target) {
  // The root is taken as a directory without asking DOS for its attributes.
  if (target.directories.empty()) return true;
  const dos::Result<uint8_t> attributes =
      dos.attributes(target.directory().c_str());
  return attributes && (attributes.value & dos::attr::kDirectory) != 0;
}

// The drive, the directory and the pattern a DIR path names, "." and ".."
// resolved. A last part that names a directory lists its contents; a name
// without an extension stands for all its extensions, as "*" for "*.*".
std::optional<Target> resolve(dos::Dos& dos, const std::string& path) {
  Target target;
  std::string_view rest = path;
  target.drive = dos.current_drive();
  if (rest.size() >= 2 && rest[1] == ':') {
    target.drive = static_cast<uint8_t>(ascii_upper(rest[0]) - 'A');
    rest.remove_prefix(2);
  }
  // The cast to an unsigned byte lets one comparison refuse characters on both sides of the
  // alphabet: '1' gives 49 - 65 = -16, stored as 240, and '[' gives 26.
  if (target.drive >= 26 || !dos.files().drive_exists(target.drive))
    return std::nullopt;
  // A path without a leading separator starts from the current directory of its drive, so C:SUB is
  // looked for below wherever C: stands. DOS counts drives from 1 in this call, with 0 for the
  // current one, hence the + 1.
  if (rest.empty() || !is_separator(rest[0])) {
    char current[64] = {};
    // A drive found just above: it has a current directory.
    static_cast<void>(
        dos.current_directory(static_cast<uint8_t>(target.drive + 1), current));
    for (const std::string& part : split_path(current))
      target.directories.push_back(part);
  }
  std::vector<std::string> parts = split_path(rest);
  // After a final separator, or with no path at all, nothing is left to be a pattern: each part is
  // a directory and the pattern stays *.*.
  const bool ends_in_directory = rest.empty() || is_separator(rest.back());
  std::string last;
  if (!ends_in_directory && !parts.empty()) {
    last = parts.back();
    parts.pop_back();
  }
  for (const std::string& part : parts) enter(target.directories, part);
  if (last.empty()) return target;
  // The last part is tried as a directory on a copy, so that target is still unchanged if it turns
  // out to be a pattern. With a directory DOS present, DOS lists its contents; otherwise it
  // becomes the pattern DOS.*.
  Target inside = target;
  enter(inside.directories, last);
  const bool wild = last.find_first_of("*?") != std::string::npos;
  if (last == "." || last == ".." || (!wild && is_directory(dos, inside)))
    return inside;
  target.pattern = ascii_upper(last);
  // A name that ends in a dot already contains one and is left as it is.
  if (target.pattern.find('.') == std::string::npos) target.pattern += ".*";
  return target;
}

// The search record selected for the listing's searches, and the caller's
// given back afterwards.
class SearchArea {
 public:
  // The caller's address is saved before the new one is set. DOS then writes into record_, which
  // is why the object must not be copied and must live as long as its search.
  explicit SearchArea(dos::Dos& dos) : dos_(dos), saved_(dos.dta()) {
    dos_.set_dta(record_);
  }
  ~SearchArea() { dos_.set_dta(saved_); }
  SearchArea(const SearchArea&) = delete;
  SearchArea& operator=(const SearchArea&) = delete;

  uint8_t attribute() const { return record_[dos::dta::kAttribute]; }
  uint16_t word_at(int offset) const { return dos::get16(record_ + offset); }
  uint32_t size() const { return dos::get32(record_ + dos::dta::kSize); }
  const char* name() const {
    return reinterpret_cast<const char*>(record_ + dos::dta::kName);
  }

 private:
  dos::Dos& dos_;
  uint8_t* saved_ = nullptr;
  uint8_t record_[128] = {};
};

}  // namespace

std::string volume_line(dos::Dos& dos, uint8_t drive) {
  const std::string letter(1, static_cast<char>('A' + drive));
  SearchArea area(dos);
  const std::string root = letter + ":\\*.*";
  if (dos.find_first(root.c_str(), dos::attr::kVolume) &&
      (area.attribute() & dos::attr::kVolume) != 0) {
    std::string label;
    // A label is stored like a file name, with a dot after its eighth character: MYDISKLA.BEL is
    // shown as MYDISKLABEL.
    for (const char* p = area.name(); *p != '\0'; ++p)
      if (*p != '.') label += *p;
    return " Volume in drive " + letter + " is " + label;
  }
  return " Volume in drive " + letter + " has no label";
}

namespace {

// The name and the extension of an 8.3 name, each blank-padded.
std::string padded_name(const char* name) {
  std::string base = name;
  std::string extension;
  const size_t dot = base.find('.');
  // A dot in first place does not split the name, so the entries "." and ".." stay whole in the
  // name column.
  if (dot != std::string::npos && dot > 0) {
    extension = base.substr(dot + 1);
    base.resize(dot);
  }
  char out[16];
  std::snprintf(out, sizeof out, "%-8s %-3s", base.c_str(), extension.c_str());
  return out;
}

std::string entry_line(const SearchArea& entry) {
  char size[16];
  // Both forms fill nine columns, the mark to the left and the size to the right, so the dates
  // after them line up.
  if (entry.attribute() & dos::attr::kDirectory) {
    std::snprintf(size, sizeof size, "%-9s", "<DIR>");
  } else {
    std::snprintf(size, sizeof size, "%9lu",
                  static_cast<unsigned long>(entry.size()));
  }
  // Date and time are packed bit fields: day in 5 bits, month in 4, years from 1980 in 7; seconds
  // in 5 bits, minutes in 6, hours in 5. The date 0x1C75 prints as 03-21-94 and the time 0x6C40 as
  // 1:34p.
  const uint16_t date = entry.word_at(dos::dta::kDate);
  const uint16_t time = entry.word_at(dos::dta::kTime);
  const unsigned hour = time >> 11;
  // Hours 0 and 12 both show as 12, told apart by the a or p; hour 13 shows as 1.
  const unsigned shown_hour = hour % 12 == 0 ? 12 : hour % 12;
  char out[64];
  std::snprintf(out, sizeof out, "%s %s  %02u-%02u-%02u  %2u:%02u%c",
                padded_name(entry.name()).c_str(), size, (date >> 5) & 0x0Fu,
                date & 0x1Fu, ((date >> 9) + 80u) % 100u, shown_hour,
                (time >> 5) & 0x3Fu, hour < 12 ? 'a' : 'p');
  return out;
}

// Lines out, with the pause prompt after each full page when asked; a
// page that ends the listing is not waited on.
class Pager {
 public:
  Pager(Output& out, bool paged) : out_(out), paged_(paged) {}

  void line(std::string_view text) {
    // The heading counts as well: its three lines leave room for 20 entries on the first page.
    if (paged_ && lines_ == kPageLines) {
      out_.pause();
      lines_ = 0;
    }
    out_.line(text);
    ++lines_;
  }

 private:
  Output& out_;
  bool paged_ = false;
  int lines_ = 0;
};

// The count with the bytes of the files listed, then the bytes free, both
// figures in one column.
void count_lines(dos::Dos& dos, Pager& pager, uint8_t drive, unsigned count,
                 uint64_t listed_bytes) {
  const dos::FreeSpace space = dos.free_space(static_cast<uint8_t>(drive + 1));
  // 0xFFFF sectors per cluster is how DOS reports an invalid drive. The first factor is widened so
  // that the whole product is worked out in 64 bits.
  const unsigned long long free_bytes =
      space.sectors_per_cluster == 0xFFFF
          ? 0
          : static_cast<unsigned long long>(space.available_clusters) *
                space.sectors_per_cluster * space.bytes_per_sector;
  char out[64];
  std::snprintf(out, sizeof out, "%9u File(s) %10llu bytes", count,
                static_cast<unsigned long long>(listed_bytes));
  pager.line(out);
  // The line above puts 9 digits, 9 characters of text and 10 digits before its "bytes", so a
  // width of 28 lines the two figures up.
  std::snprintf(out, sizeof out, "%28llu bytes free", free_bytes);
  pager.line(out);
}

// What a listing found: the entries shown and the bytes of its files.
struct Listed {
  unsigned count = 0;
  uint64_t bytes = 0;
};

// The entries of the pattern, one line each or five names to a line.
Listed list_entries(dos::Dos& dos, Pager& pager, const std::string& pattern,
                    bool wide) {
  Listed listed;
  std::string wide_line;
  SearchArea entry(dos);
  // Asking for directories makes DOS return them along with the ordinary files.
  for (bool found = static_cast<bool>(
           dos.find_first(pattern.c_str(), dos::attr::kDirectory));
       found; found = static_cast<bool>(dos.find_next())) {
    // Skipped before the count goes up, since the count also decides where a wide row ends.
    if (entry.attribute() & kNotListed) continue;
    ++listed.count;
    if ((entry.attribute() & dos::attr::kDirectory) == 0)
      listed.bytes += entry.size();
    if (!wide) {
      pager.line(entry_line(entry));
      continue;
    }
    if (!wide_line.empty()) wide_line += "   ";
    wide_line += padded_name(entry.name());
    if (listed.count % kWideColumns == 0) {
      pager.line(wide_line);
      wide_line.clear();
    }
  }
  // The last row may be short: seven names make a row of five and this one of two.
  if (!wide_line.empty()) pager.line(wide_line);
  return listed;
}

}  // namespace

int list_directory(dos::Dos& dos, Output& out, std::string_view arguments) {
  const Request request = parse_arguments(arguments);
  if (!request.error.empty()) {
    out.line(request.error);
    return 1;
  }
  const std::optional<Target> target = resolve(dos, request.path);
  if (!target) {
    out.line("Invalid drive specification");
    return 1;
  }
  Pager pager(out, request.paged);
  pager.line(volume_line(dos, target->drive));
  pager.line(" Directory of  " + target->directory());
  pager.line("");

  // The heading is already out by now, so "File not found" appears below it.
  const Listed listed =
      list_entries(dos, pager, target->search_pattern(), request.wide);
  if (listed.count == 0) {
    out.line("File not found");
    return 1;
  }
  count_lines(dos, pager, target->drive, listed.count, listed.bytes);
  return 0;
}

}  // namespace command
