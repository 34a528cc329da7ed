// The whole-disk work of an image drive: format, copy, system files and
// the disk check, on the FAT layer's formatter and checker.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>

#include "platform/dos/hdr/search_record.h"
#include "platform/drives/dos_time.h"
#include "platform/drives/fat/fat_check.h"
#include "platform/drives/fat/fat_format.h"
#include "platform/drives/fat/image_drive.h"

namespace dos {
namespace {

constexpr size_t kCopyChunk = 64 * 1024;

// Reads every byte of an image, and hands each run to `use` when set.
Status each_run(
    fat::Image& from,
    const std::function<Status(uint64_t, const uint8_t*, size_t)>& use) {
  std::vector<uint8_t> buffer(kCopyChunk);
  for (uint64_t at = 0; at < from.size(); at += buffer.size()) {
    const size_t n = static_cast<size_t>(
        std::min<uint64_t>(buffer.size(), from.size() - at));
    if (Status s = from.read(at, buffer.data(), n); !s) return s;
    if (use)
      if (Status s = use(at, buffer.data(), n); !s) return s;
  }
  return {};
}

// The source is read whole before the target is touched, so that a source
// that cannot be read leaves the target as it was.
Status copy_image(fat::Image& from, fat::Image& to) {
  if (!each_run(from, nullptr)) return Status{Error::ReadFault};
  const auto write = [&to](uint64_t at, const uint8_t* bytes, size_t n) {
    return to.write(at, bytes, n);
  };
  // From here on the target is changed: any failure is the target's.
  return each_run(from, write) ? Status{} : Status{Error::WriteFault};
}

// The clusters the files will take, less what the files of those names
// hold now (they are replaced).
Result<uint64_t> clusters_wanted(Drive& drive, const SystemFiles& files,
                                 uint32_t cluster) {
  uint64_t wanted = 0;
  for (const SystemFile& file : files) {
    wanted += (file.bytes.size() + cluster - 1) / cluster;
    SearchStep step{file.name, attr::kHidden | attr::kSystem | attr::kReadOnly};
    FoundEntry found;
    Status s = drive.find({}, step, found);
    if (!s && s.error != Error::NoMoreFiles && s.error != Error::FileNotFound)
      return Result<uint64_t>::fail(s.error);
    if (s)
      wanted -=
          std::min<uint64_t>(wanted, (found.size + cluster - 1) / cluster);
  }
  return Result<uint64_t>{wanted};
}

}  // namespace

Result<fat::Image*> ImageDrive::opened() {
  if (!image_) {
    failure_.reset();
    image_ = fat::HostImage::open(path_, inherited_fd_, open_failure_);
    if (image_) mark_ = image_->mark();
  }
  if (!image_)
    return Result<fat::Image*>::fail(open_failure_ == fat::OpenFailure::Mounted
                                         ? Error::SharingViolation
                                         : Error::NotReady);
  return Result<fat::Image*>{image_.get()};
}

Result<fat::Image*> ImageDrive::disk() {
  using Out = Result<fat::Image*>;
  Result<fat::Image*> image = opened();
  if (!image) return Out::fail(image.error);
  if (!vhd_kind_ || vhd_over_ != image.value) {
    fat::VhdKind kind = fat::VhdKind::None;
    vhd_ = fat::VhdImage::open(image_, kind);
    vhd_kind_ = kind;
    vhd_over_ = image.value;
  }
  if (vhd_kind_ == fat::VhdKind::Differencing ||
      vhd_kind_ == fat::VhdKind::Damaged)
    return Out::fail(Error::UnknownMedia);
  return Out{shared_disk().get()};
}

std::shared_ptr<fat::Image> ImageDrive::shared_disk() const {
  if (vhd_) return vhd_;
  return image_;
}

bool ImageDrive::write_protected() {
  Result<fat::Image*> image = opened();
  return image && !image.value->writable();
}

std::string ImageDrive::location() const {
  char* real = realpath(path_.c_str(), nullptr);
  if (real == nullptr) return path_;
  std::string resolved(real);
  std::free(real);
  return resolved;
}

Result<uint32_t> ImageDrive::format(const FormatRequest& request) {
  using Out = Result<uint32_t>;
  if (!opened() && open_failure_ == fat::OpenFailure::Missing) {
    if (Status made = fat::create_image_file(path_); !made)
      return Out::fail(made.error);
  }
  Result<fat::Image*> disk = this->disk();
  if (!disk) return Out::fail(disk.error);  // not there, in use, no disk
  if (!disk.value->writable()) return Out::fail(Error::WriteProtect);
  const fat::VolumeSearch place = fat::format_span(*disk.value, partition_);
  trouble_ = place.trouble;
  trouble_partition_ = place.partition;
  if (place.trouble != fat::DiskTrouble::None) return Out::fail(place.error);
  const fat::VolumeSpan span = place.span;
  const std::optional<fat::Bpb> layout =
      fat::choose_layout(span.bytes, static_cast<uint32_t>(span.offset / 512),
                         fat::partition_fat_type(span.partition_type));
  if (!layout) return Out::fail(Error::InvalidDrive);
  const fat::VolumeId id{request.label, request.serial, dos_time_now()};
  // The format writes nothing outside its partition.
  fat::Fence partition(*disk.value, span.offset, span.offset + span.bytes);
  Status written = fat::write_file_system(*layout, id, partition, span.offset);
  reload();
  if (!written) return Out::fail(Error::AccessDenied);
  if (request.system == nullptr) return Out{0};
  return install_system(*request.system);
}

Status ImageDrive::copy_to(Drive& target) {
  auto* other = dynamic_cast<ImageDrive*>(&target);
  if (other == nullptr) return Status{Error::UnknownMedia};
  if (other == this || disk_holds(*this, *other) || disk_holds(*other, *this))
    return Status{Error::NotSameDevice};
  Result<ImageVolume*> source = mounted();
  if (!source) return Status{source.error};
  Result<fat::Image*> from = disk();
  Result<fat::Image*> to = other->disk();
  if (!from || !to) return Status{from ? to.error : from.error};
  if (to.value->size() != from.value->size())
    return Status{Error::UnknownMedia};
  if (!to.value->writable()) return Status{Error::WriteProtect};
  Status copied = copy_image(*from.value, *to.value);
  other->reload();
  if (!copied) return copied;
  // A copy is a disk of its own: DOS gives it a serial number of its own.
  Result<uint32_t> serial = serial_number();
  if (serial && serial.value != 0)
    if (Status s = other->set_serial_number(clock_serial(serial.value)); !s)
      return s;
  return {};
}

Result<uint32_t> ImageDrive::install_system(const SystemFiles& files) {
  using Out = Result<uint32_t>;
  Result<ImageVolume*> v = writable();
  if (!v) return Out::fail(v.error);
  fat::Volume& volume = v.value->volume();
  const uint32_t cluster = volume.bpb().cluster_bytes();
  // Room first: a transfer that cannot finish changes nothing.
  Result<uint64_t> wanted = clusters_wanted(*this, files, cluster);
  Result<uint32_t> free = volume.free_clusters();
  if (!wanted || !free) return Out::fail(wanted ? free.error : wanted.error);
  if (wanted.value > free.value) return Out::fail(Error::DiskFull);
  uint64_t used = 0;
  for (const SystemFile& file : files) {
    if (Status s = write_system_file(file); !s) return Out::fail(s.error);
    used += (file.bytes.size() + cluster - 1) / cluster * cluster;
  }
  return Out{static_cast<uint32_t>(std::min<uint64_t>(used, UINT32_MAX))};
}

// One system file, written anew: one there already loses the marks that
// would keep a create from replacing it.
Status ImageDrive::write_system_file(const SystemFile& file) {
  const DosPath path{file.name};
  if (attributes(path)) (void)set_attributes(path, 0);
  const uint8_t marks = file.hidden ? attr::kHidden | attr::kSystem : 0;
  Result<std::shared_ptr<OpenFile>> out = create(path, marks);
  if (!out) return Status{out.error};
  for (size_t at = 0; at < file.bytes.size();) {
    const auto n =
        static_cast<uint16_t>(std::min<size_t>(file.bytes.size() - at, 0x8000));
    Result<uint16_t> put = out.value->write(
        reinterpret_cast<const uint8_t*>(file.bytes.data() + at), n);
    if (!put) return Status{put.error};
    if (put.value < n) return Status{Error::DiskFull};
    at += n;
  }
  return {};
}

DiskCheck ImageDrive::check(bool repair) {
  // A disk that refuses changes is still checked; nothing is repaired.
  Result<ImageVolume*> v = mounted();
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
