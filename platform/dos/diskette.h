// Disk-level work of the disk tools on a diskette drive: what a format, a
// whole-disk copy and a system transfer do to the drive's host folder.
// Nothing outside the drive's folder is ever touched.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/dos/error.h"

namespace dos {

class FileSystem;

// Whether the diskette in a drive is write-protected: its folder is one
// the user may not change. The functions below then change nothing and
// fail with WriteProtect.
bool diskette_write_protected(FileSystem& files, uint8_t drive);

// Another drive whose folder is the diskette's own or lies inside it: a
// format or a copy onto the diskette would empty that drive too.
std::optional<uint8_t> drive_held(FileSystem& files, uint8_t drive);

// Removes everything inside a diskette drive's folder (links are removed,
// never followed; read-only folders are opened first); the folder itself
// stays. AccessDenied when something could not be removed or the folder
// holds another drive's, InvalidDrive for a drive that is not a diskette.
Status empty_diskette(FileSystem& files, uint8_t drive);

// Whether two diskette drives are one disk: the same drive, or folders of
// which one holds the other, so that emptying one empties the other.
bool same_diskette(FileSystem& files, uint8_t first, uint8_t second);

// Makes the target diskette an exact copy of the source: files, folders,
// their dates and rights, and the disk's own records (label, system marks).
// AccessDenied when any part of the source could not be copied;
// NotSameDevice, with nothing changed, when both are one disk.
Status copy_diskette(FileSystem& files, uint8_t source, uint8_t target);

// Puts the system files on a diskette: the interpreter (a small launcher
// of the one on Z:) and the two hidden system files. Returns the bytes
// they occupy on the diskette; FileNotFound when Z: holds no interpreter,
// DiskFull when a file could not be written.
Result<uint32_t> transfer_system(FileSystem& files, uint8_t drive);

// What is wrong with one entry of a drive, as the disk check finds it.
enum class Damage : uint8_t {
  None,
  Unreadable,  // the user may not read it
  NoDosName,   // its host name has no DOS form, only an alias
  LostLink,    // a link that leads nowhere, or round in a loop
};

// Looks at the host entry behind a DOS path; with fix set, repairs what
// can be repaired on a diskette (an alias becomes the host name, a lost
// link is removed). Returns the damage found and whether it was repaired.
struct EntryCheck {
  Damage damage = Damage::None;
  bool repaired = false;
};
EntryCheck check_entry(FileSystem& files, uint8_t drive, const char* path,
                       bool fix);

}  // namespace dos
