// A DOS drive: the services of one drive letter on paths inside it. Today
// every drive is a host folder (HostDrive); a disk image or a real DOS
// drive would be another implementation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_names.h"
#include "platform/dos/error.h"
#include "platform/dos/hdr/search_record.h"
#include "platform/dos/open_file.h"

namespace dos {

// A path inside a drive: its names from the root, in 8 + 3 form.
using DosPath = std::vector<Name11>;

// One entry a search found, as the search record receives it.
struct FoundEntry {
  uint8_t attributes = 0;
  FileTime time;
  uint32_t size = 0;
  Name11 name{};
};

// What a search asks of a folder and where it stands in it.
struct SearchStep {
  Name11 pattern{};
  uint8_t attributes = 0;
  uint32_t index = 0;  // the next entry to look at; moved past a find
};

class Drive {
 public:
  virtual ~Drive() = default;

  // A diskette has a fixed capacity and its own records.
  virtual bool is_diskette() const = 0;
  // Whether a path names a folder of the drive (the empty path is the root).
  virtual bool is_directory(const DosPath& path) = 0;

  // Opens a regular file: access 0 read, 1 write, 2 both.
  virtual Result<std::shared_ptr<OpenFile>> open(const DosPath& path,
                                                 uint8_t access) = 0;
  // Creates a file or empties an existing one, open for reading and writing.
  virtual Result<std::shared_ptr<OpenFile>> create(const DosPath& path,
                                                   uint8_t attributes) = 0;
  virtual Status remove(const DosPath& path) = 0;
  // Renames or moves a file (a folder only within its parent).
  virtual Status rename(const DosPath& from, const DosPath& to) = 0;
  virtual Status make_directory(const DosPath& path) = 0;
  // Removes an empty folder; the caller refuses the root and current folders.
  virtual Status remove_directory(const DosPath& path) = 0;
  virtual Result<uint8_t> attributes(const DosPath& path) = 0;

  // The next entry of a folder at or after step.index that matches the
  // pattern under DOS's attribute rule; NoMoreFiles when there is none.
  virtual Status find(const DosPath& folder, SearchStep& step,
                      FoundEntry& found) = 0;

  virtual FreeSpace free_space() = 0;
  // The host file or folder an existing path names.
  virtual Result<std::string> host_path(const DosPath& path) = 0;

  // The disk's own records: volume label (at most 11 characters, empty for
  // none), serial number (made when first asked for) and system files.
  virtual Result<std::string> volume_label() = 0;
  virtual Status set_volume_label(std::string_view label) = 0;
  virtual Result<uint32_t> serial_number() = 0;
  virtual Status set_serial_number(uint32_t serial) = 0;
  virtual Status set_system_file(const DosPath& path, bool system) = 0;
};

}  // namespace dos
