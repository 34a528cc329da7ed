/*
 * Keeps a folder's label, serial number and system marks in a small text file, with a copy in
 * memory. The getters go through current(), which decides whether the file must be looked at, and
 * refresh() parses it again only when its inode, size or time differ. Each change runs refresh()
 * first, so that it lands on what the disk now holds, and then save() writes the whole set out
 * anew. A save leaves the copy marked as out of date, so the next use takes its values from the
 * file.
 */
#include "platform/drives/host/disk_records.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/drives/dos_names.h"
#include "platform/drives/host/listing.h"

namespace dos {
namespace {

// Far more than the records of any disk; a larger file is not records.
constexpr off_t kMostRecordBytes = 4 << 20;

// Record values are one line each: '%' and line breaks are escaped.
std::string escape_line(std::string_view text) {
  // A line feed becomes "%0A" and '%' itself "%25", so a value can neither end its line early nor
  // hold text that unescape_line would mistake for an escape.
  std::string out;
  for (char c : text) {
    if (c == '%' || c == '\n' || c == '\r') {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Undoes escape_line: in "%25" the digits 2 and 5 give 2 * 16 + 5 = 37, which is '%'. A '%'
// without two hex digits after it stays as it stands.
std::string unescape_line(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const int high = i + 2 < text.size() ? hex_digit(text[i + 1]) : -1;
    const int low = high >= 0 ? hex_digit(text[i + 2]) : -1;
    if (text[i] == '%' && low >= 0) {
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool same_stamp(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

DiskRecords::DiskRecords(std::string root, bool writes)
    : root_(std::move(root)), writes_(writes) {}

std::string DiskRecords::file() const {
  return root_ + "/" + std::string(kDiskRecordsName);
}

// Opened as every host file the drive opens: never through a link, never
// waiting on a fifo, regular files only. Anything else under the name is
// no records at all.
void DiskRecords::refresh() {
  const std::string path = file();
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_size > kMostRecordBytes) {
    records_ = Records{};
    return;
  }
  // All three must match, and a failed read leaves exists false, so it is tried again on the next
  // call.
  if (records_.exists && records_.inode == st.st_ino &&
      records_.size == st.st_size && same_stamp(records_.mtime, st.st_mtim))
    return;
  Records fresh{};
  // The stamp is the one seen before opening. If the file is replaced in between, the newer
  // contents are kept under the older stamp, and the next refresh finds a difference and reads
  // again.
  fresh.inode = st.st_ino;
  fresh.size = st.st_size;
  fresh.mtime = st.st_mtim;
  fresh.exists = read_records(path, fresh);
  records_ = std::move(fresh);
}

bool DiskRecords::read_records(const std::string& path, Records& into) {
  const int fd = ::open(
      path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  // The name may have come to mean something else since lstat, so the opened descriptor itself is
  // checked.
  struct stat st {};
  FILE* in =
      fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? fdopen(fd, "r") : nullptr;
  if (in == nullptr) {
    // Without a stream nothing else owns the descriptor; once fdopen succeeds, fclose closes it.
    close(fd);
    return false;
  }
  char line[4096];
  // Counts what is really read, as the file may grow after its size was checked.
  off_t taken = 0;
  while (taken <= kMostRecordBytes && std::fgets(line, sizeof line, in)) {
    std::string_view text(line);
    taken += off_t(text.size());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
      text.remove_suffix(1);
    // Only the first blank separates key from value, so a value may hold blanks itself. Lines
    // without one, and keys not known here, are passed over.
    const size_t blank = text.find(' ');
    if (blank == std::string_view::npos) continue;
    const std::string_view key = text.substr(0, blank);
    const std::string value = unescape_line(text.substr(blank + 1));
    if (key == "label" && valid_label(value)) into.label = value;
    if (key == "serial")
      into.serial = uint32_t(std::strtoul(value.c_str(), nullptr, 16));
    if (key == "system") into.system.insert(value);
  }
  std::fclose(in);
  return true;
}

std::string DiskRecords::text() const {
  std::string text;
  if (!records_.label.empty())
    text += "label " + escape_line(records_.label) + "\n";
  if (records_.serial) {
    char hex[16];
    // Eight hex digits with leading zeros: serial 0x1A2B is written as 00001A2B and read back in
    // base 16.
    std::snprintf(hex, sizeof hex, "%08X", *records_.serial);
    text += std::string("serial ") + hex + "\n";
  }
  for (const std::string& s : records_.system)
    text += "system " + escape_line(s) + "\n";
  return text;
}

// Written beside the records and renamed over them, so that a link, a
// fifo or anything else under the name is replaced, never written through.
Status DiskRecords::save() {
  if (!writes_) return Status{Error::AccessDenied};
  const std::string path = file();
  const std::string fresh = path + ".new";
  const std::string bytes = text();
  unlink(fresh.c_str());  // a leftover, or a link: removed, never followed
  // O_EXCL makes this fail if something takes the name again after the unlink.
  const int fd = ::open(
      fresh.c_str(),
      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return Status{Error::AccessDenied};
  // A short write counts as failure. The rename happens only after a full write and a clean close,
  // so until then the old records stay whole under their name.
  const bool written =
      write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
  const bool closed = close(fd) == 0;
  const bool placed =
      written && closed && std::rename(fresh.c_str(), path.c_str()) == 0;
  if (!placed) unlink(fresh.c_str());
  // With exists false, refresh cannot take its shortcut, so a change that failed to reach the disk
  // is dropped from memory too.
  records_.exists = false;  // read back on next use, with its new stamp
  stale_ = true;
  return placed ? Status{} : Status{Error::AccessDenied};
}

void DiskRecords::current() {
  // Outside a step held_ is false, so every use checks the file; inside one, only a stale copy
  // does.
  if (held_ && !stale_) return;
  refresh();
  stale_ = false;
}

const std::string& DiskRecords::label() {
  current();
  return records_.label;
}

std::optional<uint32_t> DiskRecords::serial() {
  current();
  return records_.serial;
}

bool DiskRecords::is_system(const std::string& relative) {
  current();
  return records_.system.count(relative) != 0;
}

Status DiskRecords::set_label(std::string label) {
  refresh();
  records_.label = std::move(label);
  return save();
}

Status DiskRecords::set_serial(uint32_t serial) {
  refresh();
  records_.serial = serial;
  return save();
}

Status DiskRecords::mark_system(const std::string& relative, bool system) {
  refresh();
  if (system)
    records_.system.insert(relative);
  else
    records_.system.erase(relative);
  return save();
}

Status DiskRecords::rename_marks(const std::string& from,
                                 const std::string& to) {
  // The set is rebuilt rather than edited in place, as its keys change. With from "GAMES" and to
  // "OLD", "GAMES/A.SYS" becomes "OLD/A.SYS"; the '/' in the prefix test keeps "GAMES2/B.SYS" out
  // of it.
  refresh();
  std::set<std::string> moved;
  bool changed = false;
  for (const std::string& s : records_.system) {
    if (s == from || s.rfind(from + "/", 0) == 0) {
      moved.insert(to + s.substr(from.size()));
      changed = true;
    } else {
      moved.insert(s);
    }
  }
  // With no mark touched the file is not rewritten, so such a move succeeds even where records may
  // not be written.
  if (!changed) return {};
  records_.system = std::move(moved);
  return save();
}

}  // namespace dos
