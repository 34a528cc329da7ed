// The disk tools on a block device the system has mounted (a loop device,
// where the machine lets a test make and mount one): each refuses it in
// so many words, start-up names it, and no byte of it changes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/disk_oracle.h"
#include "tests/support/fat_oracle.h"
#include "tests/support/session.h"
#include "tests/tools/shown.h"

namespace {

using testing_support::RunResult;
using tools_tests::shown;

TEST(MountedDevice, EveryToolRefusesItAndChangesNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "loop devices and mounts need root";
  testing_support::Session session;
  const std::string image = session.drive('C').path() + "/stick.img";
  testing_support::write_image_bytes(image, std::vector<uint8_t>(1'474'560, 0));
  if (testing_support::run_tool({"mkfs.ext2", "-q", image}).status != 0)
    GTEST_SKIP() << "mkfs.ext2 is missing";
  testing_support::LoopDevice loop(image);
  if (loop.path().empty()) GTEST_SKIP() << "no loop device can be made";
  testing_support::MountPoint point(loop.path(),
                                    session.drive('C').path() + "/mnt");
  if (!point.mounted()) GTEST_SKIP() << "this machine mounts nothing";
  const std::vector<uint8_t> before = testing_support::image_bytes(image);
  session.set("VOSKARI_DRIVE_A", loop.path());
  const std::string refusal =
      "Drive A: is in use by the system (mounted); nothing was changed.";
  const struct {
    const char* tool;
    const char* keys;
  } runs[] = {{"format.com", "{Enter}n"},
              {"label.exe", "x{Enter}"},
              {"sys.com", ""},
              {"chkdsk.exe", ""}};
  for (const auto& r : runs) {
    SCOPED_TRACE(r.tool);
    const RunResult run = session.run(r.tool, r.keys, {"A:"});
    EXPECT_EQ(run.exit_code, 4) << shown(run);
    EXPECT_NE(shown(run).find(refusal), std::string::npos) << shown(run);
    EXPECT_NE(run.output.find("VOSKARI_DRIVE_A=" + loop.path() + ": " +
                              refusal.substr(0, refusal.size() - 1)),
              std::string::npos)
        << run.output;
  }
  EXPECT_TRUE(testing_support::image_bytes(image) == before);
}

}  // namespace
