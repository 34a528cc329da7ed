// A simulated LIM expanded-memory manager, present only when configured.
// Its driver header, with the device name at offset 10, sits in upper
// memory where the interrupt 67h vector points.
#pragma once

#include <cstdint>

namespace ems {

inline constexpr uint16_t kDriverSegment = 0xD000;
inline constexpr char kDeviceName[9] = "EMMXXXX0";

// Function 42h's answer.
struct PageCount {
  uint8_t status = 0;
  uint16_t unallocated = 0;
  uint16_t total = 0;
};

// The manager's device-driver header: next driver, attributes, strategy
// and interrupt entries, then the device name.
namespace header {
inline constexpr int kNext = 0x00;        // far pointer, FFFF:FFFF: the last
inline constexpr int kAttributes = 0x04;  // 16 bits
inline constexpr int kStrategy = 0x06;    // 16 bits
inline constexpr int kInterrupt = 0x08;   // 16 bits
inline constexpr int kName = 0x0A;        // 8 bytes
inline constexpr int kSize = 0x12;
}  // namespace header

// Writes the driver header, with kDeviceName at offset 10, at `at`.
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
