// A drive that is a FAT disk image: a diskette image file, a hard-disk
// image with an MBR (its first FAT partition, or the one a setting names),
// a fixed or dynamic VHD, or a block device. The image is opened and
// mounted when first used; every service answers from its directories and
// FAT, and every change reaches the image before the service returns,
// durable on the disk once the drive is synced. Another program may write
// the image between steps (nothing makes it take a lock): each step looks
// whether it did, and reads afresh what it changed.
// A program no parent started mounts it at start-up, to say what keeps it
// from being used.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/drives/drive.h"
#include "platform/drives/fat/fat_directory.h"
#include "platform/drives/fat/fat_vhd.h"
#include "platform/drives/fat/image_file.h"

namespace dos {

class ImageDrive final : public Drive {
 public:
  // inherited_fd >= 0 is the parent's descriptor of this image, which
  // holds the family's lock; partition 0 is the disk's first FAT
  // partition (or its whole when it holds a bare volume), another number
  // that partition.
  ImageDrive(std::string path, bool diskette, int inherited_fd = -1,
             uint32_t partition = 0);
  // A drive on an image its caller opened, named `name` to the user.
  ImageDrive(std::shared_ptr<fat::Image> image, std::string name,
             bool diskette);

  const std::string& path() const { return path_; }
  uint32_t partition() const { return partition_; }
  // The descriptor a child inherits: the open image's, else the one this
  // drive inherited; -1 when there is neither.
  int descriptor() const;
  // Why the image could not be used, for a message; empty when it can.
  std::string trouble();
  bool held_elsewhere() override {
    return open_failure_ == fat::OpenFailure::Busy;
  }
  std::optional<std::string> start_up_problem() override;

  bool is_diskette() const override { return diskette_; }
  void begin_step() override;
  void end_step() override;
  Status sync() override;
  bool is_directory(const DosPath& path) override;
  Result<std::shared_ptr<OpenFile>> open(const DosPath& path,
                                         uint8_t access) override;
  Result<std::shared_ptr<OpenFile>> create(const DosPath& path,
                                           uint8_t attributes) override;
  Status remove(const DosPath& path) override;
  Status rename(const DosPath& from, const DosPath& to) override;
  Status make_directory(const DosPath& path) override;
  Status remove_directory(const DosPath& path) override;
  Result<uint8_t> attributes(const DosPath& path) override;
  Status find(const DosPath& folder, SearchStep& step,
              FoundEntry& found) override;
  FreeSpace free_space() override;
  Result<std::string> host_path(const DosPath& path) override;
  Result<std::string> volume_label() override;
  Status set_volume_label(std::string_view label) override;
  Result<uint32_t> serial_number() override;
  Status set_serial_number(uint32_t serial) override;
  Status set_system_file(const DosPath& path, bool system) override;
  Status set_attributes(const DosPath& path, uint8_t attributes) override;
  void reload() override;

  // Whole-disk work (image_disk.cpp).
  bool write_protected() override;
  Status ready() override;
  std::string location() const override;
  Result<uint32_t> format(const FormatRequest& request) override;
  Status copy_to(Drive& target) override;
  Result<uint32_t> install_system(const SystemFiles& files) override;
  DiskCheck check(bool repair) override;

 private:
  // A directory as last read, with its items; the mounted volume keeps
  // them, shared, so that one the cache lets go of lives on while a place
  // still works in it.
  using ListedRef = std::shared_ptr<fat::Listing>;
  // Where a path's last name lies: its directory and its item there.
  struct Place {
    uint32_t folder = fat::kRoot;
    ListedRef listed;
    std::optional<fat::Item> item;
    Name11 name{};
  };

  Result<fat::Image*> opened();
  // The disk the image holds: a VHD's virtual disk, or the image itself.
  Result<fat::Image*> disk();
  std::shared_ptr<fat::Image> shared_disk() const;
  void look_again();
  Result<ImageVolume*> mounted();
  Status write_system_file(const SystemFile& file);
  Result<ImageVolume*> writable();
  Result<ListedRef> listed(uint32_t cluster);
  Result<uint32_t> folder_of(const DosPath& path, size_t depth);
  Result<Place> place_of(const DosPath& path);
  Status read_chain(ImageNode& node);
  Result<std::shared_ptr<OpenFile>> open_item(const Place& place,
                                              uint8_t access);
  Result<std::shared_ptr<OpenFile>> new_file(Place& place, uint8_t attributes);
  Result<fat::Slot> free_entry(Place& place);
  Result<fat::Slot> add_entry(Place& place, const fat::DirEntry& entry,
                              const fat::Slot* base = nullptr);
  Status remove_item(Place& place);
  Status free_clusters_of(const fat::DirEntry& entry);
  Status move_entry(Place& source, Place& target);
  Status write_folder(uint32_t cluster, uint32_t parent);
  Result<bool> folder_is_empty(uint32_t cluster);
  std::optional<fat::Item> label_item();
  // Drops the listings, for changes they cannot take in.
  void changed() {
    if (volume_) volume_->listings().clear();
  }

  std::string path_;
  bool diskette_ = false;
  int inherited_fd_ = -1;
  uint32_t partition_ = 0;
  std::shared_ptr<fat::Image> image_;
  // What the image is as a VHD, once looked at, and over which image.
  std::optional<fat::VhdKind> vhd_kind_;
  const fat::Image* vhd_over_ = nullptr;
  std::shared_ptr<fat::VhdImage> vhd_;
  fat::DiskTrouble trouble_ = fat::DiskTrouble::None;
  uint32_t trouble_partition_ = 0;  // the partition trouble_ is about
  std::shared_ptr<ImageVolume> volume_;
  std::optional<Error> failure_;
  fat::OpenFailure open_failure_ = fat::OpenFailure::None;
  // The image's mark when this program last looked at it; at the next use
  // it looks again whether another program wrote the image since, and
  // after a key wait compares the FAT too (a write within the clock's
  // tick may leave the mark as it was).
  fat::ImageMark mark_;
  bool look_again_ = false;
  bool compare_fat_ = false;
};

}  // namespace dos
