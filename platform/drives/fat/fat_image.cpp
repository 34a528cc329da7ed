// Image access with pread/pwrite on a locked descriptor.
#include "platform/drives/fat/fat_image.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dos::fat {
namespace {

bool in_range(uint64_t offset, size_t size, uint64_t total) {
  return offset <= total && size <= total - offset;
}

// The size of a regular file or a block device; 0 when it has none.
uint64_t size_of(int fd, const struct stat& st) {
  if (S_ISREG(st.st_mode)) return static_cast<uint64_t>(st.st_size);
  uint64_t bytes = 0;
  if (ioctl(fd, BLKGETSIZE64, &bytes) != 0) return 0;
  return bytes;
}

// A block device is opened with O_EXCL: the kernel then refuses it while
// it is mounted (EBUSY), and refuses to mount it while it is ours.
int open_descriptor(const std::string& path, bool& writable) {
  struct stat st {};
  const bool known = ::stat(path.c_str(), &st) == 0;
  // A mode that lets no one write is a write-protect tab, even for root,
  // whom the host would let write.
  if (known && S_ISREG(st.st_mode) &&
      (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    writable = false;
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  const int exclusive = known && S_ISBLK(st.st_mode) ? O_EXCL : 0;
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | exclusive);
  writable = fd >= 0;
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | exclusive);
  return fd;
}

OpenFailure open_failure(int code) {
  switch (code) {
    case ENOENT:
      return OpenFailure::Missing;
    case EBUSY:
      return OpenFailure::Mounted;
    default:
      return OpenFailure::HostError;
  }
}

// A removable device that went away answers as a drive with no disk.
Error transfer_error(int code, Error otherwise) {
  return code == ENODEV || code == ENXIO || code == ENOMEDIUM ? Error::NotReady
                                                              : otherwise;
}

// Whether an inherited descriptor is the image the path names: a number
// from the environment is trusted only as far as that.
bool same_file(int fd, const std::string& path) {
  struct stat by_fd {};
  struct stat by_path {};
  return fd >= 0 && fstat(fd, &by_fd) == 0 &&
         stat(path.c_str(), &by_path) == 0 && by_fd.st_dev == by_path.st_dev &&
         by_fd.st_ino == by_path.st_ino;
}

}  // namespace

Status Image::grow_to(uint64_t) { return Status{Error::WriteFault}; }

bool Fence::inside(uint64_t offset, size_t size) const {
  return offset >= begin_ && offset <= end_ && size <= end_ - offset;
}

Status Fence::read(uint64_t offset, uint8_t* data, size_t size) {
  if (!inside(offset, size)) return Status{Error::SectorNotFound};
  return base_.read(offset, data, size);
}

Status Fence::write(uint64_t offset, const uint8_t* data, size_t size) {
  if (!inside(offset, size)) return Status{Error::SectorNotFound};
  return base_.write(offset, data, size);
}

Status MemoryImage::read(uint64_t offset, uint8_t* data, size_t size) {
  if (!in_range(offset, size, bytes_.size()))
    return Status{Error::SectorNotFound};
  if (size != 0) std::memcpy(data, bytes_.data() + offset, size);
  return {};
}

Status MemoryImage::write(uint64_t offset, const uint8_t* data, size_t size) {
  if (!writable_) return Status{Error::WriteProtect};
  if (!in_range(offset, size, bytes_.size()))
    return Status{Error::SectorNotFound};
  if (size != 0) std::memcpy(bytes_.data() + offset, data, size);
  return {};
}

Status MemoryImage::grow_to(uint64_t bytes) {
  if (!writable_) return Status{Error::WriteProtect};
  if (bytes < bytes_.size() || bytes > bytes_.max_size())
    return Status{Error::WriteFault};
  bytes_.resize(static_cast<size_t>(bytes), 0);
  return {};
}

HostImage::~HostImage() {
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<HostImage> HostImage::open(const std::string& path,
                                           int inherited_fd,
                                           OpenFailure& failure) {
  if (!same_file(inherited_fd, path)) inherited_fd = -1;
  bool writable = false;
  const int fd = inherited_fd >= 0 ? fcntl(inherited_fd, F_DUPFD_CLOEXEC, 0)
                                   : open_descriptor(path, writable);
  if (fd < 0) {
    failure = open_failure(errno);
    return nullptr;
  }
  if (inherited_fd >= 0) writable = (fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
    ::close(fd);
    failure = OpenFailure::NotAnImage;
    return nullptr;
  }
  // A reader takes a shared lock, so that it never sees a writer's work
  // half done; the family's inherited lock is already held.
  if (inherited_fd < 0 &&
      flock(fd, (writable ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    ::close(fd);
    failure = errno == EWOULDBLOCK ? OpenFailure::Busy : OpenFailure::HostError;
    return nullptr;
  }
  failure = OpenFailure::None;
  std::unique_ptr<HostImage> image(
      new HostImage(fd, size_of(fd, st), writable, S_ISBLK(st.st_mode)));
  image->device_ = static_cast<uint64_t>(st.st_dev);
  image->inode_ = static_cast<uint64_t>(st.st_ino);
  return image;
}

Status HostImage::read(uint64_t offset, uint8_t* data, size_t size) {
  if (!in_range(offset, size, size_)) return Status{Error::SectorNotFound};
  size_t done = 0;
  while (done < size) {
    const ssize_t n =
        pread(fd_, data + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Status{transfer_error(errno, Error::ReadFault)};
    if (n == 0) return Status{Error::ReadFault};
    done += static_cast<size_t>(n);
  }
  return {};
}

bool HostImage::holds_data(uint64_t offset, uint64_t size) {
  if (offset + size > size_) return true;  // the read will say what is wrong
  const off_t data = lseek(fd_, static_cast<off_t>(offset), SEEK_DATA);
  if (data < 0) return errno != ENXIO;  // ENXIO: nothing but a hole after
  return static_cast<uint64_t>(data) < offset + size;
}

Status HostImage::write(uint64_t offset, const uint8_t* data, size_t size) {
  if (!writable_) return Status{Error::WriteProtect};
  if (!in_range(offset, size, size_)) return Status{Error::SectorNotFound};
  written_ = true;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pwrite(fd_, data + done, size - done,
                             static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Status{transfer_error(errno, Error::WriteFault)};
    if (n == 0) return Status{Error::WriteFault};
    done += static_cast<size_t>(n);
  }
  return {};
}

Status HostImage::sync() {
  if (!written_) return {};
  while (fdatasync(fd_) != 0)
    if (errno != EINTR) return Status{Error::WriteFault};
  written_ = false;
  return {};
}

ImageMark HostImage::mark() const {
  struct stat st {};
  if (fstat(fd_, &st) != 0) return {};
  const auto ns = [](const struct timespec& t) {
    return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
  };
  return ImageMark{size_of(fd_, st), ns(st.st_ctim), ns(st.st_mtim)};
}

void HostImage::refresh_size() {
  struct stat st {};
  if (fstat(fd_, &st) == 0) size_ = size_of(fd_, st);
}

Status HostImage::grow_to(uint64_t bytes) {
  if (!writable_) return Status{Error::WriteProtect};
  if (block_device_ || bytes < size_) return Status{Error::WriteFault};
  if (ftruncate(fd_, static_cast<off_t>(bytes)) != 0)
    return Status{errno == ENOSPC || errno == EFBIG ? Error::DiskFull
                                                    : Error::WriteFault};
  size_ = bytes;
  return {};
}

}  // namespace dos::fat
