// The OpenFile of a host file: reads through a read-ahead buffer that keeps
// the file position exact, writes that stop where the disk (or diskette)
// is full, and the DOS date and time of the host modification time.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/drives/dos_time.h"
#include "platform/drives/open_file.h"

namespace dos {

// How many more bytes the files of a diskette may take, counted in whole
// 512-byte clusters; an empty function means no limit but the host's.
using ClustersFree = std::function<uint32_t()>;
inline constexpr uint32_t kDisketteCluster = 512;

class HostFile final : public OpenFile {
 public:
  // Takes over an open descriptor of a regular file.
  HostFile(int fd, bool readable, bool writable, ClustersFree clusters_free);
  ~HostFile() override;
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;

  // A file being made: until set_time stamps it, it carries the oldest
  // DOS time (1 January 1980 0:00), so that a fragment left by a crash
  // never passes for a newer copy, and a signal that ends the program
  // removes it (at host_path). Closed unstamped, it takes the time then.
  void hold_until_stamped(const std::string& host_path);
  // What the open saw of the file. A handle only for reading keeps its
  // size and time from then, as DOS keeps them in its handle, so neither
  // a copy nor a time asks the host again.
  void opened_with(const struct stat& st);

  Result<uint16_t> read(uint8_t* buffer, uint16_t count) override;
  Result<uint16_t> write(const uint8_t* buffer, uint16_t count) override;
  Result<uint32_t> seek(int32_t offset, uint8_t origin) override;
  Result<FileTime> time() override;
  Status set_time(FileTime when) override;
  Status close() override;
  bool is_device() const override { return false; }
  ReadWindow* read_window() override { return &window_; }
  std::optional<HostIdentity> identity() const override;
  // The rest of this file, from its position, into the target at its
  // position without passing through user space (copy_file_range, which
  // shares the blocks where the file system can); the diskette's room is
  // kept as write keeps it.
  KernelCopy copy_into(OpenFile& target,
                       const std::function<void()>& between_pieces) override;
  // The descriptor, its offset brought to the DOS file position first.
  int host_descriptor() const override;

 private:
  static constexpr size_t kReadAhead = 64 * 1024;
  static constexpr size_t kDirectRead = 4096;  // larger reads skip the buffer
  static constexpr size_t kWritePiece = 64 * 1024;
  // Gives back the bytes read ahead, so the host offset is the position.
  void drop_read_ahead() const;
  // How many of count bytes at the position still fit on the diskette.
  size_t fitting(size_t count) const;
  bool apply_time() const;
  // After a change to an unstamped file: its oldest time back.
  void changed();
  void release_hold();
  Result<uint16_t> cut_at_position();
  bool at_end() const;
  // Bytes left from the position, when the open's size still tells.
  std::optional<uint64_t> known_rest() const;

  int fd_ = -1;
  bool readable_ = false;
  bool writable_ = false;
  ClustersFree clusters_free_;
  // The read-ahead window: the host offset is past its end, the DOS
  // position at its `next`. Mutable: a child handed the descriptor must
  // find the host offset where the DOS position stands.
  mutable std::unique_ptr<uint8_t[]> ahead_;
  mutable ReadWindow window_;
  std::optional<timespec> set_mtime_;  // set_time's, put back after writes
  bool written_since_set_ = false;
  struct Opened {
    uint64_t size = 0;
    time_t mtime = 0;
  };
  std::optional<Opened> opened_;
  mutable bool moved_ = false;  // read, moved or handed on since the open
  bool held_ = false;           // made, not yet stamped
  int unfinished_ = -1;         // its slot among the files a signal removes
};

}  // namespace dos
