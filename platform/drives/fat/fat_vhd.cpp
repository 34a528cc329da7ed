// The virtual disk of a VHD file: its footer, header and allocation table
// checked before anything is read through them, blocks allocated at the
// file's end.
#include "platform/drives/fat/fat_vhd.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace dos::fat {
namespace {

// Blocks hold a whole byte of bitmap at least, and no more than any
// emulator makes.
constexpr uint32_t kSmallestBlock = 8 * vhd::kSectorBytes;
constexpr uint32_t kLargestBlock = 256u << 20;
constexpr uint64_t kSmallestFile = 2 * vhd::kFooterBytes;

uint32_t get_be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 |
         p[3];
}

uint64_t get_be64(const uint8_t* p) {
  return uint64_t{get_be32(p)} << 32 | get_be32(p + 4);
}

void put_be32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// The one's complement of the sum of the bytes, the checksum's own left out.
uint32_t checksum(const uint8_t* bytes, size_t size, uint32_t field) {
  uint32_t sum = 0;
  for (size_t i = 0; i < size; ++i)
    if (i < field || i >= field + 4) sum += bytes[i];
  return ~sum;
}

bool has_cookie(const uint8_t* bytes, const char* cookie) {
  return std::memcmp(bytes, cookie, vhd::kCookieBytes) == 0;
}

bool footer_sound(const uint8_t* f) {
  return has_cookie(f, vhd::kFooterCookie) &&
         get_be32(f + vhd::kChecksum) ==
             checksum(f, vhd::kFooterBytes, vhd::kChecksum);
}

uint64_t round_up(uint64_t n, uint64_t unit) {
  return (n + unit - 1) / unit * unit;
}

bool all_zero(const uint8_t* data, size_t size) {
  return std::all_of(data, data + size, [](uint8_t b) { return b == 0; });
}

bool in_range(uint64_t offset, size_t size, uint64_t total) {
  return offset <= total && size <= total - offset;
}

}  // namespace

// A fixed footer whose size is not the file's, or a dynamic one with no
// copy at the start, is taken for data: a raw image may end with a VHD
// file it holds.
std::unique_ptr<VhdImage> VhdImage::open(std::shared_ptr<Image> file,
                                         VhdKind& kind) {
  kind = VhdKind::None;
  if (file->size() < kSmallestFile) return nullptr;
  Footer start{};
  Footer end{};
  if (!file->read(0, start.data(), start.size()) ||
      !file->read(file->size() - end.size(), end.data(), end.size()))
    return nullptr;
  const bool copy_first = has_cookie(start.data(), vhd::kFooterCookie);
  if (!footer_sound(end.data())) {
    if (copy_first) kind = VhdKind::Damaged;  // its end is lost
    return nullptr;
  }
  const uint32_t type = get_be32(end.data() + vhd::kDiskType);
  if (type != vhd::kFixedDisk && !copy_first) return nullptr;
  if (type == vhd::kDifferencingDisk) kind = VhdKind::Differencing;
  if (type != vhd::kFixedDisk && type != vhd::kDynamicDisk) {
    if (kind == VhdKind::None) kind = VhdKind::Damaged;
    return nullptr;
  }
  const bool fixed = type == vhd::kFixedDisk;
  std::unique_ptr<VhdImage> image(
      new VhdImage(std::move(file), fixed ? VhdKind::Fixed : VhdKind::Dynamic));
  if (!image->reread()) {
    if (!fixed) kind = VhdKind::Damaged;
    return nullptr;
  }
  kind = image->kind_;
  return image;
}

bool VhdImage::reread() {
  const uint64_t file_bytes = file_->size();
  Footer end{};
  if (file_bytes < kSmallestFile ||
      !file_->read(file_bytes - end.size(), end.data(), end.size()) ||
      !footer_sound(end.data()))
    return false;
  footer_ = end;
  footer_at_ = file_bytes - end.size();
  const uint64_t current = get_be64(footer_.data() + vhd::kCurrentSize);
  size_ = current / vhd::kSectorBytes * vhd::kSectorBytes;
  if (kind_ == VhdKind::Fixed) return current == footer_at_;
  return read_table(get_be64(footer_.data() + vhd::kDataOffset));
}

bool VhdImage::read_table(uint64_t header_at) {
  uint8_t h[vhd::kHeaderBytes];
  if (header_at < vhd::kFooterBytes || header_at > footer_at_ ||
      footer_at_ - header_at < sizeof h || !file_->read(header_at, h, sizeof h))
    return false;
  if (!has_cookie(h, vhd::kHeaderCookie) ||
      get_be32(h + vhd::kHeaderChecksum) !=
          checksum(h, sizeof h, vhd::kHeaderChecksum))
    return false;
  table_at_ = get_be64(h + vhd::kTableOffset);
  const uint32_t entries = get_be32(h + vhd::kMaxEntries);
  block_bytes_ = get_be32(h + vhd::kBlockSize);
  if (!std::has_single_bit(block_bytes_) || block_bytes_ < kSmallestBlock ||
      block_bytes_ > kLargestBlock ||
      uint64_t{entries} * block_bytes_ < size_ ||
      table_at_ < vhd::kFooterBytes || table_at_ > footer_at_)
    return false;
  bitmap_bytes_ = static_cast<uint32_t>(
      round_up(block_bytes_ / vhd::kSectorBytes / 8, vhd::kSectorBytes));
  table_end_ = round_up(table_at_ + uint64_t{entries} * 4, vhd::kSectorBytes);
  const uint64_t header_end = header_at + sizeof h;
  if (table_end_ > footer_at_ ||
      (table_at_ < header_end && header_at < table_end_))
    return false;
  std::vector<uint8_t> raw(size_t{entries} * 4);
  if (!file_->read(table_at_, raw.data(), raw.size())) return false;
  table_.resize(entries);
  for (uint32_t i = 0; i < entries; ++i) table_[i] = get_be32(&raw[i * 4]);
  return blocks_sound(std::max(table_end_, header_end));
}

// Every block lies after the header and the table and before the footer,
// and no two share a byte: a write through one never reaches another's.
bool VhdImage::blocks_sound(uint64_t first_free) const {
  std::vector<uint64_t> starts;
  for (uint32_t sector : table_)
    if (sector != vhd::kUnallocated)
      starts.push_back(uint64_t{sector} * vhd::kSectorBytes);
  std::sort(starts.begin(), starts.end());
  const uint64_t span = uint64_t{bitmap_bytes_} + block_bytes_;
  for (uint64_t start : starts) {
    if (start < first_free || start + span > footer_at_) return false;
    first_free = start + span;
  }
  return true;
}

template <class Take>
Status VhdImage::each_block(uint64_t offset, size_t size, Take take) {
  for (size_t done = 0; done < size;) {
    const uint64_t at = offset + done;
    const auto block = static_cast<uint32_t>(at / block_bytes_);
    const auto within = static_cast<uint32_t>(at % block_bytes_);
    const auto n = static_cast<size_t>(
        std::min<uint64_t>(block_bytes_ - within, size - done));
    if (Status s = take(block, within, done, n); !s) return s;
    done += n;
  }
  return {};
}

uint64_t VhdImage::data_at(uint32_t block) const {
  return uint64_t{table_[block]} * vhd::kSectorBytes + bitmap_bytes_;
}

Status VhdImage::read(uint64_t offset, uint8_t* data, size_t size) {
  if (!in_range(offset, size, size_)) return Status{Error::SectorNotFound};
  if (kind_ == VhdKind::Fixed) return file_->read(offset, data, size);
  return each_block(
      offset, size,
      [&](uint32_t block, uint32_t within, size_t done, size_t n) {
        if (table_[block] != vhd::kUnallocated)
          return file_->read(data_at(block) + within, data + done, n);
        std::memset(data + done, 0, n);
        return Status{};
      });
}

// Zeros written where no block is yet are what the disk reads there
// already: they allocate nothing.
Status VhdImage::write(uint64_t offset, const uint8_t* data, size_t size) {
  if (!writable()) return Status{Error::WriteProtect};
  if (!in_range(offset, size, size_)) return Status{Error::SectorNotFound};
  if (kind_ == VhdKind::Fixed) return file_->write(offset, data, size);
  return each_block(
      offset, size,
      [&](uint32_t block, uint32_t within, size_t done, size_t n) {
        if (table_[block] == vhd::kUnallocated) {
          if (all_zero(data + done, n)) return Status{};
          if (Status s = allocate(block); !s) return s;
        }
        return file_->write(data_at(block) + within, data + done, n);
      });
}

// A new block takes the footer's place: the file grows by the block (its
// new bytes are zeros), the footer is written at the new end, the block's
// bitmap over the old footer, and last the table entry that makes the
// block the disk's. A crash between them leaves at worst a block no entry
// names.
Status VhdImage::allocate(uint32_t block) {
  const uint64_t at = round_up(footer_at_, vhd::kSectorBytes);
  const uint64_t end = at + bitmap_bytes_ + block_bytes_;
  if (end / vhd::kSectorBytes >= vhd::kUnallocated)
    return Status{Error::DiskFull};
  if (Status s = file_->grow_to(end + vhd::kFooterBytes); !s) return s;
  if (Status s = file_->write(end, footer_.data(), footer_.size()); !s)
    return s;
  const std::vector<uint8_t> bitmap(bitmap_bytes_, 0xFF);
  if (Status s = file_->write(at, bitmap.data(), bitmap.size()); !s) return s;
  footer_at_ = end;
  uint8_t entry[4];
  put_be32(entry, static_cast<uint32_t>(at / vhd::kSectorBytes));
  if (Status s = file_->write(table_at_ + uint64_t{block} * 4, entry, 4); !s)
    return s;
  table_[block] = static_cast<uint32_t>(at / vhd::kSectorBytes);
  return {};
}

}  // namespace dos::fat
