// The records a host folder keeps for the disk it stands for: volume label,
// serial number and the files marked as system files. They live in the
// reserved file kDiskRecordsName at the folder's root, one "key value" line
// each, and are read again only when that file changes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/dos/hdr/error.h"

namespace dos {

class DiskRecords {
 public:
  // Without writes the records are only read: every change fails with
  // AccessDenied and no file is made.
  DiskRecords(std::string root, bool writes);

  // Reads the file again when it changed since last read (or vanished).
  void refresh();
  // Within steps of work the records are looked at on their first use
  // only, and again once the root folder they lie in has changed (they
  // are always renamed into place); out of a step at every use.
  void begin_step() {
    if (!held_) stale_ = true;
    held_ = true;
  }
  void end_step() { held_ = false; }
  void root_changed() { stale_ = true; }

  // The label, empty for none.
  const std::string& label();
  std::optional<uint32_t> serial();
  // Paths below the root, in host names joined with '/'.
  bool is_system(const std::string& relative);

  Status set_label(std::string label);
  Status set_serial(uint32_t serial);
  Status mark_system(const std::string& relative, bool system);
  // A file or folder moved: its marks, and those of everything inside it,
  // follow it.
  Status rename_marks(const std::string& from, const std::string& to);

 private:
  struct Records {
    std::string label;
    std::optional<uint32_t> serial;
    std::set<std::string> system;
    bool exists = false;
    ino_t inode = 0;
    timespec mtime{};
    off_t size = 0;
  };

  std::string file() const;
  static bool read_records(const std::string& path, Records& into);
  std::string text() const;
  Status save();

  void current();

  std::string root_;
  bool writes_ = false;
  bool held_ = false;
  bool stale_ = true;
  Records records_;
};

}  // namespace dos
