// Disk images built from scripts: the interpreter and FORMAT on an image
// drive with SOURCE_DATE_EPOCH give the same bytes every time, whatever
// the source files' own times, and the host's FAT tools read it all back;
// the tools run from a pipe take their answers from it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/fat_oracle.h"
#include "tests/support/session.h"

namespace {

using testing_support::fsck_complaints;
using testing_support::mtype;
using testing_support::run_tool;
using testing_support::RunResult;
using testing_support::Session;

// 14 November 2023 22:13:20 UTC.
constexpr char kEpoch[] = "1700000000";

struct Source {
  const char* path;  // below C:\BUILD
  std::string bytes;
};

const std::vector<Source>& sources() {
  static const std::vector<Source> files = {
      {"README.TXT", "read me\r\n"},
      {"DATA.BIN", std::string(20000, '\x5a')},
      {"DOCS/MANUAL.TXT", "the manual\r\n"},
  };
  return files;
}

constexpr char kBuild[] =
    "@ECHO OFF\r\n"
    "FORMAT A: /V:DATA\r\n"
    "IF ERRORLEVEL 1 GOTO end\r\n"
    "MD A:\\DOCS\r\n"
    "COPY C:\\BUILD\\*.* A:\\\r\n"
    "COPY C:\\BUILD\\DOCS\\*.* A:\\DOCS\r\n"
    ":end\r\n";

class ScriptedImage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing_support::have_fat_tools())
      GTEST_SKIP() << "dosfstools and mtools are needed";
  }

  // The sources on a fresh C:, their times the given host time, built by
  // BUILD.BAT into a new image; the image's path.
  std::string build(const std::string& name, time_t sources_time) {
    Session session;
    for (const Source& source : sources()) {
      const std::string path = session.drive('C').write(
          std::string("BUILD/") + source.path, source.bytes);
      const utimbuf times{sources_time, sources_time};
      utime(path.c_str(), &times);
    }
    session.drive('C').write("BUILD.BAT", kBuild);
    const std::string image = images.path() + "/" + name;
    session.set("VOSKARI_DRIVE_A", image);
    session.set("SOURCE_DATE_EPOCH", kEpoch);
    // FORMAT's Enter comes from the pipe, as in a shell script.
    const RunResult run =
        session.run_piped("command.com", "\n", {"/C", "BUILD.BAT"});
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_NE(run.output.find("        2 file(s) copied"), std::string::npos)
        << run.output;
    return image;
  }

  testing_support::TempDir images;
};

TEST_F(ScriptedImage, TheSameInputsGiveTheSameBytes) {
  // A checkout a day apart: both later than the epoch.
  const std::string first = build("first.img", 1750000000);
  const std::string second = build("second.img", 1750086400);
  const std::vector<uint8_t> bytes = testing_support::image_bytes(first);
  ASSERT_EQ(bytes.size(), 1474560u);
  EXPECT_TRUE(bytes == testing_support::image_bytes(second));

  EXPECT_EQ(fsck_complaints(first), "");
  for (const Source& source : sources())
    EXPECT_EQ(mtype(first, std::string("::/") + source.path), source.bytes)
        << source.path;
  const std::string listing = run_tool({"mdir", "-i", first, "::/DOCS"}).output;
  EXPECT_NE(listing.find("MANUAL   TXT        12 2023-11-14  22:13"),
            std::string::npos)
      << listing;
  EXPECT_NE(run_tool({"mlabel", "-s", "-i", first, "::"}).output.find("DATA"),
            std::string::npos);

  // The same files put in a fresh image by mtools list the same.
  const std::string other = images.path() + "/mtools.img";
  ASSERT_FALSE(testing_support::make_image(other, 1440).empty());
  testing_support::TempDir host;
  ASSERT_EQ(run_tool({"mmd", "-i", other, "::/DOCS"}).status, 0);
  for (const Source& source : sources()) {
    const std::string file = host.write(source.path, source.bytes);
    ASSERT_EQ(
        run_tool({"mcopy", "-i", other, file, std::string("::/") + source.path})
            .status,
        0);
  }
  // The order of the entries is each writer's own: the names are compared.
  auto bare = [](const std::string& image) {
    std::istringstream lines(
        run_tool({"mdir", "-/", "-b", "-i", image, "::"}).output);
    std::set<std::string> names;
    for (std::string line; std::getline(lines, line);) names.insert(line);
    return names;
  };
  EXPECT_EQ(bare(first), bare(other));
}

TEST_F(ScriptedImage, ACopyThatDoesNotFitFailsTheScript) {
  Session session;
  session.drive('C').write("BIG/ONE.DAT", std::string(1000000, 'a'));
  session.drive('C').write("BIG/TWO.DAT", std::string(1000000, 'b'));
  session.set("VOSKARI_DRIVE_A", images.path() + "/full.img");
  ASSERT_EQ(session.run_piped("format.com", "\n", {"A:", "/V:FULL"}).exit_code,
            0);
  const RunResult run =
      session.run_piped("command.com", "", {"/C", "COPY C:\\BIG\\*.* A:\\"});
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_NE(run.output.find("Insufficient disk space"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("        1 file(s) copied"), std::string::npos)
      << run.output;
  EXPECT_EQ(fsck_complaints(images.path() + "/full.img"), "");
  // The part that did not fit is not left behind.
  const std::string left =
      run_tool({"mdir", "-b", "-i", images.path() + "/full.img", "::"}).output;
  EXPECT_NE(left.find("ONE.DAT"), std::string::npos) << left;
  EXPECT_EQ(left.find("TWO.DAT"), std::string::npos) << left;
}

TEST_F(ScriptedImage, ToolsInAPipeTakeTheirAnswersFromIt) {
  Session session;
  const std::string image = images.path() + "/piped.img";
  session.set("VOSKARI_DRIVE_A", image);
  session.set("VOSKARI_DRIVE_B", images.path() + "/copy.img");
  struct {
    std::vector<std::string> args;
    const char* input;
    const char* label;  // on A: afterwards
  } cases[] = {
      // CR LF, CR and LF each end one answer.
      {{"format.com", "A:", "/V"}, "\r\nLABEL\r\nN\r\n", "LABEL"},
      {{"format.com", "A:", "/V"}, "\rCR ONLY\rN\r", "CR ONLY"},
      {{"format.com", "A:", "/V"}, "\nLF ONLY\nN\n", "LF ONLY"},
      {{"format.com", "A:", "/V:GIVEN"}, "\n", "GIVEN"},
      {{"label.exe", "A:", "NAMED"}, "", "NAMED"},
  };
  for (const auto& one : cases) {
    const std::vector<std::string> args(one.args.begin() + 1, one.args.end());
    const RunResult run = session.run_piped(one.args[0], one.input, args);
    EXPECT_EQ(run.exit_code, 0) << one.input << run.output;
    EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << run.output;
    EXPECT_NE(
        run_tool({"mlabel", "-s", "-i", image, "::"}).output.find(one.label),
        std::string::npos)
        << one.args[0] << " " << one.input << run.output;
    EXPECT_EQ(fsck_complaints(image), "");
  }
  // A label given that cannot be one is refused before anything is written.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"format.com", "A:", "/V:BAD*NAME"},
        std::vector<std::string>{"label.exe", "A:", "TWELVE CHARS"}}) {
    const RunResult refused = session.run_piped(
        args[0], "\n", std::vector<std::string>(args.begin() + 1, args.end()));
    EXPECT_EQ(refused.exit_code, 4) << refused.output;
    EXPECT_NE(refused.output.find("volume label"), std::string::npos)
        << refused.output;
    EXPECT_NE(
        run_tool({"mlabel", "-s", "-i", image, "::"}).output.find("NAMED"),
        std::string::npos)
        << args[0];
  }
  // DISKCOPY asks nothing of a pipe: the drives are the disks.
  ASSERT_FALSE(
      testing_support::make_image(images.path() + "/copy.img", 1440).empty());
  const RunResult copied = session.run_piped("diskcopy.com", "", {"A:", "B:"});
  EXPECT_EQ(copied.exit_code, 0) << copied.output;
  EXPECT_EQ(copied.output.find("Press ENTER"), std::string::npos)
      << copied.output;
  EXPECT_NE(run_tool({"mlabel", "-s", "-i", images.path() + "/copy.img", "::"})
                .output.find("NAMED"),
            std::string::npos);
}

}  // namespace
