// VHD images, the format PC emulators keep hard disks in: a fixed VHD (the
// disk's sectors, then a 512-byte footer) or a dynamic one (a copy of the
// footer, a header, a block allocation table, the blocks written so far,
// the footer). The virtual disk is an Image over the file's own bytes; a
// dynamic disk reads zeros where no block is yet and allocates a block
// when data is first written there.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/dos/hdr/vhd.h"
#include "platform/drives/fat/fat_image.h"

namespace dos::fat {

enum class VhdKind : uint8_t {
  None,  // no VHD footer: a raw image
  Fixed,
  Dynamic,
  Differencing,  // needs its parent image, which is not ours to find
  Damaged,       // a footer, header or table that cannot be right
};

class VhdImage final : public Image {
 public:
  // The virtual disk of a fixed or dynamic VHD file; nothing for any other
  // file, kind saying what it is.
  static std::unique_ptr<VhdImage> open(std::shared_ptr<Image> file,
                                        VhdKind& kind);

  Status read(uint64_t offset, uint8_t* data, size_t size) override;
  Status write(uint64_t offset, const uint8_t* data, size_t size) override;
  uint64_t size() const override { return size_; }
  bool writable() const override { return file_->writable(); }
  VhdKind kind() const { return kind_; }
  // Reads the layout afresh (another program of the family may have
  // allocated blocks); false when it is no longer sound.
  bool reread();

 private:
  using Footer = std::array<uint8_t, vhd::kFooterBytes>;
  VhdImage(std::shared_ptr<Image> file, VhdKind kind)
      : file_(std::move(file)), kind_(kind) {}
  bool read_table(uint64_t header_at);
  bool blocks_sound(uint64_t first_free) const;
  // Where an allocated block's data starts in the file.
  uint64_t data_at(uint32_t block) const;
  Status allocate(uint32_t block);
  // Calls take(block, offset within it, bytes done, count) for each block
  // a range of the disk (inside it) touches, until one fails.
  template <class Take>
  Status each_block(uint64_t offset, size_t size, Take take);

  std::shared_ptr<Image> file_;
  VhdKind kind_;
  uint64_t size_ = 0;       // bytes of the virtual disk
  Footer footer_{};         // as read, written again at each new end
  uint64_t footer_at_ = 0;  // where the footer at the end lies
  uint64_t table_at_ = 0;
  uint64_t table_end_ = 0;  // the first byte after the table's sectors
  uint32_t block_bytes_ = 0;
  uint32_t bitmap_bytes_ = 0;
  std::vector<uint32_t> table_;  // a block's first sector in the file
};

}  // namespace dos::fat
