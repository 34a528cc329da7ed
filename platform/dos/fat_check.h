// The disk check of a FAT volume: every chain followed from its directory
// entry, every cluster accounted for. It finds what a DOS disk check
// finds (FAT copies that differ, bad entries, chains that leave the data
// area or loop, cross-linked files, sizes that do not match their chains,
// lost chains, a wrong FAT32 free count) and, asked to repair, repairs it:
// chains are ended, sizes corrected, cross-links undone by copying, lost
// chains saved as FILEnnnn.CHK files in the root.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos/fat_volume.h"

namespace dos::fat {

enum class Problem : uint8_t {
  FatCopiesDiffer,  // a FAT copy differs from the first
  BadEntry,         // a name DOS cannot hold, or a first cluster off the disk
  BadChain,         // a chain that leaves the data area, meets a free
                    // cluster or loops; amount: the clusters it keeps
  CrossLinked,      // amount: the cluster it shares with another file
  SizeWrong,        // amount: the size its chain gives it
  Unreadable,       // a directory that cannot be read
  LostChains,       // amount: lost clusters, chains: in how many chains
  FreeCountWrong,   // the FAT32 FSInfo free count is wrong
};

struct ProblemFound {
  std::string path;  // from the root, names joined by '\'; empty for the disk
  Problem kind = Problem::BadEntry;
  bool repaired = false;
  uint64_t amount = 0;
  uint32_t chains = 0;
};

// The figures of a check, those of the disk as the repairs left it.
struct VolumeCheck {
  uint32_t cluster_bytes = 0;
  uint32_t total_clusters = 0;
  uint32_t free_clusters = 0;
  uint32_t bad_clusters = 0;
  uint32_t hidden_files = 0;
  uint64_t hidden_bytes = 0;
  uint32_t directories = 0;
  uint64_t directory_bytes = 0;
  uint32_t user_files = 0;
  uint64_t user_bytes = 0;
  std::vector<ProblemFound> problems;
  // Set when the check itself could not go on (an unreadable FAT) or a
  // repair could not be written.
  Error failure = Error::None;
};

VolumeCheck check_volume(Volume& volume, bool repair);

}  // namespace dos::fat
