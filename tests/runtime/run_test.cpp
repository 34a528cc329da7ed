// run_command and run_program on temporary drives: the candidates in
// order, the interpreter fallback, the tails, the file control blocks, the
// drive switch, the status word and the limits of the buffers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/runtime/file_machine.h"

namespace {

std::string unhex(const std::string& text) {
  std::string out;
  for (size_t i = 0; i + 1 < text.size(); i += 2)
    out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
  return out;
}

// One start of a logging program: which one, and the tail it found.
struct Start {
  std::string label;
  std::string tail;  // the text the length byte counts
};

class Running : public file_machine::FileMachine {
 protected:
  Running() {
    settings.dos_path = "C:\\ONE;C:\\TWO";
    settings.comspec = "C:\\SHELL.COM";
    program("shell.com", "SHELL");
  }

  // A host program on C: that logs its label and its tail, then exits.
  void program(const std::string& file, const std::string& label,
               int exit_code = 0, mode_t mode = 0755) {
    const std::string path =
        c.write(file, "#!/bin/sh\necho \"" + label + " $VOSKARI_TAIL\" >> " +
                          data.path() + "/log\nexit " +
                          std::to_string(exit_code) + "\n");
    chmod(path.c_str(), mode);
  }

  std::vector<Start> runs() {
    std::vector<Start> out;
    std::istringstream in(data.read("log"));
    std::string label, hex;
    while (in >> label >> hex) {
      const std::string tail = unhex(hex);
      out.push_back({label, tail.substr(1, static_cast<uint8_t>(tail[0]))});
    }
    return out;
  }

  scriptrt::CommandTail tail(const char* text) {
    scriptrt::CommandTail t;
    scriptrt::copy_text(text, t.text);
    return t;
  }
};

// Which program a name starts, given the files on C: and the PATH.
struct Candidates {
  std::string path;
  const char* directory;           // current directory of C:
  std::vector<const char*> files;  // a leading '-' means not executable
  const char* name;
  const char* expected;  // the file that ran, or SHELL for the interpreter
};

class CandidateOrder : public Running,
                       public ::testing::WithParamInterface<Candidates> {};

TEST_P(CandidateOrder, FirstCandidateThatStartsRuns) {
  const Candidates& given = GetParam();
  settings.dos_path = given.path;
  for (std::string file : given.files) {
    const bool executable = file[0] != '-';
    if (!executable) file.erase(0, 1);
    program(file, file, 0, executable ? 0755 : 0644);
  }
  c.mkdir("sub");
  ASSERT_TRUE(dos().change_directory(given.directory));
  scriptrt::CommandTail arguments = tail(" \r");
  rt().process.run_program(given.name, arguments);
  const std::vector<Start> ran = runs();
  ASSERT_EQ(ran.size(), 1u) << given.name;
  EXPECT_EQ(ran[0].label, given.expected) << given.name;
}

const std::string kLongEntry = "C:\\" + std::string(70, 'X');

INSTANTIATE_TEST_SUITE_P(
    Running, CandidateOrder,
    ::testing::Values(
        // The current directory first, ".com" before ".exe", then PATH.
        Candidates{"C:\\ONE;C:\\TWO",
                   "\\",
                   {"one/prog.com", "two/prog.com", "prog.exe"},
                   "PROG",
                   "prog.exe"},
        Candidates{"C:\\ONE;C:\\TWO",
                   "\\",
                   {"prog.exe", "prog.com"},
                   "PROG",
                   "prog.com"},
        Candidates{"C:\\ONE;C:\\TWO",
                   "\\",
                   {"two/prog.exe", "two/prog.com"},
                   "prog",
                   "two/prog.com"},
        Candidates{
            "C:\\ONE;C:\\TWO", "\\", {"two/prog.exe"}, "PROG", "two/prog.exe"},
        // A name with an extension is started as it stands.
        Candidates{"C:\\ONE;C:\\TWO",
                   "\\",
                   {"one/format.exe", "two/format.com"},
                   "FORMAT.COM",
                   "two/format.com"},
        Candidates{
            "C:\\ONE", "\\", {"one/prog.exe"}, "ONE\\PROG", "one/prog.exe"},
        // A file that is not a host program is passed over.
        Candidates{"C:\\ONE",
                   "\\",
                   {"-prog.com", "one/prog.com"},
                   "PROG",
                   "one/prog.com"},
        // An entry ending in '\' or '/' gets none added; an empty entry is the
        // root of the current drive.
        Candidates{"C:\\ONE\\", "\\", {"one/prog.com"}, "PROG", "one/prog.com"},
        Candidates{"C:/ONE/", "\\", {"one/prog.com"}, "PROG", "one/prog.com"},
        Candidates{";C:\\ONE",
                   "\\SUB",
                   {"prog.com", "one/prog.com"},
                   "PROG",
                   "prog.com"},
        // An entry too long for the buffer is skipped, not cut.
        Candidates{kLongEntry + ";C:\\ONE",
                   "\\",
                   {"one/prog.com"},
                   "PROG",
                   "one/prog.com"},
        // Only the last component's dot is an extension.
        Candidates{"C:\\UTIL.V2",
                   "\\",
                   {"util.v2/prog.com"},
                   "PROG",
                   "util.v2/prog.com"},
        // A batch file is never started; nothing found goes to the
        // interpreter.
        Candidates{
            "C:\\ONE", "\\", {"prog.bat", "one/prog.bat"}, "PROG.BAT", "SHELL"},
        Candidates{"C:\\ONE", "\\", {}, "NOSUCH", "SHELL"},
        Candidates{
            "C:\\ONE", "\\", {"one/prog.com"}, "PROG;rm -rf one", "SHELL"}));

TEST_F(Running, InterpreterReceivesSlashCNameAndTidiedArguments) {
  struct {
    const char* name;
    const char* arguments;
    const char* expected;
  } cases[] = {
      {"NOSUCH", " A: B: \r", "/C NOSUCH  A: B:"},
      {"PROG.BAT", " X \r", "/C PROG.BAT  X"},
      {"NOSUCH", " \r", "/C NOSUCH "},
  };
  for (const auto& one : cases) {
    scriptrt::CommandTail arguments = tail(one.arguments);
    rt().process.run_program(one.name, arguments);
  }
  const std::vector<Start> ran = runs();
  ASSERT_EQ(ran.size(), 3u);
  for (size_t i = 0; i < ran.size(); ++i) {
    EXPECT_EQ(ran[i].label, "SHELL");
    EXPECT_EQ(ran[i].tail, cases[i].expected);
  }
}

TEST_F(Running, TailLengthsAndTrailingBlanks) {
  program("prog.com", "PROG");
  struct {
    const char* arguments;
    uint8_t length;
    std::string text_after;  // the argument text once tidied
  } cases[] = {
      {" A: B: \r", 6, " A: B:\r\r"},
      {" \r", 0, "\r\r"},
      {" a: /F \r", 6, " a: /F\r\r"},
      {" B:   ", 3, " B:\r\r\r"},
  };
  for (const auto& one : cases) {
    scriptrt::CommandTail arguments = tail(one.arguments);
    rt().process.run_program("PROG", arguments);
    EXPECT_EQ(arguments.length, one.length) << one.arguments;
    EXPECT_EQ(std::string(arguments.text.c_str()), one.text_after);
  }
  // run_command keeps trailing blanks.
  scriptrt::CommandTail command = tail(" /C LABEL A: \r");
  rt().process.run_command(command);
  EXPECT_EQ(command.length, 13);

  const std::vector<Start> ran = runs();
  ASSERT_EQ(ran.size(), 5u);
  EXPECT_EQ(ran[0].tail, " A: B:");
  EXPECT_EQ(ran[1].tail, "");
  EXPECT_EQ(ran[2].tail, " a: /F");
  EXPECT_EQ(ran[4].label, "SHELL");
  EXPECT_EQ(ran[4].tail, " /C LABEL A: ");
}

TEST_F(Running, FileControlBlocksFromTheFirstTwoArguments) {
  program("prog.com", "PROG");
  // Before any run_program the interpreter gets the default drive and
  // blank names.
  scriptrt::CommandTail command = tail(" /C DIR\r");
  rt().process.run_command(command);
  EXPECT_EQ(
      std::string(reinterpret_cast<const char*>(rt().process.fcb1().bytes), 12),
      std::string(1, '\0') + std::string(11, ' '));
  struct {
    const char* arguments;
    uint8_t drive1;
    const char* name1;
    uint8_t drive2;
    const char* name2;
  } cases[] = {
      {" A: B: \r", 1, "           ", 2, "           "},
      {" A:FILE.TXT \r", 1, "FILE    TXT", 0, "           "},
      {" \r", 0, "           ", 0, "           "},
      // Long parts are cut, letters made capitals, wildcards kept.
      {" b:longername.text x \r", 2, "LONGERNATEX", 0, "X          "},
      {" *.* /F third\r", 0, "*       *  ", 0, "/F         "},
  };
  for (const auto& one : cases) {
    scriptrt::CommandTail arguments = tail(one.arguments);
    rt().process.run_program("PROG", arguments);
    const auto& f1 = rt().process.fcb1().bytes;
    const auto& f2 = rt().process.fcb2().bytes;
    EXPECT_EQ(f1[0], one.drive1) << one.arguments;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f1) + 1, 11),
              one.name1);
    EXPECT_EQ(f2[0], one.drive2) << one.arguments;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f2) + 1, 11),
              one.name2);
    EXPECT_EQ(f1[12] | f1[36] | f2[12] | f2[36], 0);
  }
}

TEST_F(Running, DriveNameAloneSwitchesDriveAndRunsNothing) {
  struct {
    const char* name;
    uint8_t drive;
  } cases[] = {{"B:", 1}, {"a:", 0}, {"Q:", 0}, {"C:", 2}};
  rt().status.value = 77;
  for (const auto& one : cases) {
    scriptrt::CommandTail arguments = tail(" X \r");
    rt().process.run_program(one.name, arguments);
    EXPECT_EQ(dos().current_drive(), one.drive) << one.name;
    EXPECT_EQ(std::string(arguments.text.c_str()), " X \r");
  }
  EXPECT_EQ(rt().status.value, 77);
  EXPECT_TRUE(runs().empty());
  // More than a letter and a colon is a program name.
  scriptrt::CommandTail arguments = tail(" \r");
  rt().process.run_program("B:\\", arguments);
  ASSERT_EQ(runs().size(), 1u);
  EXPECT_EQ(runs()[0].label, "SHELL");
}

TEST_F(Running, StatusWordIsTheReturnCode) {
  program("one.com", "ONE", 1);
  c.write("killed.com", "#!/bin/sh\nkill -KILL $$\n");
  chmod((c.path() + "/killed.com").c_str(), 0755);
  scriptrt::CommandTail arguments = tail(" \r");
  rt().process.run_program("ONE", arguments);
  EXPECT_EQ(rt().status.value, 1);
  rt().process.run_program("KILLED", arguments);
  EXPECT_EQ(rt().status.value, 256);
  program("shell.com", "SHELL", 4);
  scriptrt::CommandTail command = tail(" /C DIR\r");
  rt().process.run_command(command);
  EXPECT_EQ(rt().status.value, 4);
}

TEST_F(Running, InterpreterPathStopsAtBlankOrSlash) {
  settings.comspec = "C:\\SHELL.COM /E:512";
  scriptrt::CommandTail command = tail(" /C DIR\r");
  rt().process.run_command(command);
  ASSERT_EQ(runs().size(), 1u);
  EXPECT_EQ(runs()[0].tail, " /C DIR");
}

// An interpreter path of more than 59 characters is refused, not cut.
struct Comspec {
  std::string file;  // below C:\AAAAAAAA\...\EEEEEEEE
  size_t runs;
};

class ComspecLimit : public Running,
                     public ::testing::WithParamInterface<Comspec> {};

TEST_P(ComspecLimit, LongestInterpreterPathStillRuns) {
  program("aaaaaaaa/bbbbbbbb/cccccccc/dddddddd/eeeeeeee/" + GetParam().file,
          "LONG");
  settings.comspec = "C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\" +
                     GetParam().file;
  scriptrt::CommandTail command = tail(" /C DIR\r");
  rt().process.run_command(command);
  EXPECT_EQ(runs().size(), GetParam().runs) << settings.comspec;
}

INSTANTIATE_TEST_SUITE_P(Running, ComspecLimit,
                         ::testing::Values(Comspec{"shellxy.com", 1},
                                           Comspec{"shellxyz.com", 0}));

TEST_F(Running, FallbackMustFitTheFoundPathBuffer) {
  // "/C NOSUCH " and the tidied arguments with their NUL: 63 bytes fit.
  const std::string fits = " " + std::string(49, 'x') + " \r";
  scriptrt::CommandTail arguments = tail(fits.c_str());
  rt().process.run_program("NOSUCH", arguments);
  ASSERT_EQ(runs().size(), 1u);
  EXPECT_EQ(runs()[0].tail, "/C NOSUCH  " + std::string(49, 'x'));

  const std::string too_long = " " + std::string(50, 'x') + " \r";
  arguments = tail(too_long.c_str());
  rt().process.run_program("NOSUCH", arguments);
  EXPECT_EQ(runs().size(), 1u);
}

}  // namespace
