// A folder's whole contents held in memory, as a disk copy reads a
// diskette before it writes one: read completely or not at all, then
// written into another folder. Links are kept as links, never followed.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/dos/hdr/error.h"

namespace dos {

class FolderSnapshot {
 public:
  // Everything below root. ReadFault when any entry cannot be read (a
  // file or folder the user may not read, a fifo, socket or device);
  // DiskFull when the files hold more than most_bytes.
  static Result<FolderSnapshot> read(const std::string& root,
                                     uint64_t most_bytes);
  // Writes every entry into an empty folder, with its rights and time;
  // AccessDenied when one could not be written.
  Status write(const std::string& root) const;

 private:
  enum class Kind : uint8_t { Folder, File, Link };
  struct Entry {
    std::string path;  // below the root, '/' between names
    Kind kind = Kind::File;
    mode_t mode = 0;
    timespec mtime{};
    std::string bytes;  // a file's contents, a link's target
  };

  bool read_folder(const std::string& root, const std::string& relative,
                   uint64_t most_bytes, uint64_t& taken, Error& error);
  bool read_entry(int folder_fd, const char* name, const std::string& path,
                  const struct stat& st, Error& error);

  std::vector<Entry> entries_;
};

}  // namespace dos
