// The character devices a DOS name opens in any folder: CON, NUL, PRN
// and AUX.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/dos/hdr/error.h"
#include "platform/drives/dos_names.h"
#include "platform/drives/open_file.h"

namespace console {
class Console;
}

namespace dos {

class Printer;

// The keyboard and screen. Reads hand out a typed line with CR LF, as
// DOS reads CON in cooked mode; writes go through the console driver.
class ConDevice : public OpenFile {
 public:
  explicit ConDevice(console::Console& console) : console_(console) {}
  Result<uint16_t> read(uint8_t* buffer, uint16_t count) override;
  Result<uint16_t> write(const uint8_t* buffer, uint16_t count) override;
  bool is_device() const override { return true; }

 private:
  console::Console& console_;
  std::string pending_;  // what is left of the last line read
};

// The null device, and AUX, which has nothing attached: reads give no
// bytes, writes take all.
class NulDevice : public OpenFile {
 public:
  NulDevice();
  ~NulDevice() override;
  NulDevice(const NulDevice&) = delete;
  NulDevice& operator=(const NulDevice&) = delete;
  Result<uint16_t> read(uint8_t*, uint16_t) override {
    return Result<uint16_t>{0};
  }
  Result<uint16_t> write(const uint8_t*, uint16_t count) override {
    return Result<uint16_t>{count};
  }
  bool is_device() const override { return true; }
  // /dev/null, so that a child's standard output sent here is lost too.
  int host_descriptor() const override { return fd_; }

 private:
  int fd_ = -1;
};

// The printer. Each PRN handle's device holds the printer open; it closes
// (and its command is waited for) when the last one is gone.
class PrnDevice : public OpenFile {
 public:
  explicit PrnDevice(Printer& printer);
  ~PrnDevice() override;
  PrnDevice(const PrnDevice&) = delete;
  PrnDevice& operator=(const PrnDevice&) = delete;
  Result<uint16_t> read(uint8_t*, uint16_t) override {
    return Result<uint16_t>{0};
  }
  Result<uint16_t> write(const uint8_t* buffer, uint16_t count) override;
  bool is_device() const override { return true; }
  int host_descriptor() const override;

 private:
  Printer& printer_;
};

// Opens a device for a handle; PRN fails with the printer's error when
// the printer cannot be opened.
Result<std::shared_ptr<OpenFile>> open_device(Device device,
                                              console::Console& console,
                                              Printer& printer);

}  // namespace dos
