// A file being made when a signal ends the program: SIGTERM and SIGHUP
// remove it, and whatever is left by a harder end carries the oldest DOS
// time, so it never passes for a newer copy.
#include "platform/drives/unfinished.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "platform/dos/dos.h"
#include "platform/drives/host/host_file.h"
#include "platform/machine.h"
#include "platform/settings.h"
#include "tests/support/session.h"

namespace dos {
namespace {

using testing_support::TempDir;

// In a child with the machine booted: C:\DONE.TXT made and stamped,
// C:\PART.BIN half written, then the signal (0: the program's own end,
// with code 6). The child's end status.
int end_while_writing(const std::string& folder, int sig) {
  const pid_t pid = fork();
  if (pid == 0) {
    platform::Settings s;
    s.keys = "";
    s.start_dir = folder;
    s.drives[2] = folder;
    platform::Machine machine(s);
    Dos& dos = machine.dos();
    const auto done = dos.create("C:\\DONE.TXT", 0);
    const uint8_t bytes[512] = {'x'};
    if (!done || !dos.write(done.value, bytes, sizeof bytes)) _exit(2);
    if (!dos.set_file_time(done.value, FileTime{0, (40 << 9) | (1 << 5) | 1}))
      _exit(3);
    const auto part = dos.create("C:\\PART.BIN", 0);
    if (!part || !dos.write(part.value, bytes, sizeof bytes)) _exit(4);
    if (sig == 0) machine.end(6);
    kill(getpid(), sig);
    _exit(5);  // the signal did not end the program
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(UnfinishedFiles, AnEndingSignalRemovesThemAndOnlyThem) {
  for (const int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    TempDir c;
    const int status = end_while_writing(c.path(), sig);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_FALSE(c.exists("part.bin"));
    EXPECT_EQ(c.read("done.txt").size(), 512u);
  }
}

// The DOS time of C:\PART.BIN as the next program sees it.
std::optional<FileTime> time_of_part(const std::string& folder) {
  platform::Settings s;
  s.keys = "";
  s.start_dir = folder;
  s.drives[2] = folder;
  platform::Machine machine(s);
  const auto part = machine.dos().open("C:\\PART.BIN", 0);
  if (!part) return std::nullopt;
  const auto when = machine.dos().file_time(part.value);
  if (!when) return std::nullopt;
  return when.value;
}

// SIGKILL cannot be caught: the fragment stays, dated as no copy can be.
TEST(UnfinishedFiles, AFragmentLeftBehindIsOlderThanAnyFile) {
  TempDir c;
  const int status = end_while_writing(c.path(), SIGKILL);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_TRUE(c.exists("part.bin"));
  const std::optional<FileTime> when = time_of_part(c.path());
  ASSERT_TRUE(when);
  EXPECT_EQ(when->date, kOldestTime.date);
  EXPECT_EQ(when->time, kOldestTime.time);
}

// The program's own end closes what is still open: the file is an
// ordinary one, made now, not a fragment.
TEST(UnfinishedFiles, TheProgramsOwnEndFinishesThem) {
  TempDir c;
  const int status = end_while_writing(c.path(), 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 6);
  ASSERT_EQ(c.read("part.bin").size(), 512u);
  const std::optional<FileTime> when = time_of_part(c.path());
  ASSERT_TRUE(when);
  EXPECT_GT(when->date, kOldestTime.date);
}

// A signal the program was told to ignore (nohup) stays ignored.
TEST(UnfinishedFiles, AnIgnoredSignalStaysIgnored) {
  TempDir c;
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGHUP, SIG_IGN);
    platform::Settings s;
    s.keys = "";
    s.drives[2] = c.path();
    platform::Machine machine(s);
    const auto part = machine.dos().create("C:\\PART.BIN", 0);
    if (!part) _exit(2);
    kill(getpid(), SIGHUP);
    _exit(c.exists("part.bin") ? 0 : 3);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace dos
