/*
 * Serves DOS reads, writes, seeks and time stamps on one host descriptor, which the object owns
 * until close. Reads may fetch more than was asked, so the host offset can stand past the DOS
 * position; write, seek and host_descriptor first give the surplus back through drop_read_ahead.
 * Writes and cuts are measured against the diskette's free clusters when a counter was given. A
 * set time is put back after later changes, at once while the file is held and otherwise at close.
 */
#include "platform/drives/host/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/drives/dos_time.h"
#include "platform/drives/unfinished.h"

namespace dos {
namespace {}  // namespace

HostFile::HostFile(int fd, bool readable, bool writable,
                   ClustersFree clusters_free)
    : fd_(fd),
      readable_(readable),
      writable_(writable),
      clusters_free_(std::move(clusters_free)) {}

HostFile::~HostFile() {
  // Dropped without a close: nobody is left to hear of a failure.
  if (fd_ >= 0) static_cast<void>(close());
}

// The stamp goes on while the descriptor is still open, and the descriptor is closed even if
// stamping failed. Setting fd_ to -1 afterwards keeps the destructor from closing it a second
// time.
Status HostFile::close() {
  bool stamped = true;
  if (held_) {
    // Closed without a stamp: an ordinary file, made now.
    const timespec now[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    stamped = futimens(fd_, now) == 0;
    release_hold();
  } else if (written_since_set_) {
    stamped = apply_time();
  }
  // The host may report a write it kept back only here.
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  return stamped && closed ? Status{} : Status{Error::WriteFault};
}

void HostFile::hold_until_stamped(const std::string& host_path) {
  static const time_t oldest = unpack_dos_time(kOldestTime);
  held_ = true;
  unfinished_ = unfinished_file(host_path);
  set_mtime_ = timespec{oldest, 0};
  apply_time();
}

// A held file gets its oldest time back after each change, so it carries that time whenever the
// program dies. A stamped file only notes the change, and close restores its time once.
void HostFile::changed() {
  if (held_)
    apply_time();
  else if (set_mtime_)
    written_since_set_ = true;
}

void HostFile::release_hold() {
  held_ = false;
  finished_file(unfinished_);
  unfinished_ = -1;
}

void HostFile::drop_read_ahead() const {
  // With 65536 bytes fetched and 100 consumed, the host offset moves back by 65436.
  if (window_.next < window_.end)
    lseek(fd_, -static_cast<off_t>(window_.end - window_.next), SEEK_CUR);
  window_ = ReadWindow{};
}

Result<uint16_t> HostFile::read(uint8_t* buffer, uint16_t count) {
  moved_ = true;
  if (!readable_) return Result<uint16_t>::fail(Error::AccessDenied);
  size_t done = 0;
  // A request can span several sources: for 100 bytes with 40 left in the window, 40 are copied,
  // the buffer is refilled and 60 more follow.
  while (done < count) {
    if (window_.next < window_.end) {
      const size_t n = std::min(static_cast<size_t>(window_.end - window_.next),
                                count - done);
      std::memcpy(buffer + done, window_.data + window_.next, n);
      window_.next += static_cast<uint32_t>(n);
      done += n;
      continue;
    }
    window_ = ReadWindow{};
    // A direct read leaves the window empty, so the host offset then equals the DOS position.
    const bool direct = count - done >= kDirectRead;
    if (!direct && !ahead_) ahead_ = std::make_unique<uint8_t[]>(kReadAhead);
    uint8_t* into = direct ? buffer + done : ahead_.get();
    const size_t want = direct ? count - done : kReadAhead;
    ssize_t got = 0;
    do {
      got = ::read(fd_, into, want);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      // An error after some bytes were delivered gives the short count instead.
      if (done == 0) return Result<uint16_t>::fail(Error::AccessDenied);
      break;
    }
    if (got == 0) break;
    if (direct)
      done += static_cast<size_t>(got);
    else
      window_ = ReadWindow{ahead_.get(), 0, static_cast<uint32_t>(got)};
  }
  return Result<uint16_t>{static_cast<uint16_t>(done)};
}

// Only clusters beyond those the file already has need room. At position 1000 of a 1000-byte file
// with one cluster free, 2000 bytes would need 6 clusters; the file has 2, so the limit is 3 * 512
// = 1536 and 536 bytes fit.
size_t HostFile::fitting(size_t count) const {
  if (!clusters_free_) return count;
  struct stat st {};
  if (fstat(fd_, &st) != 0) return 0;
  const off_t pos = lseek(fd_, 0, SEEK_CUR);
  if (pos < 0) return 0;
  const auto size = static_cast<uint64_t>(st.st_size);
  const uint64_t end = std::max<uint64_t>(size, uint64_t(pos) + count);
  const uint64_t have = (size + kDisketteCluster - 1) / kDisketteCluster;
  const uint64_t need = (end + kDisketteCluster - 1) / kDisketteCluster;
  if (need <= have) return count;
  const uint64_t limit = (have + clusters_free_()) * kDisketteCluster;
  if (limit <= uint64_t(pos)) return 0;
  return static_cast<size_t>(std::min<uint64_t>(count, limit - uint64_t(pos)));
}

// A host that stores only part (disk full, file size limit) is answered
// as DOS answers a full disk: the count stored, no error.
Result<uint16_t> HostFile::write(const uint8_t* buffer, uint16_t count) {
  if (!writable_) return Result<uint16_t>::fail(Error::AccessDenied);
  // Without this the bytes would land after the read-ahead, not at the DOS position.
  drop_read_ahead();
  if (count == 0) return cut_at_position();
  const size_t allowed = fitting(count);
  // A larger write goes out in pieces that end on 64 KiB boundaries of
  // the file, which the host takes faster; all within this call.
  const off_t start = allowed >= kDirectRead ? lseek(fd_, 0, SEEK_CUR) : -1;
  size_t done = 0;
  while (done < allowed) {
    size_t piece = allowed - done;
    if (start >= 0) {
      // From offset 1000, a write of 65535 bytes goes out as 64536 and then 999.
      const size_t into = (static_cast<size_t>(start) + done) % kWritePiece;
      piece = std::min(piece, kWritePiece - into);
    }
    const ssize_t put = ::write(fd_, buffer + done, piece);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) {
      if (done == 0 && errno != ENOSPC && errno != EFBIG && errno != EDQUOT)
        return Result<uint16_t>::fail(Error::AccessDenied);
      break;
    }
    if (put == 0) break;
    done += static_cast<size_t>(put);
  }
  changed();
  return Result<uint16_t>{static_cast<uint16_t>(done)};
}

// A write of no bytes sets the file's end at the position, as on DOS.
Result<uint16_t> HostFile::cut_at_position() {
  const off_t pos = lseek(fd_, 0, SEEK_CUR);
  struct stat st {};
  if (pos < 0 || fstat(fd_, &st) != 0)
    return Result<uint16_t>::fail(Error::AccessDenied);
  // Only growth needs room: from 100 bytes to position 1025 the file goes from 1 cluster to 3, so
  // 2 must be free or it stays as it is.
  if (pos > st.st_size && clusters_free_) {
    const uint64_t have =
        (uint64_t(st.st_size) + kDisketteCluster - 1) / kDisketteCluster;
    const uint64_t need =
        (uint64_t(pos) + kDisketteCluster - 1) / kDisketteCluster;
    if (need - have > clusters_free_()) return Result<uint16_t>{0};
  }
  if (ftruncate(fd_, pos) != 0) return Result<uint16_t>{0};
  changed();
  return Result<uint16_t>{0};
}

Result<uint32_t> HostFile::seek(int32_t offset, uint8_t origin) {
  moved_ = true;
  drop_read_ahead();
  int64_t base = 0;
  if (origin == 1) {
    base = lseek(fd_, 0, SEEK_CUR);
  } else if (origin == 2) {
    struct stat st {};
    if (fstat(fd_, &st) != 0)
      return Result<uint32_t>::fail(Error::AccessDenied);
    base = st.st_size;
  } else if (origin != 0) {
    return Result<uint32_t>::fail(Error::InvalidFunction);
  }
  // Worked out in 64 bits, so a sum outside the 32-bit range is refused rather than wrapped. A
  // failed lseek leaves base negative and is refused here too.
  const int64_t target = base + offset;
  if (base < 0 || target < 0 || target > int64_t{UINT32_MAX})
    return Result<uint32_t>::fail(Error::InvalidFunction);
  if (lseek(fd_, static_cast<off_t>(target), SEEK_SET) < 0)
    return Result<uint32_t>::fail(Error::AccessDenied);
  return Result<uint32_t>{static_cast<uint32_t>(target)};
}

void HostFile::opened_with(const struct stat& st) {
  opened_ = Opened{static_cast<uint64_t>(st.st_size), st.st_mtim.tv_sec};
}

std::optional<uint64_t> HostFile::known_rest() const {
  // Once the position may have moved, the size at opening no longer tells what is left.
  if (!opened_ || writable_ || moved_) return std::nullopt;
  return opened_->size;
}

Result<FileTime> HostFile::time() {
  if (opened_ && !writable_ && !set_mtime_)
    return Result<FileTime>{pack_host_time(opened_->mtime)};
  struct stat st {};
  if (fstat(fd_, &st) != 0) return Result<FileTime>::fail(Error::AccessDenied);
  return Result<FileTime>{pack_host_time(st.st_mtim.tv_sec)};
}

Status HostFile::set_time(FileTime when) {
  // The hold ends before the new time is set, so from here on changed defers restoring it to
  // close.
  release_hold();
  set_mtime_ = timespec{unpack_dos_time(when), 0};
  written_since_set_ = false;
  return apply_time() ? Status{} : Status{Error::AccessDenied};
}

bool HostFile::apply_time() const {
  if (!set_mtime_) return true;
  // The access time is left alone.
  const timespec times[2] = {{0, UTIME_OMIT}, *set_mtime_};
  return futimens(fd_, times) == 0;
}

std::optional<HostIdentity> HostFile::identity() const {
  struct stat st {};
  if (fstat(fd_, &st) != 0) return std::nullopt;
  return HostIdentity{static_cast<uint64_t>(st.st_dev),
                      static_cast<uint64_t>(st.st_ino)};
}

int HostFile::host_descriptor() const {
  moved_ = true;  // a child moves the offset as it reads
  drop_read_ahead();
  return fd_;
}

}  // namespace dos
