// A DOS drive: the services of one drive letter on paths inside it, and
// the whole-disk work of the disk tools (format, copy, system files, check,
// label). Each kind of disk implements it (HostDrive: a host folder,
// ImageDrive: a FAT disk image); the
// tools see only this interface.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/hdr/error.h"
#include "platform/dos/hdr/search_record.h"
#include "platform/drives/dos_names.h"
#include "platform/drives/open_file.h"

namespace dos {

// A path inside a drive: its names from the root, in 8 + 3 form.
using DosPath = std::vector<Name11>;

// One entry a search found, as the search record receives it.
struct FoundEntry {
  uint8_t attributes = 0;
  FileTime time;
  uint32_t size = 0;
  Name11 name{};
};

// What a search asks of a folder and where it stands in it.
struct SearchStep {
  Name11 pattern{};
  uint8_t attributes = 0;
  uint32_t index = 0;  // the next entry to look at; moved past a find
};

// One file a system disk receives, as the platform makes it.
struct SystemFile {
  Name11 name{};
  std::string bytes;
  bool hidden = false;   // a hidden system file, which searches pass over
  bool program = false;  // the host may start it (the interpreter)
};
using SystemFiles = std::vector<SystemFile>;

// What a format writes on the disk it has emptied.
struct FormatRequest {
  std::string label;  // empty for none
  uint32_t serial = 0;
  const SystemFiles* system = nullptr;  // set for a system disk
};

// What a disk check finds wrong; each kind has the tool's own words.
enum class Finding : uint8_t {
  Unreadable,        // an entry the user may not read
  LostLink,          // a link that leads nowhere, or round in a loop
  FolderUnreadable,  // a folder whose entries cannot be listed
  TooDeep,           // a folder too deep for a DOS path to reach
  Overfull,          // more than the diskette holds; amount: the excess bytes
  // The FAT structures of a disk image:
  FatCopiesDiffer,   // a copy of the FAT differs from the first
  BadEntry,          // a name DOS cannot hold, a first cluster off the disk
  BadChain,          // a chain that leaves the disk or loops; amount: the
                     // allocation units it keeps
  CrossLinked,       // amount: the allocation unit another file holds too
  SizeWrong,         // amount: the size that matches its chain
  LostChains,        // amount: lost allocation units, count: their chains
  FreeCountWrong,    // the free count kept on a FAT32 disk; amount: its value
  LongNameFragment,  // long-name entries of no file in a folder; amount:
                     // how many
  DuplicateName,     // a second entry of a name its folder holds already;
                     // name: the one a repair gave it
  DotsMisplaced,     // "." and ".." not the first two entries of a folder,
                     // or standing in the root
  MediaByteWrong,    // the FAT's first entry does not hold the media byte
  NotClosed,         // the volume is marked as not closed properly
  LabelsDiffer,      // the boot sector's label is not the root's (or none)
};

struct CheckFinding {
  // Below the root in DOS names joined by '\'; a folder ends in '\'.
  std::string path;
  Finding kind = Finding::Unreadable;
  bool repaired = false;
  uint64_t amount = 0;    // a figure that goes with the finding, if any
  uint32_t count = 0;     // how many pieces the amount is in, if it matters
  std::string name = {};  // a name a repair gave, if any
};

// The figures of a disk check, those of the disk as any repairs left it,
// and everything found wrong, in the order found.
struct DiskCheck {
  uint32_t cluster_bytes = 0;
  uint32_t total_clusters = 0;
  uint32_t free_clusters = 0;
  uint32_t hidden_files = 0;
  uint64_t hidden_bytes = 0;
  uint32_t directories = 0;
  uint64_t directory_bytes = 0;
  uint32_t user_files = 0;
  uint64_t user_bytes = 0;
  uint64_t bad_bytes = 0;
  std::vector<CheckFinding> findings;

  uint64_t total_bytes() const {
    return uint64_t{cluster_bytes} * total_clusters;
  }
  uint64_t free_bytes() const {
    return uint64_t{cluster_bytes} * free_clusters;
  }
};

class Drive {
 public:
  virtual ~Drive() = default;

  // A diskette has a fixed capacity and its own records.
  virtual bool is_diskette() const = 0;
  // A step of work begins (one file of a command, one tool's run): within
  // it what the drive looked at once may be taken as it stands, changes
  // made through this program keeping it current.
  virtual void begin_step() {}
  // The step ends, or the program waits for a key or starts a child: what
  // the drive took as it stood is looked at again from now on.
  virtual void end_step() {}
  // Makes every write so far durable on the disk: before a key wait, a
  // child program and the program's end.
  virtual Status sync() { return Status{}; }
  // Whether the drive holds a disk it can use: NotReady when it cannot be
  // reached, UnknownMedia when it holds no DOS disk.
  virtual Status ready() { return Status{}; }
  // Whether the drive was not ready at its last try because another
  // program holds its disk (an image locked for writing), to say so.
  virtual bool held_elsewhere() { return false; }
  // Mounts the disk at start-up and says, after the drive's location,
  // what keeps it from being used; none for a disk FORMAT is yet to make.
  virtual std::optional<std::string> start_up_problem() { return std::nullopt; }
  // Whether a path names a folder of the drive (the empty path is the root).
  virtual bool is_directory(const DosPath& path) = 0;

  // Opens a regular file: access 0 read, 1 write, 2 both.
  virtual Result<std::shared_ptr<OpenFile>> open(const DosPath& path,
                                                 uint8_t access) = 0;
  // Creates a file or empties an existing one, open for reading and writing.
  virtual Result<std::shared_ptr<OpenFile>> create(const DosPath& path,
                                                   uint8_t attributes) = 0;
  virtual Status remove(const DosPath& path) = 0;
  // Renames or moves a file (a folder only within its parent).
  virtual Status rename(const DosPath& from, const DosPath& to) = 0;
  virtual Status make_directory(const DosPath& path) = 0;
  // Removes an empty folder; the caller refuses the root and current folders.
  virtual Status remove_directory(const DosPath& path) = 0;
  virtual Result<uint8_t> attributes(const DosPath& path) = 0;

  // The next entry of a folder at or after step.index that matches the
  // pattern under DOS's attribute rule; NoMoreFiles when there is none.
  virtual Status find(const DosPath& folder, SearchStep& step,
                      FoundEntry& found) = 0;

  virtual FreeSpace free_space() = 0;
  // The host file or folder an existing path names.
  virtual Result<std::string> host_path(const DosPath& path) = 0;

  // The disk's own records: volume label (at most 11 characters, empty for
  // none), serial number (made when first asked for) and system files.
  virtual Result<std::string> volume_label() = 0;
  virtual Status set_volume_label(std::string_view label) = 0;
  virtual Result<uint32_t> serial_number() = 0;
  virtual Status set_serial_number(uint32_t serial) = 0;
  virtual Status set_system_file(const DosPath& path, bool system) = 0;

  // Whole-disk work. Every operation that changes the disk fails with
  // WriteProtect, changing nothing, when the disk refuses changes.

  // Whether the disk refuses every change (a write-protected diskette).
  virtual bool write_protected() = 0;
  // Whether the disk can keep a label of its own; set_volume_label fails
  // with AccessDenied where it cannot.
  virtual bool keeps_label() const { return true; }
  // Where the disk lives on the host, resolved (a folder, an image file);
  // only to tell when two drives share one disk (see disk_holds).
  virtual std::string location() const = 0;
  // Empties the disk and gives it the request's label, serial number and
  // system files. Returns the bytes the system files take (0 without);
  // InvalidDrive for a disk that cannot be formatted, NotReady for an
  // image that cannot be opened, AccessDenied when it could not be
  // emptied, DiskFull when the system files do not fit.
  virtual Result<uint32_t> format(const FormatRequest& request) = 0;
  // Makes the target an exact copy of this disk: files, folders, dates,
  // label and system marks. UnknownMedia, with nothing changed, when the
  // two disks are not of one kind and size; NotSameDevice, with nothing
  // changed, when both are one disk; AccessDenied when part of this disk
  // could not be copied.
  virtual Status copy_to(Drive& target) = 0;
  // Writes the system files onto the disk, keeping what else it holds.
  // Returns the bytes they take; DiskFull when they do not fit.
  virtual Result<uint32_t> install_system(const SystemFiles& files) = 0;
  // Checks the whole disk; with repair set, repairs what can be repaired
  // and marks those findings repaired.
  virtual DiskCheck check(bool repair) = 0;

  // Sets the attributes of a file (read-only, hidden, system, archive).
  virtual Status set_attributes(const DosPath& path, uint8_t attributes) {
    (void)path;
    (void)attributes;
    return Status{Error::AccessDenied};
  }

  // A child program that shares the disk has run: what is cached of the
  // disk is read again.
  virtual void reload() {}
};

// A serial number as a format or a whole-disk copy gives a disk: from the
// clock, mixed with a seed of the disk's own; never 0.
uint32_t clock_serial(uint64_t seed);

// Whether the inner drive's disk lies on the outer one (is it, or lies
// inside its folder), so that emptying the outer disk would empty it.
bool disk_holds(const Drive& outer, const Drive& inner);

}  // namespace dos
