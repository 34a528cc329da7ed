// Disk pieces several tools share: the drive and diskette checks, the
// volume label rules and prompt. The work itself is the drive's
// (dos::Drive), whatever kind of disk it is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/dos/hdr/error.h"
#include "platform/drives/drive.h"
#include "tools/common/tool.h"

namespace tools {

// The drive an argument names; only after require_drive said yes.
dos::Drive& drive_of(Tool& tool, const DriveArgument& drive);
// Whether two drives are one disk, so that emptying one empties the other.
bool same_disk(Tool& tool, const DriveArgument& first,
               const DriveArgument& second);

// Says why and returns false unless the argument names a diskette drive.
bool require_diskette(Tool& tool, const DriveArgument& drive, const char* what);
// Says why and returns false unless the argument names an existing drive.
bool require_drive(Tool& tool, const DriveArgument& drive);
// Says why and returns false when emptying the diskette would empty
// another drive's folder with it.
bool require_no_drive_held(Tool& tool, const DriveArgument& drive);
// Says that the diskette in the drive is write-protected and that nothing
// was changed.
void say_write_protected(Tool& tool, const DriveArgument& drive);
// Says that the volume label could not be stored on the drive's disk.
void say_label_not_stored(Tool& tool, const DriveArgument& drive);

// Says that the drive's disk cannot be used (an image not there, in use
// by another program or by the system, or not a DOS disk) and that
// nothing was changed;
// false, saying nothing, for any other error.
bool say_disk_unusable(Tool& tool, const DriveArgument& drive,
                       dos::Error error);

// Says why the system files could not be transferred to the drive.
void say_transfer_failed(Tool& tool, const DriveArgument& drive,
                         dos::Error error);

// Why a volume label cannot be used, or empty when it can.
std::string label_problem(const std::string& label);
// Asks for a label until one is acceptable; empty means none.
std::string ask_volume_label(Tool& tool);

// "1A2B-3C4D".
std::string serial_text(uint32_t serial);
// A new serial number from the clock, as a format gives a disk.
uint32_t fresh_serial();

}  // namespace tools
