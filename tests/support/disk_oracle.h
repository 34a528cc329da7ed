// Disks as other systems partition and convert them, for the image-drive
// tests: sfdisk's tables with mkfs.fat and mtools inside a partition,
// qemu-img's VHD images and their raw conversion, and loop devices where
// the machine lets a test make one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// Whether sfdisk, and qemu-img, are there.
bool have_sfdisk();
bool have_qemu_img();

// A new image of megabytes with the table an sfdisk script describes
// (lines such as "start=2048, size=8192, type=6"); false when it failed.
bool make_partitioned(const std::string& path, unsigned megabytes,
                      const std::string& script);
// mkfs.fat in sectors [first, first + sectors) of a disk.
bool mkfs_in(const std::string& disk, uint64_t first, uint64_t sectors,
             const std::vector<std::string>& mkfs_args = {});
// The name mtools gives the volume that starts at a sector of a disk.
std::string volume_at(const std::string& disk, uint64_t first);

// Bytes [offset, offset + size) of a file; into a file of their own.
std::vector<uint8_t> bytes_of(const std::string& file, uint64_t offset,
                              uint64_t size);
std::string extract(const std::string& file, uint64_t offset, uint64_t size,
                    const std::string& to);

// qemu-img convert: a raw image to a VHD (subformat "fixed" or
// "dynamic"), a VHD back to raw; false when it failed.
bool raw_to_vhd(const std::string& raw, const std::string& vhd,
                const std::string& subformat);
bool vhd_to_raw(const std::string& vhd, const std::string& raw);
// Sets a VHD's disk type (2 fixed, 3 dynamic, 4 differencing) in its
// footer and the footer's copy, checksums made right; false when the bytes
// are no VHD.
bool set_vhd_disk_type(std::vector<uint8_t>& vhd, uint32_t type);
// What is wrong with a VHD as a VHD: qemu-img's check where it checks the
// format, its reading of the image, the footer's checksum and, for a
// dynamic disk, the copy at the start and the header's checksum. Empty
// when nothing is.
std::string vhd_complaints(const std::string& vhd);

// A loop device over a file, detached again at the end; path() is empty
// where the machine lets no test make one.
class LoopDevice {
 public:
  explicit LoopDevice(const std::string& file);
  ~LoopDevice();
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;
  const std::string& path() const { return path_; }
  // Detaches it now (once: the number may soon be another's device).
  void detach();

 private:
  std::string path_;
};

// A device mounted on a new folder by the system (its file system found
// by mount), unmounted at the end; mounted() is false where the machine
// mounts nothing for a test.
class MountPoint {
 public:
  MountPoint(const std::string& device, const std::string& folder);
  ~MountPoint();
  MountPoint(const MountPoint&) = delete;
  MountPoint& operator=(const MountPoint&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string folder_;
  bool mounted_ = false;
};

}  // namespace testing_support
