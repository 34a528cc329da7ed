// A drive whose root is a host folder: DOS names over host names, files
// opened as host files, the listing cache for searches, and for a
// diskette its fixed capacity and its own records beside its files.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/drives/drive.h"
#include "platform/drives/host/disk_records.h"
#include "platform/drives/host/host_file.h"
#include "platform/drives/host/listing.h"

namespace dos {

// A formatted 1.44 MB diskette: 2,847 clusters of one 512-byte sector.
inline constexpr uint16_t kDisketteClusters = 2847;
// The most allocation units a free-space figure can give.
inline constexpr uint64_t kMostClusters = 65535;

class HostDrive final : public Drive {
 public:
  // The folder root stands for the drive; with makes_root a diskette's
  // folder is made (with its parents) when first needed, else a missing
  // folder is a drive that is not ready. Without keeps_records the drive
  // writes no records file: it has no label, serial or system marks of
  // its own.
  HostDrive(std::string root, bool diskette, bool keeps_records,
            bool makes_root = true);

  const std::string& root() const { return root_; }
  // The DOS path of a host folder below the root, given as its host names;
  // empty when a part is not a folder DOS can reach.
  std::optional<DosPath> dos_path_of(const std::vector<std::string>& names);

  bool is_diskette() const override { return diskette_; }
  // NotReady while a folder the drive may not make is not there.
  Status ready() override;
  void begin_step() override;
  void end_step() override;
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

  // The disk tools' work, in host_drive_tools.cpp.
  bool write_protected() override;
  bool keeps_label() const override { return keeps_records_; }
  std::string location() const override;
  Result<uint32_t> format(const FormatRequest& request) override;
  Status copy_to(Drive& target) override;
  Result<uint32_t> install_system(const SystemFiles& files) override;
  DiskCheck check(bool repair_too) override;

 private:
  // A host folder reached by a DOS path: its host path, its path below the
  // root in host names ("" for the root) and its listing.
  struct Folder {
    std::string host;
    std::string relative;
    std::shared_ptr<Listing> listing;
    int open_entry(const std::string& name, int flags, mode_t mode = 0) const;
  };
  // An entry a DOS path names: the folder it lies in and its index there
  // when it exists.
  struct Place {
    Folder folder;
    Name11 name{};
    std::optional<size_t> index;
    ListedEntry entry() const { return folder.listing->at(*index); }
    std::string host() const;
    std::string relative() const;
  };
  Result<Folder> folder_of(const DosPath& path, size_t depth);
  Result<Place> place_of(const DosPath& path);
  std::shared_ptr<Listing> root_listing(bool passing = false);
  uint8_t attributes_of(const ListedEntry& entry, const std::string& relative,
                        const std::string& host,
                        const struct stat* known = nullptr);
  bool is_read_only(const std::string& host,
                    const struct stat* known = nullptr) const;
  int open_for_writing(const std::string& host, int flags,
                       std::string* target = nullptr) const;
  bool leads_inside(const std::string& host, int fd, std::string* target) const;
  bool marked_system(const std::string& relative);
  uint32_t used_clusters() const;
  ClustersFree clusters_free() const;
  bool entry_stat(const Folder& folder, size_t index, const std::string& host,
                  struct stat& st);
  bool try_entry(const Folder& folder, bool sub, size_t index,
                 const SearchStep& step, FoundEntry& found);
  // The folder a search step runs in: revalidated on a search's first
  // step, the listing as it stands on the next ones.
  Result<Folder> search_folder(const DosPath& folder_path,
                               const SearchStep& step);
  // A pattern without wildcards: the one entry it names, looked up.
  Status find_exact(const Folder& folder, bool sub, SearchStep& step,
                    FoundEntry& found);
  Status empty();
  Status write_file(const SystemFile& file);
  uint32_t clusters_needed(const SystemFiles& files);
  void check_folder(const DosPath& folder, const std::string& text,
                    DiskCheck& check, bool collect);
  void check_entry(const DosPath& path, const std::string& text,
                   DiskCheck& check);
  uint32_t repair(std::vector<CheckFinding>& findings);
  void take_figures(DiskCheck& check);
  static void clamp_used_bytes(DiskCheck& check, uint64_t room);

  std::string root_;
  bool diskette_ = false;
  bool keeps_records_ = false;
  bool makes_root_ = true;
  uid_t euid_ = 0;
  ListingCache cache_;
  DiskRecords records_;
  // The last entry a search asked the host about, and in which step.
  struct EntryStat {
    const Listing* listing = nullptr;
    size_t index = 0;
    uint64_t step = 0;
    struct stat st {};
    bool present = false;
  };
  EntryStat last_stat_;
  // The folder the last search step ran in, found again without a walk.
  std::optional<std::pair<DosPath, Folder>> last_search_;
};

}  // namespace dos
