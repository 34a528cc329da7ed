// The drive map and current directories; the DOS view of host folders
// grows on top of this.
#include "platform/dos/file_system.h"

#include <array>
#include <cstring>
#include <optional>

#include "platform/settings.h"

namespace dos {

struct FileSystem::Impl {
  struct DriveSlot {
    std::string root;
    std::string cwd;  // without leading backslash
    bool diskette = false;
  };
  std::array<std::optional<DriveSlot>, 26> drives;
  uint8_t current = 2;
};

FileSystem::FileSystem(const platform::Settings& settings)
    : impl_(std::make_unique<Impl>()) {
  auto& d = impl_->drives;
  if (!settings.data_dir.empty()) {
    d[0] = Impl::DriveSlot{settings.data_dir + "/drive-a", "", true};
    d[1] = Impl::DriveSlot{settings.data_dir + "/drive-b", "", true};
  }
  d[2] = Impl::DriveSlot{settings.start_dir, "", false};
  if (!settings.tools_dir.empty())
    d[25] = Impl::DriveSlot{settings.tools_dir, "", false};
  for (size_t i = 0; i < 26; ++i)
    if (settings.drives[i])
      d[i] = Impl::DriveSlot{*settings.drives[i], "", i < 2};
}

FileSystem::~FileSystem() = default;

uint8_t FileSystem::current_drive() const { return impl_->current; }

uint8_t FileSystem::select_drive(uint8_t drive) {
  if (drive_exists(drive)) impl_->current = drive;
  return 26;
}

bool FileSystem::drive_exists(uint8_t drive) const {
  return drive < 26 && impl_->drives[drive].has_value();
}

bool FileSystem::is_diskette(uint8_t drive) const {
  return drive_exists(drive) && impl_->drives[drive]->diskette;
}

Status FileSystem::current_directory(uint8_t drive, char* out64) const {
  const uint8_t d = drive == 0 ? impl_->current : uint8_t(drive - 1);
  if (!drive_exists(d)) return Status{Error::InvalidDrive};
  const std::string& cwd = impl_->drives[d]->cwd;
  std::memcpy(out64, cwd.c_str(), cwd.size() + 1);
  return {};
}

Status FileSystem::change_directory(const char*) {
  return Status{Error::PathNotFound};
}

Result<std::shared_ptr<OpenFile>> FileSystem::open(const char*, uint8_t) {
  return Result<std::shared_ptr<OpenFile>>::fail(Error::FileNotFound);
}

Result<std::shared_ptr<OpenFile>> FileSystem::create(const char*, uint8_t) {
  return Result<std::shared_ptr<OpenFile>>::fail(Error::PathNotFound);
}

Status FileSystem::remove(const char*) { return Status{Error::FileNotFound}; }

Status FileSystem::rename(const char*, const char*) {
  return Status{Error::FileNotFound};
}

Status FileSystem::make_directory(const char*) {
  return Status{Error::PathNotFound};
}

Status FileSystem::remove_directory(const char*) {
  return Status{Error::PathNotFound};
}

Result<uint8_t> FileSystem::attributes(const char*) {
  return Result<uint8_t>::fail(Error::FileNotFound);
}

Status FileSystem::find_first(const char*, uint8_t, uint8_t*) {
  return Status{Error::NoMoreFiles};
}

Status FileSystem::find_next(uint8_t*) { return Status{Error::NoMoreFiles}; }

FreeSpace FileSystem::free_space(uint8_t) { return FreeSpace{}; }

Result<std::string> FileSystem::host_path(const char*) {
  return Result<std::string>::fail(Error::FileNotFound);
}

std::string FileSystem::export_state() const { return {}; }

}  // namespace dos
