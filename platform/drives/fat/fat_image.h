// The bytes a FAT volume lives on: an image file or block device of the
// host, held under a lock, or a buffer in memory (tests and fuzzing); a
// VHD's virtual disk over such a file (fat_vhd.h); and the fence that
// keeps a volume's reads and writes on its own sectors. Every access is
// bounded by the image's size and answers as a value. A
// drive reaches its image only through this interface, so that whoever
// opens an image may hand the drive one of its own making.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/hdr/error.h"

namespace dos::fat {

// What the host tells of an image's last change: a write by any program
// gives it a new mark.
struct ImageMark {
  uint64_t size = 0;
  int64_t changed_ns = 0;   // the change time
  int64_t modified_ns = 0;  // the modification time
  bool operator==(const ImageMark&) const = default;
};

class Image {
 public:
  virtual ~Image() = default;
  // Reads or writes size bytes at offset; a range past the end of the
  // image is SectorNotFound, a host failure ReadFault or WriteFault.
  virtual Status read(uint64_t offset, uint8_t* data, size_t size) = 0;
  virtual Status write(uint64_t offset, const uint8_t* data, size_t size) = 0;
  virtual uint64_t size() const = 0;
  virtual bool writable() const = 0;
  // Makes what was written since the last sync durable on the disk.
  virtual Status sync() { return {}; }
  // The mark of the image's last change; one that only this program
  // holds keeps the mark it has.
  virtual ImageMark mark() const { return {}; }
  // Takes the size the host gives now (another program may have changed
  // it).
  virtual void refresh_size() {}
  // The host descriptor a child inherits to share the lock; -1 for none.
  virtual int descriptor() const { return -1; }
  // What makes the image one however it is named: the host's device and
  // inode; an image in memory is one by where it lies.
  virtual uint64_t device() const { return 0; }
  virtual uint64_t inode() const { return reinterpret_cast<uintptr_t>(this); }
  // Whether the range may hold bytes other than zeros: false only where
  // the host knows it is a hole of a sparse file.
  virtual bool holds_data(uint64_t offset, uint64_t size) {
    (void)offset;
    (void)size;
    return true;
  }
  // Makes the image this many bytes long, the new bytes reading as zeros
  // (a dynamic VHD grows so); refused where the image cannot grow.
  virtual Status grow_to(uint64_t bytes);
};

// The bytes [begin, end) of another image, at the same addresses: anything
// outside them is SectorNotFound, so a volume never reaches past its own
// sectors into a neighbour's partition.
class Fence final : public Image {
 public:
  Fence(Image& base, uint64_t begin, uint64_t end)
      : base_(base), begin_(begin), end_(end) {}
  Status read(uint64_t offset, uint8_t* data, size_t size) override;
  Status write(uint64_t offset, const uint8_t* data, size_t size) override;
  uint64_t size() const override { return base_.size(); }
  bool writable() const override { return base_.writable(); }
  bool holds_data(uint64_t offset, uint64_t size) override {
    return base_.holds_data(offset, size);
  }

 private:
  bool inside(uint64_t offset, size_t size) const;
  Image& base_;
  uint64_t begin_;
  uint64_t end_;
};

class MemoryImage final : public Image {
 public:
  explicit MemoryImage(std::vector<uint8_t> bytes, bool writable = true)
      : bytes_(std::move(bytes)), writable_(writable) {}
  Status read(uint64_t offset, uint8_t* data, size_t size) override;
  Status write(uint64_t offset, const uint8_t* data, size_t size) override;
  uint64_t size() const override { return bytes_.size(); }
  bool writable() const override { return writable_; }
  Status grow_to(uint64_t bytes) override;
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  bool writable_ = true;
};

// Why a host image could not be opened.
enum class OpenFailure : uint8_t {
  None,
  Missing,     // no such file
  NotAnImage,  // neither a regular file nor a block device
  Busy,        // another program holds it for writing
  Mounted,     // a block device the system has mounted (or holds)
  HostError,   // any other refusal of the host
};

class HostImage final : public Image {
 public:
  ~HostImage() override;
  HostImage(const HostImage&) = delete;
  HostImage& operator=(const HostImage&) = delete;

  // Opens the image for reading and writing (for reading only when the
  // host allows no more) and takes its lock: exclusive when writable, so
  // that a second program cannot write it at the same time. A block
  // device is opened exclusively, so that one the system has mounted is
  // refused and none is mounted while it is open. A descriptor
  // inherited from the parent (inherited_fd >= 0) already holds the
  // family's lock and is taken over as it is.
  static std::unique_ptr<HostImage> open(const std::string& path,
                                         int inherited_fd,
                                         OpenFailure& failure);

  Status read(uint64_t offset, uint8_t* data, size_t size) override;
  Status write(uint64_t offset, const uint8_t* data, size_t size) override;
  uint64_t size() const override { return size_; }
  bool writable() const override { return writable_; }
  // fdatasync of the file or device, when it was written since.
  Status sync() override;
  // The change and modification times and the size of the file or device.
  ImageMark mark() const override;
  bool holds_data(uint64_t offset, uint64_t size) override;
  // A regular file grows; a device cannot.
  Status grow_to(uint64_t bytes) override;
  void refresh_size() override;
  int descriptor() const override { return fd_; }
  // The host's device and inode of the image, one image however named.
  uint64_t device() const override { return device_; }
  uint64_t inode() const override { return inode_; }

 private:
  HostImage(int fd, uint64_t size, bool writable, bool block_device)
      : fd_(fd),
        size_(size),
        writable_(writable),
        block_device_(block_device) {}
  int fd_ = -1;
  uint64_t device_ = 0;
  uint64_t inode_ = 0;
  uint64_t size_ = 0;
  bool writable_ = false;
  bool written_ = false;  // since the last sync
  bool block_device_ = false;
};

}  // namespace dos::fat
