// View Text File and Print Text File.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "tests/support/session.h"

namespace {

using testing_support::RunResult;
using testing_support::Screen;
using testing_support::Session;

// Neither prompt contains the other, so first_with can tell a page with another to come from the
// closing page.
const std::string kPagePrompt = "Press Any Key To View The Next Screen";
const std::string kContinue = "Any Key to Continue";

// "LINE 07" for 7.
std::string line_text(int number) {
  // The leading zero keeps numbers 1 to 99 at seven characters, the width the page checks rely on.
  return "LINE " + std::string(number < 10 ? "0" : "") + std::to_string(number);
}

// Lines "LINE 01" … each ended by CR LF.
std::string numbered_lines(int count) {
  // The last line gets its CR LF too, so 23 lines end exactly where a page does, with nothing
  // after the final line feed. A count of 0 gives an empty text.
  std::string text;
  for (int i = 1; i <= count; ++i) text += line_text(i) + "\r\n";
  return text;
}

// Stores the text on A: and runs View on it until Esc leaves the menu. The two k keys fit a text
// of two pages: one answers the page prompt, the other the closing line. With a single page the
// second k arrives at the menu.
RunResult view(Session& session, const std::string& contents) {
  session.drive('A').write("TEXT.TXT", contents);
  return session.run("filemenu",
                     "va{Enter}{Enter}TEXT.TXT{Enter}{Enter}kk{Esc}");
}

TEST(FileMenuView, ThirtyLinesMakeTwoPages) {
  Session session;
  const RunResult result = view(session, numbered_lines(30));
  EXPECT_EQ(result.exit_code, 0) << result.output;
  const Screen* first = result.first_with(kPagePrompt);
  ASSERT_NE(first, nullptr) << result.last().picture();
  for (int row = 1; row <= 23; ++row) {
    EXPECT_EQ(first->text(row, 1, 8), line_text(row) + " ") << first->picture();
  }
  EXPECT_EQ(first->attr(1, 1), 0x1F);
  EXPECT_EQ(first->text(24), std::string(80, ' '));
  EXPECT_EQ(first->text(25, 1, static_cast<int>(kPagePrompt.size())),
            kPagePrompt);

  const Screen* second = result.first_with(kContinue);
  ASSERT_NE(second, nullptr) << result.last().picture();
  for (int row = 1; row <= 7; ++row) {
    EXPECT_EQ(second->text(row, 1, 8), line_text(row + 23) + " ")
        << second->picture();
  }
  EXPECT_EQ(second->text(8), std::string(80, ' '));
  EXPECT_EQ(second->text(25, 1, static_cast<int>(kContinue.size())), kContinue);
  EXPECT_EQ(second->attr(25, 1), 0x1B);
  // An exit as the last reason means that both prompts were passed and the menu was left, not that
  // the keys ran out at a wait.
  EXPECT_TRUE(result.screens.back().reason == "exit");
}

TEST(FileMenuView, ExactlyOnePageIsFollowedByAnEmptyPage) {
  Session session;
  // The page fills on the very last line, and the page prompt still comes up though no text
  // remains. The page after it carries only the closing line in row 25.
  const RunResult result = view(session, numbered_lines(23));
  const Screen* first = result.first_with(kPagePrompt);
  ASSERT_NE(first, nullptr) << result.last().picture();
  EXPECT_EQ(first->text(23, 1, 7), "LINE 23");
  const Screen* last = result.first_with(kContinue);
  ASSERT_NE(last, nullptr) << result.last().picture();
  for (int row = 1; row <= 24; ++row)
    EXPECT_EQ(last->text(row), std::string(80, ' ')) << last->picture();
}

TEST(FileMenuView, ALastLineWithoutLineFeedIsShown) {
  struct {
    const char* contents;
    int rows;  // rows of text before the closing line
  } cases[] = {
      {"FIRST\r\nLAST", 2},
      {"ONLY", 1},
      {"FIRST\r\nLAST\r\n", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contents);
    Session session;
    const RunResult result = view(session, c.contents);
    const Screen* screen = result.first_with(kContinue);
    ASSERT_NE(screen, nullptr) << result.last().picture();
    // The row count also picks the word to expect there. The row below must be blank, so nothing
    // is drawn twice at the end of the text, with or without a final line feed.
    const std::string last = c.rows == 1 ? "ONLY" : "LAST";
    EXPECT_EQ(screen->text(c.rows, 1, static_cast<int>(last.size() + 1)),
              last + " ")
        << screen->picture();
    EXPECT_EQ(screen->text(c.rows + 1), std::string(80, ' '));
  }
}

TEST(FileMenuView, APatternShowsAnEmptyPage) {
  Session session;
  session.drive('A').write("ONE.TXT", "one\r\n");
  // The empty name field stands for *.*, and View does not go on to open a match: ONE.TXT is
  // there, yet its text is not shown and the program ends normally.
  const RunResult result =
      session.run("filemenu", "va{Enter}{Enter}{Enter}{Enter}k{Esc}");
  const Screen* screen = result.first_with(kContinue);
  ASSERT_NE(screen, nullptr) << result.last().picture();
  EXPECT_EQ(screen->text(1), std::string(80, ' ')) << screen->picture();
  EXPECT_EQ(result.exit_code, 0);
}

// The print jobs left in the data folder.
std::vector<std::string> kept_jobs(Session& session) {
  std::vector<std::string> jobs;
  const std::string folder = session.drive('P').path() + "/voskari";
  // If the folder does not exist, opendir returns null and the list stays empty, the same result
  // as a folder without jobs. readdir promises no order, so callers must not rely on which job
  // comes first.
  if (DIR* d = ::opendir(folder.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      // The prefix test also skips the . and .. entries. The paths are relative to drive P, ready
      // for its read().
      if (name.rfind("print-", 0) == 0) jobs.push_back("voskari/" + name);
    }
    ::closedir(d);
  }
  return jobs;
}

TEST(FileMenuPrint, MatchingFilesGoBackToBackThenOneFormFeed) {
  Session session;
  // C.TXT has no line end, so anything slipped in between two files would show. In the order A, C,
  // B the output is alpha, CR LF, charliebravo, CR LF and one form feed.
  const std::array<std::string, 3> texts = {"alpha\r\n", "bravo\r\n",
                                            "charlie"};
  session.drive('A').write("A.TXT", texts[0]);
  session.drive('A').write("B.TXT", texts[1]);
  session.drive('A').write("C.TXT", texts[2]);
  session.drive('A').write("SKIP.DOC", "not this");
  const RunResult result =
      session.run("filemenu", "pa{Enter}{Enter}*.txt{Enter}{Enter}{Esc}");
  EXPECT_EQ(result.exit_code, 0) << result.output;
  const std::string printed = session.drive('P').read("printer.txt");

  // The files may be printed in whatever order the search finds them. next_permutation must start
  // from the sorted 0, 1, 2 to visit all 3! = 6 orders.
  std::array<int, 3> order = {0, 1, 2};
  bool matched = false;
  do {
    matched = matched || printed == texts[order[0]] + texts[order[1]] +
                                        texts[order[2]] + "\f";
  } while (std::next_permutation(order.begin(), order.end()));
  EXPECT_TRUE(matched) << printed;

  // the menu came back on the screen, not on the printer
  ASSERT_GE(result.screens.size(), 2u);
  // The final screen is the one recorded at exit, so the one before it is the menu waiting for
  // Esc. The size check above keeps the index from wrapping below zero.
  const Screen& menu = result.screens[result.screens.size() - 2];
  EXPECT_TRUE(menu.contains("Voskari File Utilities v1.0")) << menu.picture();
  EXPECT_EQ(printed.find("Voskari"), std::string::npos);
  EXPECT_TRUE(kept_jobs(session).empty()) << "a printed job is not kept";
}

// Whatever keeps the printer from printing, the user is told what and
// where the job is kept; the job keeps every byte.
TEST(FileMenuPrint, APrintThatFailsIsSaidAndItsJobIsKept) {
  Session session;
  const std::string refuse = session.drive('P').write(
      "refuse.sh", "#!/bin/sh\necho 'lp: printer on fire' >&2\nexit 1\n");
  ::chmod(refuse.c_str(), 0755);
  const std::string folder = session.drive('P').mkdir("a-folder");
  // A printer value that starts with | is a command to run; without it the value is a file path.
  // The first command runs and fails, the second does not exist, and the third value is a folder,
  // which cannot be opened for writing.
  struct {
    std::string printer;
    std::vector<std::string> lines;  // rows 24 - n … 23
  } cases[] = {
      {"|" + refuse + " -d office",
       {"Printer command " + refuse + " ended with exit status 1",
        "lp: printer on fire"}},
      {"|/nonexistent/voskari-printer",
       {"Printer command not found: /nonexistent/voskari-printer"}},
      {folder, {"Printer file cannot be written (Is a directory)"}},
  };
  session.drive('A').write("A.TXT", "alpha");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.printer);
    session.set("VOSKARI_PRINTER", c.printer);
    const RunResult result =
        session.run("filemenu", "pa{Enter}{Enter}A.TXT{Enter}{Enter}k{Esc}");
    EXPECT_EQ(result.exit_code, 0) << result.output;
    const Screen* message = result.first_with("Printer Not Ready");
    ASSERT_NE(message, nullptr) << result.last().picture();
    EXPECT_EQ(message->text(25),
              "Printer Not Ready - Any Key to Continue" + std::string(41, ' '))
        << message->picture();
    // The reasons end at row 23, above the notice in row 24 and the prompt in row 25: two lines
    // start at 24 - 2 = 22, one line at 23.
    int row = 24 - static_cast<int>(c.lines.size());
    // For the failing command only the program is named, without its -d office arguments, and what
    // it wrote to stderr follows as a line of its own.
    for (const std::string& line : c.lines) {
      EXPECT_EQ(message->text(row++, 1, line.size() + 1), line + " ")
          << message->picture();
    }
    const std::vector<std::string> jobs = kept_jobs(session);
    // Files and lines agree in number for these cases only: the failing command leaves a job and
    // its messages and shows two lines, while the others leave just the job and show one. A new
    // case may need a count of its own.
    ASSERT_EQ(jobs.size(), c.lines.size()) << "the job, and any messages";
    // jobs[0] may be either file of a pair, so its four-character ending is replaced to get the
    // job's name. This relies on both files sharing one stem.
    const std::string job = jobs[0].substr(0, jobs[0].size() - 4) + ".prn";
    EXPECT_EQ(session.drive('P').read(job), "alpha\f");
    const std::string shown = message->text(24);
    EXPECT_EQ(shown.rfind("Print job kept in ", 0), 0u) << shown;
    // The blank after the file name makes the check fail if the name is cut short.
    EXPECT_NE(shown.find(job.substr(job.rfind('/') + 1) + " "),
              std::string::npos)
        << shown;
    for (int r = 1; r < 24 - static_cast<int>(c.lines.size()); ++r)
      EXPECT_EQ(message->text(r), std::string(80, ' ')) << message->picture();
    const Screen& menu = result.screens[result.screens.size() - 2];
    EXPECT_TRUE(menu.contains("Voskari File Utilities v1.0")) << menu.picture();
    // The cases share one Session, so these files must go before the next case counts its own
    // jobs.
    for (const std::string& kept : jobs)
      ::unlink((session.drive('P').path() + "/" + kept).c_str());
  }
}

TEST(FileMenuPrint, NothingMatchingPrintsNothing) {
  Session session;
  const RunResult result =
      session.run("filemenu", "pa{Enter}{Enter}*.txt{Enter}{Enter}k{Esc}");
  EXPECT_NE(result.first_with("File A:\\*.TXT Not Found"), nullptr)
      << result.last().picture();
  // Not even a lone form feed is sent, or the printer file would exist.
  EXPECT_FALSE(session.drive('P').exists("printer.txt"));
}

}  // namespace
