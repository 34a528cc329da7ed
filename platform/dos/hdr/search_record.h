// The search record (disk transfer area) that find first and next fill,
// the attribute bits it reports, and the packed date and time of a file.
#pragma once

#include <cstdint>

namespace dos {

// Offsets in the search record.
namespace dta {
inline constexpr int kReserved = 0;    // 21 bytes: the search's own state
inline constexpr int kAttribute = 21;  // 8 bits
inline constexpr int kTime = 22;       // 16 bits
inline constexpr int kDate = 24;       // 16 bits
inline constexpr int kSize = 26;       // 32 bits, low word first
inline constexpr int kName = 30;       // 13 bytes, NUL-terminated 8.3 name
inline constexpr int kRecordSize = 43;
}  // namespace dta

// This platform's use of the 21 reserved bytes: all a search needs to
// continue, so a record copied away and back goes on where it stood.
namespace search_state {
inline constexpr int kDrive = 0;       // 8 bits: 1 = A:, 0 = no search
inline constexpr int kPattern = 1;     // 11 bytes: the pattern, 8 + 3 form
inline constexpr int kAttribute = 12;  // 8 bits: the attributes asked for
inline constexpr int kIndex = 13;      // 32 bits: next entry of the folder
inline constexpr int kFolder = 17;     // 32 bits: the folder's key
}  // namespace search_state

// File attributes.
namespace attr {
inline constexpr uint8_t kReadOnly = 0x01;
inline constexpr uint8_t kHidden = 0x02;
inline constexpr uint8_t kSystem = 0x04;
inline constexpr uint8_t kVolume = 0x08;
inline constexpr uint8_t kDirectory = 0x10;
inline constexpr uint8_t kArchive = 0x20;
}  // namespace attr

// Function 57h and the search record: the packed DOS date and time.
struct FileTime {
  uint16_t time = 0;  // hours 15-11, minutes 10-5, seconds/2 4-0
  uint16_t date = 0;  // year-1980 15-9, month 8-5, day 4-0
};

// Function 36h: sectors_per_cluster is 0xFFFF for a drive that does not exist.
struct FreeSpace {
  uint16_t sectors_per_cluster = 0xFFFF;
  uint16_t available_clusters = 0;
  uint16_t bytes_per_sector = 0;
  uint16_t total_clusters = 0;
};

}  // namespace dos
