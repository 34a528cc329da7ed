// The console's shared block in memory that child programs inherit, as
// video memory and the BIOS keyboard buffer are shared on a PC.
#pragma once

#include <optional>

#include "platform/console/console.h"

namespace console {

class SharedMemory {
 public:
  // Maps the block a parent handed on, or makes a fresh one (also when the
  // inherited descriptor holds no block of ours).
  explicit SharedMemory(std::optional<int> inherited_fd);
  ~SharedMemory();
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  SharedBlock& block() { return *block_; }
  const SharedBlock& block() const { return *block_; }
  // The descriptor children inherit; -1 when the host gave no shared memory.
  int fd() const { return fd_; }
  // True when the block is a parent's, already set up.
  bool inherited() const { return inherited_; }
  // Whether the block behind an inherited descriptor is a tool's that
  // writes lines; false when it is no block of ours.
  static bool holds_lines(int fd);

 private:
  bool map_inherited(int fd);
  void make_fresh();

  SharedBlock* block_ = nullptr;
  int fd_ = -1;
  bool mapped_ = false;  // mmap'ed (else allocated in this process)
  bool inherited_ = false;
};

}  // namespace console
