// A simulated LIM expanded-memory manager, present only when configured.
// Its driver header, with the device name at offset 10, sits in upper
// memory where the interrupt 67h vector points.
#pragma once

#include <cstdint>

namespace ems {

inline constexpr uint16_t kDriverSegment = 0xD000;
inline constexpr char kDeviceName[9] = "EMMXXXX0";
// The interrupt whose vector points at the driver.
inline constexpr uint8_t kInterruptNumber = 0x67;
// The bytes of one expanded-memory page.
inline constexpr uint32_t kPageBytes = 16384;

// Function 42h's answer.
struct PageCount {
  uint8_t status = 0;
  uint16_t unallocated = 0;
  uint16_t total = 0;
};

// Writes the driver header (dos::device_header), with kDeviceName as its
// name, at `at`.
void write_driver_header(uint8_t* at);

class Manager {
 public:
  explicit Manager(uint16_t pages) : pages_(pages) {}

  // 40h: get status; 0 means the manager works.
  uint8_t status() const { return 0; }
  // 42h: unallocated and total pages.
  PageCount page_count() const { return PageCount{0, pages_, pages_}; }

 private:
  uint16_t pages_;
};

}  // namespace ems
