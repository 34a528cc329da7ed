/*
 * Checks which paths name a DOS device and how the NUL and printer devices behave once opened.
 * device_named looks only at the last component of a path, and the device objects then take reads
 * and writes that report a value and a carry for failure. Printer devices share one Printer, whose
 * file stays open as long as a device that has written to it exists.
 */
#include "platform/dos/devices.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "platform/dos/printer.h"
#include "tests/support/session.h"

namespace dos {
namespace {

TEST(DeviceNames, TheLastComponentWithoutExtensionInAnyCase) {
  struct {
    const char* path;
    std::optional<Device> device;
  } cases[] = {
      // The plain names and their colon forms.
      {"CON", Device::Con},
      {"con:", Device::Con},
      {"PRN", Device::Prn},
      {"prn", Device::Prn},
      {"Nul", Device::Nul},
      {"AUX:", Device::Aux},
      // In any folder, on any drive, with any extension.
      {"c:\\dir\\nul.txt", Device::Nul},
      {"A:NUL", Device::Nul},
      {"c:/x/Con.", Device::Con},
      {"\\PRN.DOC", Device::Prn},
      {"prn ", Device::Prn},
      // Not devices.
      {"CONFIG.SYS", std::nullopt},
      {"PRINTER", std::nullopt},
      {"c:\\con\\file.txt", std::nullopt},
      {"nul\\", std::nullopt},
      {"C:", std::nullopt},
      {"", std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(device_named(c.path), c.device)
        << (c.path != nullptr ? c.path : "(null)");
  }
}

TEST(NulDevice, TakesEverythingAndGivesNothing) {
  NulDevice nul;
  uint8_t buffer[16] = {1, 2, 3};
  EXPECT_EQ(nul.write(buffer, 16).value, 16);
  // Zero bytes without carry is how DOS reports end of file; the buffer must stay untouched.
  const auto got = nul.read(buffer, 16);
  EXPECT_FALSE(got.carry());
  EXPECT_EQ(got.value, 0);
  EXPECT_EQ(buffer[0], 1);
  // A child's output sent to NUL must be lost as well.
  ASSERT_GE(nul.host_descriptor(), 0);
  EXPECT_EQ(::write(nul.host_descriptor(), "x", 1), 1);
}

TEST(PrnDevice, HoldsThePrinterOpenUntilTheLastDeviceGoes) {
  testing_support::TempDir dir;
  // Declared before the devices that refer to it, so it is destroyed after them.
  Printer printer(dir.path() + "/out.prn", dir.path());
  auto first = std::make_unique<PrnDevice>(printer);
  auto second = std::make_unique<PrnDevice>(printer);
  const uint8_t bytes[] = {'a', 0, 0xFF};
  EXPECT_EQ(first->write(bytes, 3).value, 3);
  EXPECT_TRUE(printer.is_open());
  first.reset();
  EXPECT_TRUE(printer.is_open());
  EXPECT_EQ(second->write(bytes, 1).value, 1);
  second.reset();
  EXPECT_FALSE(printer.is_open());
  // The literal is split because \xFF followed directly by a would be read as one longer hex
  // escape. The length of 4 keeps the zero byte, and the second device's byte follows the first
  // three in the same file.
  EXPECT_EQ(dir.read("out.prn"), std::string("a\0\xFF"
                                             "a",
                                             4));
}

}  // namespace
}  // namespace dos
