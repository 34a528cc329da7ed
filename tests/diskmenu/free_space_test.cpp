// Free Disk Space: the entry screen and the three report lines.
#include <gtest/gtest.h>

#include <string>

#include "platform/machine.h"
#include "platform/settings.h"
#include "runtime/runtime.h"
#include "tests/diskmenu/screen_checks.h"
#include "tests/support/session.h"

namespace diskmenu_tests {
namespace {

constexpr long kDiskette = 1457664;

std::string padded(const std::string& text) {
  return text + std::string(80 - text.size(), ' ');
}

// The figure a report line begins with, after its leading blanks.
long figure(const std::string& line) { return std::stol(line); }

// The largest block DOS hands out once a program has started, asked of a
// machine booted here as diskmenu's own is.
long largest_free_block() {
  platform::Settings settings;
  settings.keys = "";
  platform::Machine machine(settings);
  scriptrt::Runtime rt(machine);
  rt.process.start_up();
  scriptrt::TextSlot bytes;
  rt.queries.memory_free(bytes);
  return std::stol(bytes.c_str());
}

TEST(FreeSpaceScreen, EntryScreenInBrightCyan) {
  Session session;
  RunResult r = session.run("diskmenu", "s");
  ASSERT_FALSE(r.screens.empty()) << r.output;
  const Screen& s = r.last_wait();
  EXPECT_EQ(s.text(3, 32, 16), "Free Disk Space ") << s.picture();
  EXPECT_EQ(s.text(4, 32, 16), std::string(15, '\xC4') + " ");
  EXPECT_EQ(s.text(8, 27, 26),
            "Enter Drive To Check " + std::string(4, '\xCD') + "\x10");
  EXPECT_EQ(s.text(9, 28, 17), "(Include Colon :)");
  EXPECT_EQ(s.text(11, 31, 17), "[Enter] To Cancel");
  EXPECT_EQ(s.attr(11, 31), 0x30);
  EXPECT_EQ(s.attr(11, 48), kCyan);
  EXPECT_EQ(s.row, 8);
  EXPECT_EQ(s.col, 55);
}

// 60,000 and 40,000 bytes take 118 and 79 clusters of 512 bytes.
TEST(FreeSpaceReport, DisketteFreeBytesAndNoExpandedMemory) {
  Session session;
  session.drive('A').write("big.dat", std::string(60000, 'b'));
  session.drive('A').write("small.dat", std::string(40000, 's'));
  RunResult r = session.run("diskmenu", "sa:{Enter}x{Esc}");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  const Screen* pause = find_pause(r);
  ASSERT_NE(pause, nullptr) << r.output;
  for (int row = 1; row <= 4; ++row) {
    EXPECT_EQ(pause->text(row), std::string(80, ' ')) << pause->picture();
  }
  const long free_bytes = kDiskette - (118 + 79) * 512;
  EXPECT_EQ(pause->text(5), padded(" " + std::to_string(free_bytes) +
                                   "   Bytes Available On Drive A:"))
      << pause->picture();
  EXPECT_EQ(pause->text(6),
            padded("  " + std::to_string(largest_free_block() + 4544) +
                   "  Bytes Of Conventional Memory Free"));
  EXPECT_EQ(pause->text(7), padded(" 0   Bytes Of LIM Expanded Memory Free"));
  EXPECT_EQ(pause->text(8), std::string(80, ' '));
  EXPECT_EQ(pause->attr(5, 2), kCyan);
}

TEST(FreeSpaceReport, ExpandedMemoryOfEightPages) {
  Session session;
  session.set("VOSKARI_EMS_PAGES", "8");
  RunResult r = session.run("diskmenu", "sA:{Enter}x{Esc}");
  const Screen* pause = find_pause(r);
  ASSERT_NE(pause, nullptr) << r.output;
  EXPECT_EQ(pause->text(5), padded(" " + std::to_string(kDiskette) +
                                   "   Bytes Available On Drive A:"));
  EXPECT_EQ(pause->text(7),
            padded(" 131072   Bytes Of LIM Expanded Memory Free"));
}

// Only a letter and a colon name a drive; any other entry with a colon
// reports the current drive, labelled with the entry in capitals.
TEST(FreeSpaceReport, EntryNamesTheDriveOrTheCurrentOne) {
  struct {
    const char* entry;
    long figure;
    const char* label;
  } cases[] = {
      {"a:", kDiskette - 512, "A:"},
      {"1:", kDiskette - 512, "1:"},
      {"a:\\", kDiskette - 512, "A:\\"},
      {"b:", kDiskette, "B:"},
      {"q:", 0, "Q:"},
      {"Z :", kDiskette - 512, "Z :"},
  };
  for (const auto& c : cases) {
    Session session;
    session.drive('A').write("one.txt", "1");
    // Started in A:'s folder with C: mapped elsewhere, A: is current.
    session.set("VOSKARI_DRIVE_C", session.drive('C').path());
    session.start_in(session.drive('A').path());
    RunResult r =
        session.run("diskmenu", std::string("s") + c.entry + "{Enter}x{Esc}");
    const Screen* pause = find_pause(r);
    ASSERT_NE(pause, nullptr) << c.entry << r.output;
    EXPECT_EQ(pause->text(5), padded(" " + std::to_string(c.figure) +
                                     "   Bytes Available On Drive " + c.label))
        << c.entry << "\n"
        << pause->picture();
  }
}

// A drive that holds no DOS disk asks DOS's question at row 4 before the
// report: Fail gives the report of a drive DOS rejects, Abort ends the
// program as a critical error ends it.
TEST(FreeSpaceReport, ADriveWithoutADosDiskAsksAbortRetryFail) {
  Session session;
  session.set("VOSKARI_DRIVE_A",
              session.drive('B').write("noise.img", std::string(368640, 'Z')));
  RunResult failed = session.run("diskmenu", "sa:{Enter}f{Enter}{Esc}");
  EXPECT_EQ(failed.exit_code, 0) << failed.output;
  const Screen* report = failed.first_with("Bytes Available On Drive A:");
  ASSERT_NE(report, nullptr) << failed.last().picture();
  EXPECT_EQ(report->text(5, 1, 31), "General failure reading drive A")
      << report->picture();
  EXPECT_EQ(report->text(6, 1, 20), "Abort, Retry, Fail?F");
  EXPECT_EQ(figure(report->text(8, 1, 20)), 0);

  RunResult aborted = session.run("diskmenu", "sa:{Enter}a");
  EXPECT_NE(aborted.exit_code, 0);
  EXPECT_EQ(aborted.last().text(6, 1, 20), "Abort, Retry, Fail?A")
      << aborted.last().picture();
}

TEST(FreeSpaceReport, EnterAloneOrNoColonReturnsAtOnce) {
  for (const char* keys : {"s{Enter}", "sa{Enter}", "s   {Enter}"}) {
    Session session;
    RunResult r = session.run("diskmenu", keys);
    ASSERT_FALSE(r.screens.empty()) << keys << r.output;
    EXPECT_EQ(find_pause(r), nullptr) << keys;
    EXPECT_EQ(r.last_wait().text(3, 26, 27), "Voskari Disk Utilities v1.0")
        << keys << "\n"
        << r.last_wait().picture();
  }
}

// The disk line holds at most 88 characters of entry.
TEST(FreeSpaceReport, EntryTooLongForTheReportLineIsRefused) {
  for (size_t length : {88, 89, 127}) {
    const std::string entry = "a:" + std::string(length - 2, 'x');
    Session session;
    RunResult r = session.run("diskmenu", "s" + entry + "{Enter}x");
    const Screen* pause = find_pause(r);
    ASSERT_NE(pause, nullptr) << length << r.output;
    if (length == 88) {
      std::string upper = entry;
      for (char& ch : upper) ch = static_cast<char>(toupper(ch));
      const std::string line = " " + std::to_string(figure(pause->text(5))) +
                               "   Bytes Available On Drive " + upper;
      EXPECT_EQ((pause->text(5) + pause->text(6)).substr(0, line.size()), line)
          << pause->picture();
    } else {
      EXPECT_TRUE(pause->contains("Entry Too Long - Nothing Done"))
          << length << "\n"
          << pause->picture();
    }
  }
}

}  // namespace
}  // namespace diskmenu_tests
