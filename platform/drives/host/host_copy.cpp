// Copies between two host files inside the kernel.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/drives/host/host_file.h"

namespace dos {
namespace {

// As much as one call may move; a diskette is filled a buffer's worth at a
// time, so that its room is counted as writes count it.
constexpr size_t kKernelStep = size_t{1} << 30;
constexpr size_t kDisketteStep = 64 * 1024;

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
KernelCopy HostFile::copy_into(OpenFile& other) {
  // Only another host file shares the kernel's copy.
  auto* to = dynamic_cast<HostFile*>(&other);
  if (to == nullptr || to == this) return KernelCopy::NotPossible;
  HostFile& target = *to;
  if (!readable_ || !target.writable_) return KernelCopy::NotPossible;
  std::optional<uint64_t> rest = known_rest();
  drop_read_ahead();
  target.drop_read_ahead();
  moved_ = true;
  const size_t step = target.clusters_free_ ? kDisketteStep : kKernelStep;
  for (;;) {
    if (rest && *rest == 0) return KernelCopy::Complete;
    const size_t want = rest ? std::min<uint64_t>(*rest, step) : step;
    const size_t allowed = target.fitting(want);
    if (allowed == 0)
      return !rest && at_end() ? KernelCopy::Complete : KernelCopy::Short;
    const ssize_t moved =
        copy_file_range(fd_, nullptr, target.fd_, nullptr, allowed, 0);
    if (moved < 0 && errno == EINTR) continue;
    if (moved < 0)
      return disk_full(errno) ? KernelCopy::Short : KernelCopy::NotPossible;
    if (moved == 0) return KernelCopy::Complete;
    if (rest) *rest -= static_cast<uint64_t>(moved);
    // A fragment until the rest follows.
    if (!rest || *rest > 0) target.changed();
  }
}

}  // namespace dos
