/*
 * Holds the console block in one of three forms: mapped from an inherited descriptor, mapped from
 * a new memfd, or allocated on the heap. The constructor tries them in that order, and the flags
 * it leaves tell the destructor how to release the block.
 */
#include "platform/console/shared_memory.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

namespace console {

namespace {
constexpr uint32_t kMagic = 0x4B534F56;  // "VOSK"
}

SharedMemory::SharedMemory(std::optional<int> inherited_fd) {
  if (inherited_fd && map_inherited(*inherited_fd)) return;
  make_fresh();
}

SharedMemory::~SharedMemory() {
  if (mapped_)
    munmap(block_, sizeof(SharedBlock));
  else
    delete block_;
  // An inherited descriptor stays open, so holds_lines can peek at it and the block can still be
  // mapped afterwards.
  if (fd_ >= 0 && !inherited_) close(fd_);
}

bool SharedMemory::holds_lines(int fd) {
  SharedMemory peek(fd);
  return peek.inherited() && peek.block().lines != 0;
}

bool SharedMemory::map_inherited(int fd) {
  struct stat st {};
  // Reading a mapping past the file's end raises SIGBUS, so the size is checked before the magic.
  if (fstat(fd, &st) != 0 ||
      st.st_size < static_cast<off_t>(sizeof(SharedBlock)))
    return false;
  void* p = mmap(nullptr, sizeof(SharedBlock), PROT_READ | PROT_WRITE,
                 MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return false;
  auto* block = static_cast<SharedBlock*>(p);
  if (block->magic != kMagic) {
    munmap(p, sizeof(SharedBlock));
    return false;
  }
  block_ = block;
  fd_ = fd;
  mapped_ = true;
  inherited_ = true;
  return true;
}

void SharedMemory::make_fresh() {
  // Not close-on-exec: every child finds the block under the same number.
  const int fd = memfd_create("voskari-console", 0);
  // A new memfd is empty and needs its size first.
  if (fd >= 0 && ftruncate(fd, sizeof(SharedBlock)) == 0) {
    void* p = mmap(nullptr, sizeof(SharedBlock), PROT_READ | PROT_WRITE,
                   MAP_SHARED, fd, 0);
    if (p != MAP_FAILED) {
      block_ = new (p) SharedBlock{};
      block_->magic = kMagic;
      fd_ = fd;
      mapped_ = true;
      return;
    }
  }
  if (fd >= 0) close(fd);
  block_ = new SharedBlock{};  // no sharing, but the console still works
  block_->magic = kMagic;
}

}  // namespace console
