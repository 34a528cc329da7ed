// Copies between two host files inside the kernel.
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/drives/host/host_file.h"

namespace dos {
namespace {

// One call moves a piece that takes about kPieceMs, so that the keyboard
// is looked at between pieces; its size follows the disk's speed. A
// diskette is filled a buffer's worth at a time, so that its room is
// counted as writes count it.
constexpr size_t kFirstPiece = size_t{4} << 20;
constexpr size_t kSmallestPiece = size_t{256} << 10;
constexpr size_t kLargestPiece = size_t{1} << 30;
constexpr uint64_t kPieceMs = 40;
constexpr size_t kDisketteStep = 64 * 1024;

uint64_t now_us() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000 +
         static_cast<uint64_t>(ts.tv_nsec) / 1000;
}

// The next piece after one of `size` that took `took_us`.
size_t next_piece(size_t size, uint64_t took_us) {
  if (took_us * 4 < kPieceMs * 1000) return std::min(size * 2, kLargestPiece);
  if (took_us > kPieceMs * 1000) return std::max(size / 2, kSmallestPiece);
  return size;
}

bool disk_full(int error) {
  return error == ENOSPC || error == EFBIG || error == EDQUOT;
}

}  // namespace

bool HostFile::at_end() const {
  struct stat st {};
  const off_t pos = lseek(fd_, 0, SEEK_CUR);
  return fstat(fd_, &st) == 0 && pos >= st.st_size;
}

// Whatever the kernel cannot do (another file system, a file opened for
// appending) is left to the caller's buffer from where it stopped. A file
// whose size the open told is copied without a look past its end; a
// target left unfinished carries its oldest time again, a whole one need
// not, its stamp follows.
KernelCopy HostFile::copy_into(OpenFile& other,
                               const std::function<void()>& between_pieces) {
  // Only another host file shares the kernel's copy.
  auto* to = dynamic_cast<HostFile*>(&other);
  if (to == nullptr || to == this) return KernelCopy::NotPossible;
  HostFile& target = *to;
  if (!readable_ || !target.writable_) return KernelCopy::NotPossible;
  std::optional<uint64_t> rest = known_rest();
  drop_read_ahead();
  target.drop_read_ahead();
  moved_ = true;
  const bool diskette = static_cast<bool>(target.clusters_free_);
  size_t piece = diskette ? kDisketteStep : kFirstPiece;
  for (;;) {
    if (rest && *rest == 0) return KernelCopy::Complete;
    const size_t want = rest ? std::min<uint64_t>(*rest, piece) : piece;
    const size_t allowed = target.fitting(want);
    if (allowed == 0)
      return !rest && at_end() ? KernelCopy::Complete : KernelCopy::Short;
    const uint64_t began = now_us();
    const ssize_t moved =
        copy_file_range(fd_, nullptr, target.fd_, nullptr, allowed, 0);
    if (moved < 0 && errno == EINTR) continue;
    if (moved < 0)
      return disk_full(errno) ? KernelCopy::Short : KernelCopy::NotPossible;
    if (moved == 0) return KernelCopy::Complete;
    if (rest) *rest -= static_cast<uint64_t>(moved);
    // A fragment until the rest follows.
    if (!rest || *rest > 0) target.changed();
    if (!diskette) piece = next_piece(piece, now_us() - began);
    between_pieces();
  }
}

}  // namespace dos
