// The expanded-memory manager's presence in upper memory.
#include "platform/ems/ems.h"

#include <cstring>

#include "platform/dos/hdr/device_header.h"

namespace ems {
namespace {

namespace device_header = dos::device_header;

// A character device with IOCTL, as expanded-memory drivers declare.
constexpr uint16_t kCharacterDevice = 0xC000;
// Notional entry points just behind the header.
constexpr uint16_t kStrategyEntry = device_header::kSize;
constexpr uint16_t kInterruptEntry = device_header::kSize + 1;

void put_word(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value & 0xFF);
  at[1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

void write_driver_header(uint8_t* at) {
  put_word(at + device_header::kNext, 0xFFFF);
  put_word(at + device_header::kNext + 2, 0xFFFF);
  put_word(at + device_header::kAttributes, kCharacterDevice);
  put_word(at + device_header::kStrategy, kStrategyEntry);
  put_word(at + device_header::kInterrupt, kInterruptEntry);
  std::memcpy(at + device_header::kName, kDeviceName, 8);
  at[kStrategyEntry] = 0xCB;   // retf
  at[kInterruptEntry] = 0xCB;  // retf
}

}  // namespace ems
