// Files of a disk-image drive: the image and volume every open file and the
// drive share, and a file opened on it. A write reaches the image before it
// returns: its data clusters first, then the FAT copies, then its
// directory entry, the order in which DOS writes them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/drives/fat/fat_directory.h"
#include "platform/drives/fat/fat_image.h"
#include "platform/drives/fat/fat_volume.h"
#include "platform/drives/open_file.h"
#include "platform/drives/unfinished.h"

namespace dos {

// One file's entry and clusters, shared by every handle open on it.
struct ImageNode {
  fat::Slot slot;  // its directory entry and where it lies
  fat::DirEntry entry;
  std::vector<uint32_t> clusters;
  bool chained = false;   // clusters read from the FAT
  bool time_set = false;  // a time set by 57h outlasts later writes
  // Its chain goes wrong past the clusters its size needs: read, never
  // written, for the chain may run into another file's clusters.
  bool tail_damaged = false;
};

// The mounted image of a drive: the host's image, the disk it holds (the
// image itself, or a VHD's virtual disk) and the volume on that disk.
class ImageVolume {
 public:
  ImageVolume(std::shared_ptr<fat::Image> image,
              std::shared_ptr<fat::Image> disk,
              std::shared_ptr<fat::Volume> volume)
      : image_(std::move(image)),
        disk_(std::move(disk)),
        volume_(std::move(volume)) {}

  fat::Volume& volume() { return *volume_; }
  fat::Image& image() { return *image_; }
  const fat::Image& image() const { return *image_; }
  // The node of the file whose entry lies at a slot, shared while open.
  std::shared_ptr<ImageNode> node_at(const fat::Slot& slot);
  // Writes a node's directory entry back.
  Status write_entry(ImageNode& node);
  // The directories as last read, by cluster; shared, so that a listing
  // the cache lets go of lives on while a caller still works in it.
  std::map<uint32_t, std::shared_ptr<fat::Listing>>& listings() {
    return listings_;
  }
  // Writes slots back (those one after another in one write) and keeps
  // the listings that hold them as the disk now has them; a failed write
  // leaves none, for what reached the disk is not known.
  Status write_slots(std::span<const fat::Slot> slots);

 private:
  std::shared_ptr<fat::Image> image_;
  std::shared_ptr<fat::Image> disk_;
  std::shared_ptr<fat::Volume> volume_;
  std::map<uint64_t, std::weak_ptr<ImageNode>> nodes_;
  std::map<uint32_t, std::shared_ptr<fat::Listing>> listings_;
};

class ImageFile final : public OpenFile, private UnfinishedRemoval {
 public:
  // Opens a node whose chain has been read; access 0 read, 1 write, 2 both.
  ImageFile(std::shared_ptr<ImageVolume> volume,
            std::shared_ptr<ImageNode> node, uint8_t access)
      : volume_(std::move(volume)), node_(std::move(node)), access_(access) {}
  ~ImageFile() override;
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  // A file being made: it keeps the oldest DOS time until a time is set
  // (a copy that completed), and an ending signal removes it until then;
  // closed without a time, it is an ordinary file, made now.
  void hold_until_stamped();

  Result<uint16_t> read(uint8_t* buffer, uint16_t count) override;
  // A write of 0 bytes makes the position the file's end, as in DOS.
  Result<uint16_t> write(const uint8_t* buffer, uint16_t count) override;
  Result<uint32_t> seek(int32_t offset, uint8_t origin) override;
  Result<FileTime> time() override;
  Status set_time(FileTime when) override;
  Status close() override;
  bool is_device() const override { return false; }
  // The image and the place of the file's entry: every spelling that
  // reaches the entry is the same file.
  std::optional<HostIdentity> identity() const override;
  // A handle only for reading reads ahead, so one-byte reads (a text
  // viewer's) cost no transfer each.
  ReadWindow* read_window() override {
    return access_ == 0 ? &window_ : nullptr;
  }

 private:
  static constexpr uint32_t kReadAhead = 64 * 1024;
  static constexpr uint32_t kDirectRead = 4096;  // larger reads skip it
  // Gives back the bytes read ahead: the position is the caller's again.
  void drop_read_ahead();
  Result<bool> fill_window();
  Result<uint16_t> read_at_position(uint8_t* buffer, uint16_t count);
  Status grow_to(uint64_t end, uint64_t& held);
  Status zero_range(uint32_t from, uint32_t to);
  Status cut_at(uint32_t end);
  Status transfer(uint32_t at, uint8_t* read_into, const uint8_t* write_from,
                  uint32_t count);
  void stamp_entry(uint32_t new_end);
  Status finish_write(uint32_t new_end);
  Status shrink_to(uint32_t end);
  Result<uint16_t> put_data(const uint8_t* buffer, uint16_t count,
                            uint32_t& new_end);
  void release_hold();
  void remove_unfinished() override;

  std::shared_ptr<ImageVolume> volume_;
  std::shared_ptr<ImageNode> node_;
  uint8_t access_ = 0;
  // Past the bytes read ahead, when the window holds any; the caller's
  // position is where the window's `next` stands.
  uint32_t position_ = 0;
  std::unique_ptr<uint8_t[]> ahead_;
  ReadWindow window_;
  bool held_ = false;
  int unfinished_ = -1;  // its slot among the unfinished files
};

}  // namespace dos
