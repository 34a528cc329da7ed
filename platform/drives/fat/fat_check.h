// The disk check of a FAT volume: every chain followed from its directory
// entry, every cluster accounted for. It finds what a DOS disk check
// finds (FAT copies that differ, bad entries, chains that leave the data
// area or loop, cross-linked files, sizes that do not match their chains,
// lost chains, a wrong FAT32 free count) and, asked to repair, repairs it:
// chains are ended, sizes corrected, cross-links undone by copying, lost
// chains saved as FILEnnnn.CHK files in the root.
#pragma once

#include "platform/drives/drive.h"
#include "platform/drives/fat/fat_volume.h"

namespace dos::fat {

// The findings are the drive interface's, with paths as it gives them;
// a check that cannot read the disk ends with a finding on the root.
DiskCheck check_volume(Volume& volume, bool repair);

}  // namespace dos::fat
