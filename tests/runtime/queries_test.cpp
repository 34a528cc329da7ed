#include <string>

#include "tests/runtime/file_machine.h"

namespace {

using file_machine::FileMachine;

class QueriesTest : public FileMachine {
 protected:
  std::string disk_free(const char* drive) {
    scriptrt::TextSlot variable(drive);
    rt().queries.disk_free(variable);
    return variable.c_str();
  }
  std::string memory_free() {
    scriptrt::TextSlot variable("junk");
    rt().queries.memory_free(variable);
    return variable.c_str();
  }
  int32_t memory_free_number() {
    return scriptrt::text_to_number(memory_free().c_str());
  }
};

// A diskette holds 1,457,664 bytes in 512-byte clusters.
TEST_F(QueriesTest, DiskFreeOfADisketteCountsWholeClusters) {
  a.write("one.bin", std::string(1, 'x'));     // 1 cluster
  a.write("full.bin", std::string(512, 'x'));  // 1
  a.write("more.bin", std::string(513, 'x'));  // 2
  a.write("none.bin", "");                     // 0
  const std::string expected = std::to_string(1457664 - 4 * 512);
  EXPECT_EQ(disk_free("A:"), expected);
  EXPECT_EQ(disk_free("a:"), expected);
  EXPECT_EQ(disk_free("B:"), "1457664");
}

TEST_F(QueriesTest, DiskFreeFallsBackToTheCurrentDrive) {
  a.write("file.bin", std::string(2000, 'x'));
  dos().select_drive(0);  // A:
  const std::string current = std::to_string(1457664 - 4 * 512);
  struct {
    const char* drive;
    std::string expected;
  } cases[] =
      {
          {"", current},     {"A", current},   {"C:\\", current},
          {"1:", current},   {"B:X", current}, {" B:", current},
          {"B:", "1457664"},  // a real drive text
          {"Q:", "0"},        // no such drive
          {"q:", "0"},
      };
  for (const auto& test : cases) {
    EXPECT_EQ(disk_free(test.drive), test.expected) << test.drive;
  }
}

// A fixed drive counts in 32 KB clusters, at most 65,535 of them.
TEST_F(QueriesTest, DiskFreeOfAFixedDriveIsWholeClusters) {
  const std::string text = disk_free("C:");
  const int64_t figure = std::stoll(text);
  EXPECT_GE(figure, 0);
  EXPECT_LE(figure, 2147450880LL);
  EXPECT_EQ(figure % 32768, 0) << text;
}

TEST_F(QueriesTest, MemoryFreeIsTheLargestBlock) {
  const int32_t before = memory_free_number();
  EXPECT_GT(before, 64 * 1024);
  EXPECT_EQ(before % 16, 0);
  EXPECT_EQ(memory_free_number(), before);  // asking takes nothing

  // Split the free memory: a hole of 1000 paragraphs below the rest.
  const dos::Allocation low = dos().allocate(1000);
  const dos::Allocation high = dos().allocate(1000);
  ASSERT_TRUE(low);
  ASSERT_TRUE(high);
  ASSERT_TRUE(dos().free(low.segment));
  const int32_t split = memory_free_number();
  // The two blocks took at least 32,000 bytes; the freed one is not
  // counted with the rest, so the figure is below the total free.
  EXPECT_LE(split, before - 32000);
  EXPECT_GT(split, 16000);
  EXPECT_TRUE(dos().free(high.segment));
  EXPECT_EQ(memory_free_number(), before);
}

TEST_F(QueriesTest, ExpandedFreeWithoutAManager) {
  scriptrt::TextSlot variable("junk");
  rt().queries.expanded_free(variable);
  EXPECT_STREQ(variable.c_str(), "0");
  EXPECT_EQ(rt().status.value, 128);
}

TEST_F(QueriesTest, ExpandedFreeCountsPagesOf16K) {
  struct {
    uint16_t pages;
    const char* expected;
  } cases[] = {
      {8, "131072"},
      {0, "0"},
      {65535, "1073725440"},
  };
  for (const auto& test : cases) {
    settings.ems_pages = test.pages;
    platform::Machine machine(settings);
    scriptrt::Runtime runtime(machine);
    runtime.process.start_up();
    runtime.status.value = 77;
    scriptrt::TextSlot variable("junk");
    runtime.queries.expanded_free(variable);
    EXPECT_STREQ(variable.c_str(), test.expected) << test.pages;
    EXPECT_EQ(runtime.status.value, 0) << test.pages;
  }
}

}  // namespace
