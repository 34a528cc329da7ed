// CON, NUL, PRN and AUX.
#include "platform/dos/devices.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/console/console.h"
#include "platform/dos/printer.h"
#include "platform/drives/dos_names.h"

namespace dos {
namespace {

constexpr uint8_t kLineCapacity = 128;

}  // namespace

Result<uint16_t> ConDevice::read(uint8_t* buffer, uint16_t count) {
  // Without this a read of nothing would wait for a typed line.
  if (count == 0) return Result<uint16_t>{0};
  if (pending_.empty()) {
    // Laid out like DOS's buffered input: the capacity in byte 0, the typed length in byte 1, the
    // text from byte 2.
    uint8_t line[2 + kLineCapacity] = {kLineCapacity};
    console_.read_line(line);
    pending_.assign(reinterpret_cast<const char*>(line + 2), line[1]);
    pending_ += "\r\n";
    console_.write('\n');  // the return was echoed, the line feed is ours
  }
  // What does not fit waits for the next read: a typed DIR is five bytes with CR LF, so reads of 2
  // give DI, then R and CR, then LF.
  const size_t n = std::min<size_t>(count, pending_.size());
  std::memcpy(buffer, pending_.data(), n);
  pending_.erase(0, n);
  return Result<uint16_t>{static_cast<uint16_t>(n)};
}

Result<uint16_t> ConDevice::write(const uint8_t* buffer, uint16_t count) {
  console_.write(buffer, count);
  return Result<uint16_t>{count};
}

// If the open fails, fd_ is -1, which only host_descriptor passes on; reads and writes do not use
// it.
NulDevice::NulDevice() : fd_(::open("/dev/null", O_RDWR | O_CLOEXEC)) {}

NulDevice::~NulDevice() {
  if (fd_ >= 0) ::close(fd_);
}

PrnDevice::PrnDevice(Printer& printer) : printer_(printer) {
  // Paired with the release in the destructor: one acquire for each device object.
  printer_.acquire();
}

PrnDevice::~PrnDevice() { printer_.release(); }

Result<uint16_t> PrnDevice::write(const uint8_t* buffer, uint16_t count) {
  return printer_.write(buffer, count);
}

int PrnDevice::host_descriptor() const { return printer_.descriptor(); }

Result<std::shared_ptr<OpenFile>> open_device(Device device,
                                              console::Console& console,
                                              Printer& printer) {
  using Opened = Result<std::shared_ptr<OpenFile>>;
  switch (device) {
    case Device::Con:
      return Opened{std::make_shared<ConDevice>(console)};
    case Device::Nul:
    case Device::Aux:
      return Opened{std::make_shared<NulDevice>()};
    case Device::Prn:
      // Opened before the device is made, so a failure leaves no PrnDevice holding the printer.
      if (const Status opened = printer.open(); !opened) {
        return Opened::fail(opened.error);
      }
      return Opened{std::make_shared<PrnDevice>(printer)};
  }
  return Opened::fail(Error::FileNotFound);
}

}  // namespace dos
