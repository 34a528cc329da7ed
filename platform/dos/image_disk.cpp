// The whole-disk work of an image drive: format, copy, system files and
// the disk check, on the FAT layer's formatter and checker.
#include <climits>
#include <cstdlib>
#include <ctime>

#include "platform/dos/fat_check.h"
#include "platform/dos/fat_format.h"
#include "platform/dos/hdr/search_record.h"
#include "platform/dos/host_file.h"
#include "platform/dos/image_drive.h"

namespace dos {
namespace {

// Works on an image as a whole, below or beside the ordinary file calls. The host file is opened
// on first need and kept in image_, which format, copy and the write-protect test reach through
// opened(). Code that writes sectors directly then calls reload(), since the mounted volume no
// longer matches the disk. Installing system files instead goes through create and write like any
// other file.
constexpr size_t kCopyChunk = 64 * 1024;

Status copy_image(fat::Image& from, fat::Image& to) {
  std::vector<uint8_t> buffer(kCopyChunk);
  for (uint64_t at = 0; at < from.size(); at += buffer.size()) {
    // The last chunk may be short: 1,474,560 bytes take 22 full chunks and one of 32,768.
    const size_t n = static_cast<size_t>(
        std::min<uint64_t>(buffer.size(), from.size() - at));
    if (Status s = from.read(at, buffer.data(), n); !s) return s;
    if (Status s = to.write(at, buffer.data(), n); !s) return s;
  }
  return {};
}

}  // namespace

Result<fat::HostImage*> ImageDrive::opened() {
  if (!image_) {
    // Reached on each call until an open succeeds, so a failed open is tried again.
    failure_.reset();
    image_ = fat::HostImage::open(path_, inherited_fd_, open_failure_);
  }
  if (!image_) return Result<fat::HostImage*>::fail(Error::NotReady);
  return Result<fat::HostImage*>{image_.get()};
}

bool ImageDrive::write_protected() {
  Result<fat::HostImage*> image = opened();
  return image && !image.value->writable();
}

std::string ImageDrive::location() const {
  char* real = realpath(path_.c_str(), nullptr);
  // A path that cannot be resolved, such as a missing file, is returned as given.
  if (real == nullptr) return path_;
  std::string resolved(real);
  std::free(real);
  return resolved;
}

Result<uint32_t> ImageDrive::format(const FormatRequest& request) {
  using Out = Result<uint32_t>;
  // Only a missing file is created; an image that fails to open for another reason ends below as
  // InvalidDrive.
  if (!opened() && open_failure_ == fat::OpenFailure::Missing) {
    if (Status made = fat::create_image_file(path_); !made)
      return Out::fail(made.error);
  }
  Result<fat::HostImage*> image = opened();
  if (!image) return Out::fail(Error::InvalidDrive);
  if (!image.value->writable()) return Out::fail(Error::WriteProtect);
  Result<fat::VolumeSpan> span = fat::volume_span(*image.value);
  if (!span) return Out::fail(span.error);
  const std::optional<fat::Bpb> layout = fat::choose_layout(
      span.value.bytes, static_cast<uint32_t>(span.value.offset / 512));
  if (!layout) return Out::fail(Error::InvalidDrive);
  const fat::VolumeId id{request.label, request.serial,
                         pack_host_time(std::time(nullptr))};
  Status written =
      fat::write_file_system(*layout, id, *image.value, span.value.offset);
  // Comes before the test of written, because a failed write may already have changed part of the
  // disk.
  reload();
  if (!written) return Out::fail(Error::AccessDenied);
  if (request.system == nullptr) return Out{0};
  return install_system(*request.system);
}

Status ImageDrive::copy_to(Drive& target) {
  auto* other = dynamic_cast<ImageDrive*>(&target);
  if (other == nullptr) return Status{Error::UnknownMedia};
  // Compares resolved paths, so two drives that reach one file through a symbolic link are also
  // refused.
  if (other == this || other->location() == location())
    return Status{Error::NotSameDevice};
  Result<ImageVolume*> source = mounted();
  if (!source) return Status{source.error};
  Result<fat::HostImage*> to = other->opened();
  if (!to) return Status{to.error};
  if (!to.value->writable()) return Status{Error::WriteProtect};
  // The copy is byte for byte, file system layout included, so both images must have the same
  // size.
  if (to.value->size() != image_->size()) return Status{Error::UnknownMedia};
  Status copied = copy_image(*image_, *to.value);
  other->reload();
  return copied ? Status{} : Status{Error::AccessDenied};
}

Result<uint32_t> ImageDrive::install_system(const SystemFiles& files) {
  using Out = Result<uint32_t>;
  Result<ImageVolume*> v = writable();
  if (!v) return Out::fail(v.error);
  const uint32_t cluster = v.value->volume().bpb().cluster_bytes();
  uint64_t used = 0;
  for (const SystemFile& file : files) {
    const uint8_t marks = file.hidden ? attr::kHidden | attr::kSystem : 0;
    Result<std::shared_ptr<OpenFile>> out = create({file.name}, marks);
    if (!out) return Out::fail(out.error);
    for (size_t at = 0; at < file.bytes.size();) {
      // Pieces of 8000h bytes keep the count within 16 bits: 70,000 bytes go as 32,768, 32,768 and
      // 4,464.
      const auto n = static_cast<uint16_t>(
          std::min<size_t>(file.bytes.size() - at, 0x8000));
      Result<uint16_t> put = out.value->write(
          reinterpret_cast<const uint8_t*>(file.bytes.data() + at), n);
      if (!put) return Out::fail(put.error);
      if (put.value < n) return Out::fail(Error::DiskFull);
      at += n;
    }
    // Rounds up to whole clusters: 5,000 bytes in 2,048-byte clusters count as 6,144, an empty
    // file as 0.
    used += (file.bytes.size() + cluster - 1) / cluster * cluster;
  }
  return Out{static_cast<uint32_t>(std::min<uint64_t>(used, UINT32_MAX))};
}

DiskCheck ImageDrive::check(bool repair) {
  // A repair needs a writable volume; a plain check also works on a write-protected one.
  Result<ImageVolume*> v = repair ? writable() : mounted();
  if (!v) {
    DiskCheck failed;
    failed.findings.push_back({"", Finding::Unreadable});
    return failed;
  }
  DiskCheck found = fat::check_volume(v.value->volume(), repair);
  if (repair) reload();
  return found;
}

}  // namespace dos
