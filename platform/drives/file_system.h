// The drive map and the DOS view of its drives: names, paths, searches,
// attributes, times and free space. Each drive is a Drive: a host folder
// or a FAT image; only the drive map knows which.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/hdr/error.h"
#include "platform/drives/dos_names.h"
#include "platform/drives/open_file.h"

namespace platform {
struct Settings;
}

namespace dos {

class Drive;

// The drive letters A: to Z:.
inline constexpr uint8_t kLetters = 26;

class FileSystem {
 public:
  explicit FileSystem(const platform::Settings& settings);
  ~FileSystem();
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;

  // At start-up in a program no parent started: mounts every drive a
  // setting maps and names, one line each, what keeps one from being used.
  std::vector<std::string> start_up_problems(
      const platform::Settings& settings);

  // Drives, 0 = A:.
  uint8_t current_drive() const;
  uint8_t select_drive(uint8_t drive);  // returns the number of letters
  bool drive_exists(uint8_t drive) const;
  bool is_diskette(uint8_t drive) const;
  // The drive behind a letter (0 = A:), for the disk tools' whole-disk
  // work; nullptr when the letter has none.
  Drive* drive(uint8_t drive);
  // The run-time's steps of work, for every drive; steps may nest, the
  // outermost one counts.
  void begin_step();
  void end_step();
  // A key wait, a child or the end: any step ends and every drive makes
  // its writes durable.
  void settle();
  // Whether a drive (0 = A:) holds a disk it can use: NotReady or
  // UnknownMedia when not; a letter without a drive is ready (its services
  // answer for it). retry looks at the disk afresh after such an answer.
  Status ready(uint8_t drive);
  void retry(uint8_t drive);
  // Current directory of a drive (0 = default, 1 = A:), no drive letter,
  // no leading backslash, at most 63 bytes and a NUL.
  Status current_directory(uint8_t drive, char* out64) const;
  Status change_directory(const char* path);

  Result<std::shared_ptr<OpenFile>> open(const char* path, uint8_t access);
  Result<std::shared_ptr<OpenFile>> create(const char* path,
                                           uint8_t attributes);
  Status remove(const char* path);
  Status rename(const char* old_path, const char* new_path);
  Status make_directory(const char* path);
  Status remove_directory(const char* path);
  Result<uint8_t> attributes(const char* path);

  // Find first and next; the whole state of a search lives in the 21
  // reserved bytes of the record, which receives the found entry.
  Status find_first(const char* pattern, uint8_t attributes, uint8_t* dta);
  Status find_next(uint8_t* dta);

  FreeSpace free_space(uint8_t drive);

  // The host file a DOS path names (for program execution).
  Result<std::string> host_path(const char* path);
  // The drive map and current directories, handed to a child in its
  // environment, and read back there by the constructor.
  std::string export_state() const;
  // The descriptors of the open disk images, which a child inherits so
  // that the image's lock is the family's; after the child has run, every
  // drive reads its disk afresh.
  std::vector<int> shared_descriptors() const;
  void reload_drives();

  // The disk's own records, for the disk tools (drive 0 = default, 1 = A:).
  // The volume label, empty when the disk has none.
  Result<std::string> volume_label(uint8_t drive);
  // Sets the label (at most 11 characters, stored in capitals); an empty
  // label removes it.
  Status set_volume_label(uint8_t drive, const char* label);
  // The serial number, made and kept on a diskette when first asked for.
  Result<uint32_t> serial_number(uint8_t drive);
  Status set_serial_number(uint8_t drive, uint32_t serial);
  // Marks a file as a system file (attributes hidden and system, so a
  // search with attribute 0 no longer finds it) or unmarks it.
  Status set_system_file(const char* path, bool system);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace dos
