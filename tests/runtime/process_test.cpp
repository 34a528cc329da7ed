/*
 * Exercises the process part of the run-time: start-up, environment lookup, DOS error reports and
 * program exit. The fixture builds the machine from settings_ and the run-time on that machine
 * only in start(), so a test must edit the settings before calling it. start_up() stays a separate
 * call because some tests look at the state before it. Tests that end the process run inside a
 * death-test child, and the parent judges them by exit code and by the screen dump file.
 */
#include "runtime/process.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/machine.h"
#include "runtime/runtime.h"
#include "tests/support/session.h"

namespace scriptrt {
namespace {

// A headless machine on a temporary drive C:, its screens dumped to a file.
class ProcessTest : public ::testing::Test {
 protected:
  ProcessTest() {
    settings_.drives[2] = drive_c_.path();
    settings_.home = drive_c_.path();
    settings_.start_dir = drive_c_.path();
    settings_.data_dir = data_.path();
    settings_.tools_dir = tools_.path();
    settings_.comspec = "C:\\COMMAND.COM";
    settings_.dos_path = "C:\\DOS;Z:\\";
    settings_.keys = "";
    settings_.screen_dump = dump_path_;
  }

  void start() {
    machine_ = std::make_unique<platform::Machine>(settings_);
    rt_ = std::make_unique<Runtime>(*machine_);
  }

  // A whole program run inside a death test: start-up, then the body.
  template <class Body>
  void run_program(Body body) {
    // This runs in the death test's child, so machine_ and rt_ stay null in the parent; row_text()
    // cannot be used there, only dumps().
    start();
    rt_->process.start_up();
    rt_->console.use_dos_output();
    body(*rt_);
  }

  std::vector<testing_support::Screen> dumps() const {
    return testing_support::parse_dumps(data_.read("screens.txt"));
  }

  // Rows count from 0 here, but from 1 in the parsed dumps.
  std::string row_text(int row) const {
    std::string text;
    for (int col = 0; col < console::kCols; ++col)
      text += static_cast<char>(machine_->console().screen().at(row, col).ch);
    return text;
  }

  testing_support::TempDir drive_c_;
  testing_support::TempDir data_;
  testing_support::TempDir tools_;
  // Initialised from data_, so it must stay declared after it.
  std::string dump_path_ = data_.path() + "/screens.txt";
  platform::Settings settings_;
  std::unique_ptr<platform::Machine> machine_;
  // Built on *machine_ and declared after it, so it is destroyed first.
  std::unique_ptr<Runtime> rt_;
};

TEST_F(ProcessTest, StartUpRecordsTheEnvironmentAndTheSearchArea) {
  start();
  dos::Dos& dos = machine_->dos();
  rt_->process.start_up();
  EXPECT_EQ(rt_->process.environment_segment(), dos.environment_segment());
  EXPECT_NE(rt_->process.environment_segment(), 0);
  EXPECT_EQ(dos.dta(), rt_->files.search_record());
}

TEST_F(ProcessTest, StartUpGivesMemoryBackToDos) {
  start();
  dos::Dos& dos = machine_->dos();
  const dos::ProgramLayout layout = dos.program_layout();
  // A request for 65535 paragraphs is too big to succeed; it serves as a probe that reports the
  // largest free block.
  const dos::Allocation before = dos.allocate(0xFFFF);
  rt_->process.start_up();
  const dos::Allocation after = dos.allocate(0xFFFF);
  ASSERT_FALSE(after);
  // With a stack segment of 0x2000, for example, the bound below is 0xA000 - 0x2060 = 0x7FA0, so
  // largest must reach 0x7F9F.
  EXPECT_GT(after.largest, before.largest);
  // The kept block ends 96 paragraphs above the stack segment; the rest of
  // conventional memory (less one block header) is free in one piece.
  EXPECT_GE(after.largest + 1, 0xA000 - (layout.stack + 96));
}

TEST_F(ProcessTest, FindEnvMatchesWholeNamesInEitherCase) {
  start();
  rt_->process.start_up();
  struct {
    const char* name;
    const char* value;  // nullptr: not found
  } cases[] = {
      {"COMSPEC", "C:\\COMMAND.COM"},
      {"comspec", "C:\\COMMAND.COM"},
      {"PaTh", "C:\\DOS;Z:\\"},
      // A prefix or an extension of a name is another name.
      {"PAT", nullptr},
      {"COMSPECX", nullptr},
      {"NOSUCHNAME", nullptr},
      {"", nullptr},
      {"=", nullptr},
  };
  for (const auto& c : cases) {
    const char* found = rt_->process.find_env(c.name);
    if (c.value == nullptr) {
      EXPECT_EQ(found, nullptr) << c.name;
    } else {
      ASSERT_NE(found, nullptr) << c.name;
      EXPECT_STREQ(found, c.value) << c.name;
    }
  }
}

TEST_F(ProcessTest, FindEnvTakesTheFirstEntryOfTheWholeName) {
  using namespace std::string_literals;
  // The s suffix keeps the NULs that separate the entries. PATHEXT stands first to catch a prefix
  // match, and the lower-case path must win over the later PATH.
  settings_.inherited.environment =
      "PATHEXT=.EXE\0path=C:\\LOW\0PATH=C:\\SECOND\0EMPTY=\0"s;
  start();
  rt_->process.start_up();
  struct {
    const char* name;
    const char* value;
  } cases[] = {
      {"PATH", "C:\\LOW"},
      {"pathext", ".EXE"},
      {"EMPTY", ""},
  };
  for (const auto& c : cases) {
    const char* found = rt_->process.find_env(c.name);
    ASSERT_NE(found, nullptr) << c.name;
    EXPECT_STREQ(found, c.value) << c.name;
  }
  // The fixture sets comspec, yet the inherited block has no such entry and none is added to it.
  EXPECT_EQ(rt_->process.find_env("COMSPEC"), nullptr);
}

TEST_F(ProcessTest, FindEnvBeforeStartUpFindsNothing) {
  start();
  EXPECT_EQ(rt_->process.find_env("COMSPEC"), nullptr);
}

TEST_F(ProcessTest, ReportDosErrorPrintsBannerMessageAndLineEnd) {
  start();
  rt_->process.start_up();
  rt_->console.use_dos_output();
  struct {
    uint16_t code;
    const char* message;
  } cases[] = {
      {1, "Invalid function number"},
      {8, "Insufficient memory"},
      {9, "Invalid memory block address"},
      {15, "Invalid drive specified"},
      {16, "Attempted to remove the current directory"},
      {18, "No more files"},
      // Codes DOS gives no message for.
      {0, "Unknown error 0"},
      {14, "Unknown error 14"},
      {19, "Unknown error 19"},
      {65535, "Unknown error 65535"},
  };
  // Each report must take exactly one row. The table has to stay below 25 cases, or the screen
  // would scroll and the row count no longer hold.
  int row = 0;
  for (const auto& c : cases) {
    rt_->process.report_dos_error(c.code);
    const std::string expected = std::string("*** ERROR ***  ") + c.message;
    // The extra blank proves the message ends there; otherwise "Unknown error 190" would pass for
    // 19.
    EXPECT_EQ(row_text(row).substr(0, expected.size() + 1), expected + " ");
    ++row;
    EXPECT_EQ(machine_->console().screen().row(), row);
    EXPECT_EQ(machine_->console().screen().col(), 0);
  }
}

TEST_F(ProcessTest, ExitCodeIsTheLowByteOfTheNumber) {
  struct {
    const char* text;
    // 257 is 0x101, which leaves 1; -1 has all bits set, which leaves 255. Text without a number
    // counts as 0.
    int code;
  } cases[] = {{"257", 1}, {"-1", 255}, {"", 0}, {"none", 0}, {"42", 42}};
  for (const auto& c : cases) {
    EXPECT_EXIT(
        run_program([&](Runtime& rt) { rt.process.exit_with_code(c.text); }),
        ::testing::ExitedWithCode(c.code), "")
        << '"' << c.text << '"';
  }
}

TEST_F(ProcessTest, EndProgramLeavesAClearedWhiteOnBlueScreen) {
  EXPECT_EXIT(run_program([](Runtime& rt) {
                // Leaves text and bright cyan on blue behind, so the exit has both to clear.
                rt.console.print_text("\\\\27[0m\\\\27[44;36;1mMenu");
                rt.process.end_program();
              }),
              ::testing::ExitedWithCode(0), "");
  const auto screens = dumps();
  ASSERT_FALSE(screens.empty());
  const testing_support::Screen& last = screens.back();
  EXPECT_EQ(last.reason, "exit");
  EXPECT_EQ(last.row, 1);
  EXPECT_EQ(last.col, 1);
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(last.text(row), std::string(80, ' ')) << last.picture();
    // 0x17 is background 1, blue, with foreground 7, white. ASSERT stops at the first wrong cell
    // instead of reporting up to 2000.
    for (int col = 1; col <= 80; ++col)
      ASSERT_EQ(last.attr(row, col), 0x17) << row << "," << col;
  }
}

}  // namespace
}  // namespace scriptrt
