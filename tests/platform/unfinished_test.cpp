// A file being made when the program is ended: every ending signal
// removes it (on a folder drive and inside an image alike), and whatever
// a harder end leaves carries the oldest DOS time, so it never passes for
// a newer copy.
#include "platform/drives/unfinished.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/drives/dos_time.h"
#include "platform/machine.h"
#include "platform/settings.h"
#include "tests/support/fat_oracle.h"
#include "tests/support/session.h"

namespace dos {
namespace {

using testing_support::TempDir;

constexpr int kEndingSignals[] = {SIGTERM, SIGHUP,  SIGINT, SIGQUIT,
                                  SIGUSR1, SIGUSR2, SIGALRM};
constexpr uint8_t kBytes[512] = {'x'};

// C: a folder, A: an image when one is given.
platform::Settings drives(const std::string& folder, const std::string& image) {
  platform::Settings s;
  s.keys = "";
  s.start_dir = folder;
  s.drives[2] = folder;
  if (!image.empty()) s.drives[0] = image;
  return s;
}

int status_of(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// In a child with the machine booted: DONE.TXT made and stamped, PART.BIN
// half written on the drive, then the signal (0: the program's own end);
// the program goes on writing
// as a copy does, a break check between its pieces. The child's status.
int end_while_writing(const platform::Settings& s, const std::string& drive,
                      int sig) {
  const pid_t pid = fork();
  if (pid == 0) {
    platform::Machine machine(s);
    Dos& dos = machine.dos();
    const auto done = dos.create((drive + "DONE.TXT").c_str(), 0);
    if (!done || !dos.write(done.value, kBytes, sizeof kBytes)) _exit(2);
    if (!dos.set_file_time(done.value, FileTime{0, (40 << 9) | (1 << 5) | 1}))
      _exit(3);
    if (!dos.close(done.value)) _exit(6);
    const auto part = dos.create((drive + "PART.BIN").c_str(), 0);
    if (!part || !dos.write(part.value, kBytes, sizeof kBytes)) _exit(4);
    if (sig == 0) machine.end(6);  // the program's own end, code 6
    kill(getpid(), sig);
    for (int piece = 0; piece < 1000; ++piece) {
      dos.check_break();
      (void)dos.write(part.value, kBytes, sizeof kBytes);
    }
    _exit(5);  // the signal did not end the program
  }
  return status_of(pid);
}

TEST(UnfinishedFiles, EveryEndingSignalRemovesThemAndOnlyThem) {
  for (const int sig : kEndingSignals) {
    SCOPED_TRACE(strsignal(sig));
    TempDir c;
    const int status = end_while_writing(drives(c.path(), ""), "C:\\", sig);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_FALSE(c.exists("part.bin"));
    EXPECT_EQ(c.read("done.txt").size(), 512u);
  }
}

// Inside an image the file's entry and clusters go, in the main thread,
// and the image stays clean.
TEST(UnfinishedFiles, EveryEndingSignalRemovesThemFromAnImage) {
  if (!testing_support::have_fat_tools())
    GTEST_SKIP() << "mkfs.fat, fsck.fat and mtools are not installed";
  for (const int sig : kEndingSignals) {
    SCOPED_TRACE(strsignal(sig));
    TempDir c;
    const std::string image =
        testing_support::make_image(c.path() + "/disk.img", 1440);
    ASSERT_FALSE(image.empty());
    const int status = end_while_writing(drives(c.path(), image), "A:\\", sig);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), sig);
    const auto listing = testing_support::run_tool({"mdir", "-b", "-i", image});
    EXPECT_EQ(listing.output.find("PART.BIN"), std::string::npos)
        << listing.output;
    EXPECT_EQ(testing_support::mtype(image, "::/DONE.TXT").size(), 512u);
    EXPECT_EQ(testing_support::fsck_complaints(image), "");
  }
}

// A program that never comes to a safe point is still ended, a little
// later, by the signal's own default, its host fragments unlinked.
TEST(UnfinishedFiles, AProgramThatNeverLooksIsEndedAllTheSame) {
  TempDir c;
  const pid_t pid = fork();
  if (pid == 0) {
    platform::Machine machine(drives(c.path(), ""));
    const auto part = machine.dos().create("C:\\PART.BIN", 0);
    if (!part) _exit(2);
    kill(getpid(), SIGTERM);
    for (int second = 0; second < 60; ++second) sleep(1);
    _exit(5);
  }
  const int status = status_of(pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_FALSE(c.exists("part.bin"));
}

// SIGKILL cannot be caught: the fragment stays, dated as no copy can be,
// on a folder drive and inside an image.
TEST(UnfinishedFiles, AFragmentLeftBehindIsOlderThanAnyFile) {
  const bool images = testing_support::have_fat_tools();
  for (const bool in_image : {false, true}) {
    if (in_image && !images) continue;
    SCOPED_TRACE(in_image ? "in an image" : "in a folder");
    TempDir c;
    const std::string image =
        in_image ? testing_support::make_image(c.path() + "/disk.img", 1440)
                 : "";
    const std::string drive = in_image ? "A:\\" : "C:\\";
    const int status =
        end_while_writing(drives(c.path(), image), drive, SIGKILL);
    ASSERT_TRUE(WIFSIGNALED(status));
    platform::Machine machine(drives(c.path(), image));
    const auto part = machine.dos().open((drive + "PART.BIN").c_str(), 0);
    ASSERT_TRUE(part);
    const auto when = machine.dos().file_time(part.value);
    ASSERT_TRUE(when);
    EXPECT_EQ(when.value.date, kOldestTime.date);
    EXPECT_EQ(when.value.time, kOldestTime.time);
  }
}

// The program's own end closes what is still open: the file is an
// ordinary one, made now, not a fragment.
TEST(UnfinishedFiles, TheProgramsOwnEndFinishesThem) {
  TempDir c;
  const int status = end_while_writing(drives(c.path(), ""), "C:\\", 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 6);
  ASSERT_EQ(c.read("part.bin").size(), 512u);
  platform::Machine machine(drives(c.path(), ""));
  const auto part = machine.dos().open("C:\\PART.BIN", 0);
  ASSERT_TRUE(part);
  const auto when = machine.dos().file_time(part.value);
  ASSERT_TRUE(when);
  EXPECT_GT(when.value.date, kOldestTime.date);
}

// A signal the program was told to ignore (nohup) stays ignored.
TEST(UnfinishedFiles, AnIgnoredSignalStaysIgnored) {
  TempDir c;
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGHUP, SIG_IGN);
    platform::Machine machine(drives(c.path(), ""));
    const auto part = machine.dos().create("C:\\PART.BIN", 0);
    if (!part) _exit(2);
    kill(getpid(), SIGHUP);
    machine.dos().check_break();
    _exit(c.exists("part.bin") ? 0 : 3);
  }
  const int status = status_of(pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace dos
