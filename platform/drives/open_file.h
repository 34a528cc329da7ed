// What a DOS handle refers to: an open host file or a device. Handles
// share one OpenFile after duplicate and force-duplicate; it closes when
// the last handle to it is closed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/dos/hdr/error.h"
#include "platform/dos/hdr/search_record.h"

namespace dos {

// Bytes a file has read ahead and not yet handed out: one-byte reads take
// them straight from here, and the file's position is where `next` stands.
// Offsets, not pointers: a store to one cannot alias the handle's pointer,
// so a reading loop keeps everything in registers.
struct ReadWindow {
  const uint8_t* data = nullptr;
  uint32_t next = 0;
  uint32_t end = 0;
};

// How a copy between two handles inside the host kernel ended.
enum class KernelCopy : uint8_t {
  Complete,     // the source's end was reached
  Short,        // the destination's disk (or diskette) is full
  NotPossible,  // the rest goes through a buffer, from where this stopped
};

// The identity of a host file, to tell that two names are one file; a
// file inside a disk image is the image's and the place of its entry.
struct HostIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t entry = 0;  // byte offset of its directory entry; 0 for a host file
  bool operator==(const HostIdentity&) const = default;
};

class OpenFile {
 public:
  virtual ~OpenFile() = default;

  virtual Result<uint16_t> read(uint8_t* buffer, uint16_t count) = 0;
  // Fewer bytes than asked when the disk (or diskette) is full.
  virtual Result<uint16_t> write(const uint8_t* buffer, uint16_t count) = 0;
  virtual Result<uint32_t> seek(int32_t offset, uint8_t origin) {
    (void)offset;
    (void)origin;
    return Result<uint32_t>::fail(Error::InvalidFunction);
  }
  virtual Result<FileTime> time() {
    return Result<FileTime>::fail(Error::InvalidFunction);
  }
  virtual Status set_time(FileTime when) {
    (void)when;
    return Status{Error::InvalidFunction};
  }
  virtual bool is_device() const = 0;
  // Ends the file at its last handle: what was kept back (a time, the
  // host's own buffers) is settled, and a failure told, as data may be
  // lost with it. A file dropped without it settles the same way, unheard.
  virtual Status close() { return {}; }
  // The bytes read ahead, for one-byte reads; nullptr when there are none.
  virtual ReadWindow* read_window() { return nullptr; }
  virtual std::optional<HostIdentity> identity() const { return std::nullopt; }
  // The host descriptor a child program inherits for this file, or -1 for
  // the console device (the child then draws on the shared console).
  virtual int host_descriptor() const { return -1; }
  // The rest of this file, from its position, into the target at its
  // position, on the backend's own fast path, calling between_pieces
  // (which may end the program) between pieces of a few milliseconds;
  // NotPossible leaves the copy to the caller's buffer from where this
  // stopped.
  virtual KernelCopy copy_into(OpenFile& target,
                               const std::function<void()>& between_pieces) {
    (void)target;
    (void)between_pieces;
    return KernelCopy::NotPossible;
  }
};

}  // namespace dos
