#include "platform/dos/printer.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/settings.h"
#include "tests/support/session.h"

namespace dos {
namespace {

std::string every_byte() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  return bytes;
}

Result<uint16_t> send(Printer& printer, const std::string& bytes) {
  return printer.write(reinterpret_cast<const uint8_t*>(bytes.data()),
                       static_cast<uint16_t>(bytes.size()));
}

// A printer command: a shell script of our own in the temporary folder.
std::string script(const testing_support::TempDir& dir, const std::string& name,
                   const std::string& body) {
  const std::string path = dir.write(name, "#!/bin/sh\n" + body + "\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

// The names in a folder, sorted; none when it is missing.
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Printer, AFileReceivesTheBytesAppendedUnchanged) {
  testing_support::TempDir dir;
  dir.write("printer.txt", "before|");
  Printer printer(dir.path() + "/printer.txt", dir.path() + "/jobs");
  EXPECT_EQ(send(printer, every_byte()).value, 256);
  EXPECT_FALSE(printer.end_job());
  EXPECT_EQ(send(printer, "\f").value, 1);  // a new job on demand
  printer.close();
  EXPECT_EQ(dir.read("printer.txt"), "before|" + every_byte() + "\f");
  EXPECT_TRUE(names_in(dir.path() + "/jobs").empty()) << "printed jobs go";
}

// A printer whose command is a script of ours, given one file of its
// folder as argument (after blanks that split the words); jobs wait in
// the folder's jobs.
struct ScriptPrinter {
  ScriptPrinter(const std::string& body, const std::string& file)
      : printer("|" + script(dir, "printer.sh", body) + "   " + dir.path() +
                    "/" + file,
                dir.path() + "/jobs") {}
  testing_support::TempDir dir;
  Printer printer;
};

TEST(Printer, ACommandReceivesTheBytesOnItsInputAndIsWaitedFor) {
  // The script sleeps first: only waiting for it makes its output complete.
  ScriptPrinter p("sleep 0.2; cat > \"$1\"; echo note >&2", "out");
  ASSERT_TRUE(p.printer.open());
  EXPECT_EQ(send(p.printer, every_byte()).value, 256);
  EXPECT_EQ(send(p.printer, every_byte()).value, 256);
  EXPECT_FALSE(p.printer.end_job());
  EXPECT_EQ(p.dir.read("out"), every_byte() + every_byte());
  EXPECT_TRUE(names_in(p.dir.path() + "/jobs").empty());
}

// A printer opened and closed with nothing written (a Copy to PRN that
// the newer-only rule skipped) prints nothing: no empty job for the
// command, nothing kept.
TEST(Printer, AJobWithNoBytesIsNotHandedOn) {
  ScriptPrinter p("echo job >> \"$1\"; cat > /dev/null", "jobs.log");
  ASSERT_TRUE(p.printer.open());
  EXPECT_FALSE(p.printer.end_job());
  EXPECT_FALSE(p.dir.exists("jobs.log"));
  EXPECT_TRUE(names_in(p.dir.path() + "/jobs").empty());
  EXPECT_EQ(send(p.printer, "\f").value, 1);
  EXPECT_FALSE(p.printer.end_job());
  EXPECT_EQ(p.dir.read("jobs.log"), "job\n");
}

// Whatever stops a job, its bytes stay in the job file the failure names,
// and what the command said on stderr stays beside it.
TEST(Printer, AJobThatCannotBePrintedIsKeptAndSaid) {
  testing_support::TempDir dir;
  const std::string refuse = script(dir, "refuse.sh",
                                    "cat >/dev/null; echo 'no such queue' >&2; "
                                    "echo second line >&2; exit 3");
  const std::string silent = script(dir, "silent.sh", "exit 1");
  const std::string killed = script(dir, "killed.sh", "kill -9 $$");
  const std::string plain = dir.write("plain.txt", "text");
  const std::string folder = dir.mkdir("a-folder");
  struct {
    std::string destination;
    std::string reason;
    std::string messages;
  } cases[] = {
      {"|" + refuse + " -P office",
       "Printer command " + refuse + " ended with exit status 3",
       "no such queue"},
      {"|" + silent, "Printer command " + silent + " ended with exit status 1",
       ""},
      {"|" + killed, "Printer command " + killed + " was ended by signal 9",
       ""},
      {"|voskari-no-such-printer-command",
       "Printer command not found: voskari-no-such-printer-command", ""},
      {"|" + plain,
       "Printer command cannot be started: " + plain + " (Permission denied)",
       ""},
      {"|  ", "No printer command is set", ""},
      {folder, "Printer file cannot be written (Is a directory)", ""},
      {dir.path() + "/missing/printer.txt",
       "Printer file cannot be written (No such file or directory)", ""},
      {"/dev/full", "Printer file cannot be written (No space left on device)",
       ""},
  };
  const std::string jobs = dir.path() + "/jobs";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.destination);
    Printer printer(c.destination, jobs);
    ASSERT_EQ(send(printer, every_byte()).value, 256);
    const std::optional<JobFailure> failure = printer.end_job();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->reason, c.reason);
    EXPECT_EQ(failure->messages, c.messages);
    ASSERT_EQ(failure->job.rfind(jobs + "/print-", 0), 0u) << failure->job;
    EXPECT_EQ(dir.read(failure->job.substr(dir.path().size() + 1)),
              every_byte());
    const std::string stem = failure->job.substr(0, failure->job.size() - 4);
    const bool messages_kept = names_in(jobs).size() == 2;
    EXPECT_EQ(messages_kept, !c.messages.empty());
    if (messages_kept) {
      EXPECT_EQ(dir.read(stem.substr(dir.path().size() + 1) + ".err"),
                "no such queue\nsecond line\n");
    }
    for (const std::string& name : names_in(jobs))
      ::unlink((jobs + "/" + name).c_str());
  }
  EXPECT_TRUE(names_in(folder).empty());
}

// A PATH may hold a folder this user cannot search (another user's, when
// the environment came along with su); a command in no folder is still
// one that was not found.
TEST(Printer, ACommandInNoFolderIsNotFoundPastAClosedOne) {
  testing_support::TempDir dir;
  const std::string closed = dir.mkdir("closed");
  ASSERT_EQ(chmod(closed.c_str(), 0), 0);
  const char* saved = std::getenv("PATH");
  const std::string path = saved != nullptr ? saved : "/usr/bin:/bin";
  setenv("PATH", (closed + ":" + path).c_str(), 1);
  Printer printer("|voskari-no-such-printer-command", dir.path() + "/jobs");
  ASSERT_EQ(send(printer, every_byte()).value, 256);
  const std::optional<JobFailure> failure = printer.end_job();
  setenv("PATH", path.c_str(), 1);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->reason,
            "Printer command not found: voskari-no-such-printer-command");
}

TEST(Printer, JobsKeptWithinOneSecondHaveNamesOfTheirOwn) {
  testing_support::TempDir dir;
  std::vector<std::string> kept;
  for (int i = 0; i < 3; ++i) {
    Printer printer("|voskari-no-such-printer-command", dir.path());
    EXPECT_TRUE(send(printer, std::to_string(i)));
    kept.push_back(printer.end_job().value().job);
  }
  EXPECT_EQ(names_in(dir.path()).size(), 3u);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(dir.read(kept[i].substr(dir.path().size() + 1)),
              std::to_string(i));
  // print-YYYYMMDD-HHMMSS.prn, then -2, -3 … within one second.
  for (const std::string& job : kept) {
    const std::string name = job.substr(dir.path().size() + 1);
    const std::string form = "print-00000000-000000";
    ASSERT_GE(name.size(), form.size() + 4) << name;
    for (size_t i = 0; i < form.size(); ++i) {
      const bool digit = name[i] >= '0' && name[i] <= '9';
      EXPECT_TRUE(form[i] == '0' ? digit : name[i] == form[i]) << name;
    }
    const std::string rest = name.substr(form.size());
    EXPECT_TRUE(rest == ".prn" || rest == "-2.prn" || rest == "-3.prn") << name;
  }
}

// Under a file-size limit of 300 bytes: a job that would take the printer
// file past it, then a job too big for its own job file.
bool jobs_at_the_size_limit(const std::string& folder) {
  const rlimit limit{300, 300};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  Printer printer(folder + "/printer.txt", folder + "/jobs");
  // Cut short by the limit: the end of the job tells.
  static_cast<void>(send(printer, every_byte()));
  const auto appended = printer.end_job();
  Printer spool(folder + "/other.txt", folder + "/jobs");
  const bool short_write = send(spool, std::string(400, 's')).value < 400;
  const auto spooled = spool.end_job();
  return appended && short_write && spooled &&
         appended->reason ==
             "Printer file cannot be written (File too large)" &&
         spooled->reason == "Print job cannot be kept whole (File too large)";
}

// A job is appended whole or not at all; one that cannot be kept whole is
// not handed on. The file-size limit stands for a full disk.
TEST(Printer, AJobIsAppendedWholeOrNotAtAll) {
  ::signal(SIGXFSZ, SIG_IGN);  // as the machine does at boot
  testing_support::TempDir dir;
  dir.write("printer.txt", std::string(100, 'p'));
  EXPECT_EXIT(std::exit(jobs_at_the_size_limit(dir.path()) ? 0 : 1),
              ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(dir.read("printer.txt"), std::string(100, 'p'));
  EXPECT_FALSE(dir.exists("other.txt"));
}

TEST(Printer, AJobFolderThatCannotBeMadeIsAnErrorFromOpen) {
  testing_support::TempDir dir;
  const std::string file = dir.write("file", "");
  Printer printer(dir.path() + "/printer.txt", file + "/jobs");
  EXPECT_EQ(printer.open().error, Error::PathNotFound);
  EXPECT_EQ(send(printer, "x").error, Error::PathNotFound);
  EXPECT_FALSE(printer.is_open());
}

TEST(Printer, TheDefaultFileMakesItsFolder) {
  testing_support::TempDir dir;
  const std::string data = dir.path() + "/data/voskari";
  Printer printer(data + "/printer.txt", data, /*make_folders=*/true);
  EXPECT_TRUE(send(printer, "x"));
  EXPECT_FALSE(printer.end_job());
  EXPECT_EQ(dir.read("data/voskari/printer.txt"), "x");
}

TEST(Printer, ClosesWhenItsLastHolderLetsGo) {
  testing_support::TempDir dir;
  Printer printer(dir.path() + "/p", dir.path());
  printer.acquire();
  printer.acquire();
  ASSERT_TRUE(printer.open());
  printer.release();
  EXPECT_TRUE(printer.is_open());
  printer.release();
  EXPECT_FALSE(printer.is_open());
}

TEST(Printer, SettingsChooseTheDestination) {
  testing_support::TempDir bin;
  const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  platform::Settings s;
  s.data_dir = "/data";
  s.printer = "|cat -u";
  EXPECT_EQ(Printer::from_settings(s)->destination(), "|cat -u");

  s.printer.reset();
  ::setenv("PATH", bin.path().c_str(), 1);
  EXPECT_EQ(Printer::from_settings(s)->destination(), "/data/printer.txt");
  script(bin, "lp", "cat > /dev/null");
  EXPECT_EQ(Printer::from_settings(s)->destination(), "|lp");
  ::setenv("PATH", saved_path.c_str(), 1);
}

}  // namespace
}  // namespace dos
