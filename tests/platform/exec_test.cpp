// Load and execute and the return code: host executables of the drive map,
// started without a shell, with the tail, the file control blocks, the DOS
// environment, the drive state, the console block and handles 0 to 2.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/dos/dos.h"
#include "platform/machine.h"
#include "platform/settings.h"
#include "tests/platform/temp_drives.h"
#include "tests/support/session.h"

namespace {

using testing_support::TempDir;

std::string unhex(const std::string& text) {
  std::string out;
  for (size_t i = 0; i + 1 < text.size(); i += 2)
    out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
  return out;
}

// The value of NAME=value on its own line of a log, or "" when absent.
std::string field(const std::string& log, const std::string& name) {
  const std::string key = "\n" + name + "=";
  const size_t at = ("\n" + log).find(key);
  if (at == std::string::npos) return "";
  const size_t start = at + key.size() - 1;
  return log.substr(start, log.find('\n', start) - start);
}

class Exec : public testing_support::TempDrives {
 protected:
  dos::Dos& dos() {
    if (!machine_) machine_ = std::make_unique<platform::Machine>(settings_);
    return machine_->dos();
  }

  // A host program on C: made of a shell script body.
  void program(const std::string& name, const std::string& body,
               mode_t mode = 0755) {
    const std::string path = c_.write(name, "#!/bin/sh\n" + body + "\n");
    chmod(path.c_str(), mode);
  }
  std::string log_path() const { return data_.path() + "/log"; }
  std::string log() const { return data_.read("log"); }

  // A block with a tail of the given text and two file control blocks.
  dos::ExecBlock block(const std::string& text) {
    tail_[0] = static_cast<uint8_t>(text.size());
    std::memcpy(tail_ + 1, text.data(), text.size());
    tail_[1 + text.size()] = 13;
    return dos::ExecBlock{0, tail_, fcb1_, fcb2_};
  }

  std::unique_ptr<platform::Machine> machine_;
  uint8_t tail_[300] = {};
  uint8_t fcb1_[37] = {1,   'F', 'I', 'L', 'E', ' ',
                       ' ', ' ', ' ', 'T', 'X', 'T'};
  uint8_t fcb2_[37] = {2,   ' ', ' ', ' ', ' ', ' ',
                       ' ', ' ', ' ', ' ', ' ', ' '};
};

TEST_F(Exec, ChildFindsWhatADosChildFindsInItsPsp) {
  program("show.com",
          "{ echo \"TAIL=$VOSKARI_TAIL\"; echo \"FCBS=$VOSKARI_FCBS\";"
          " echo \"ENV=$VOSKARI_DOS_ENV\"; echo \"ARGS=$*\";"
          " echo \"STATE=$VOSKARI_STATE\";"
          " fd=$VOSKARI_CONSOLE_FD; [ -n \"$fd\" ] &&"
          " [ -e /proc/$$/fd/$fd ] && echo CONSOLE=open; } > " +
              log_path());
  ASSERT_TRUE(dos().exec("C:\\SHOW.COM", block(" A:FILE.TXT B:")));
  EXPECT_EQ(dos().return_code(), 0);
  const std::string text = log();

  const std::string tail = unhex(field(text, "TAIL"));
  ASSERT_EQ(tail.size(), 128u) << text;
  EXPECT_EQ(tail[0], 14);
  EXPECT_EQ(tail.substr(1, 15), " A:FILE.TXT B:\r");

  const std::string fcbs = unhex(field(text, "FCBS"));
  ASSERT_EQ(fcbs.size(), 32u);
  EXPECT_EQ(fcbs.substr(0, 12), std::string("\x01") + "FILE    TXT");
  EXPECT_EQ(fcbs.substr(16, 12), std::string("\x02") + std::string(11, ' '));

  const std::string env = unhex(field(text, "ENV"));
  EXPECT_NE(env.find(std::string("PATH=Z:\\\0", 9)), std::string::npos) << env;
  EXPECT_EQ(env.substr(env.size() - 2), std::string(2, '\0'));

  EXPECT_EQ(field(text, "ARGS"), "A:FILE.TXT B:");
  EXPECT_FALSE(field(text, "STATE").empty());
  EXPECT_EQ(field(text, "CONSOLE"), "open");
}

TEST_F(Exec, ParentsOwnHandOverSettingsAreReplaced) {
  setenv("VOSKARI_TAIL", "stale", 1);
  program("env.com", "env | grep -c '^VOSKARI_TAIL=' > " + log_path() +
                         "; env | grep -c '^VOSKARI_TAIL=stale' >> " +
                         log_path());
  const dos::Status started = dos().exec("C:\\ENV.COM", block(""));
  unsetenv("VOSKARI_TAIL");
  ASSERT_TRUE(started);
  EXPECT_EQ(log(), "1\n0\n");
}

TEST_F(Exec, ReturnCodeIsTerminationTypeAndExitCode) {
  struct {
    const char* body;
    uint16_t expected;
  } cases[] = {
      {"exit 0", 0},
      {"exit 1", 1},
      {"exit 255", 255},
      // A signal counts as Ctrl-Break: type 1, code 0.
      {"kill -KILL $$", 256},
      {"kill -TERM $$", 256},
      {"kill -INT $$", 256},
  };
  for (const auto& c : cases) {
    program("code.com", c.body);
    ASSERT_TRUE(dos().exec("C:\\CODE.COM", block(""))) << c.body;
    EXPECT_EQ(dos().return_code(), c.expected) << c.body;
  }
}

TEST_F(Exec, WhatCannotBeStartedIsRefusedAndLeavesTheReturnCode) {
  program("three.com", "exit 3");
  ASSERT_TRUE(dos().exec("C:\\THREE.COM", block("")));
  program("plain.com", "touch " + log_path(), 0644);
  c_.write("junk.com", "\x01\x02 not a program");
  chmod((c_.path() + "/junk.com").c_str(), 0755);
  c_.mkdir("folder.com");
  struct {
    const char* path;
    dos::Error expected;
  } cases[] = {
      {"C:\\NOSUCH.COM", dos::Error::FileNotFound},
      {"C:\\*.COM", dos::Error::FileNotFound},
      {"C:\\PLAIN.COM", dos::Error::BadFormat},  // no execute permission
      {"C:\\JUNK.COM", dos::Error::BadFormat},   // exec refuses it
      {"C:\\FOLDER.COM", dos::Error::BadFormat},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dos().exec(c.path, block("")).error, c.expected) << c.path;
    EXPECT_EQ(dos().return_code(), 3) << c.path;
  }
  EXPECT_FALSE(dos().exec("Q:\\PROG.COM", block("")));
  EXPECT_FALSE(data_.exists("log"));
}

TEST_F(Exec, TailLongerThanDosPassesOnIsRefusedNotCut) {
  program("show.com", "echo \"$VOSKARI_TAIL\" > " + log_path());
  EXPECT_TRUE(dos().exec("C:\\SHOW.COM", block(std::string(126, 'x'))));
  EXPECT_EQ(unhex(log()).substr(0, 2), "\x7Ex");
  EXPECT_FALSE(dos().exec("C:\\SHOW.COM", block(std::string(127, 'x'))));
}

TEST_F(Exec, StandardOutputRedirectionReachesTheChild) {
  program("hello.com", "echo hello from the child");
  const auto file = dos().create("C:\\OUT.TXT", 0);
  ASSERT_TRUE(file);
  const auto saved = dos().duplicate(1);
  ASSERT_TRUE(saved);
  ASSERT_TRUE(dos().force_duplicate(file.value, 1));
  EXPECT_TRUE(dos().exec("C:\\HELLO.COM", block("")));
  ASSERT_TRUE(dos().force_duplicate(saved.value, 1));
  EXPECT_TRUE(dos().close(saved.value));
  EXPECT_TRUE(dos().close(file.value));
  EXPECT_EQ(c_.read("out.txt"), "hello from the child\n");
}

// The program whose pid a child script wrote to the log, once it has.
pid_t wait_for_pid(const TempDir& data) {
  for (int tries = 0; tries < 2000; ++tries) {
    const std::string text = data.exists("log") ? data.read("log") : "";
    if (text.find('\n') != std::string::npos) return std::stoi(text);
    usleep(10000);
  }
  return 0;
}

// The status of a child of this process, once it has ended; -1 if it has
// not within a minute.
int end_of(pid_t pid) {
  int status = 0;
  for (int tries = 0; tries < 6000; ++tries) {
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    usleep(10000);
  }
  return -1;
}

// A parent running a child that waits; the child's pid once it runs.
class ExecFamily : public Exec {
 protected:
  void start_family() {
    program("stay.com", "echo $$ > " + log_path() + "; exec sleep 60");
    parent_ = fork();
    if (parent_ == 0) {
      (void)dos().exec("C:\\STAY.COM", block(""));
      _exit(0);
    }
    child_ = wait_for_pid(data_);
    ASSERT_GT(child_, 0);
  }
  pid_t parent_ = 0;
  pid_t child_ = 0;
};

// A child left alone would take the keys meant for the shell: it ends
// with its parent, even one killed outright.
TEST_F(ExecFamily, AChildEndsWithItsParentWhateverKilledIt) {
  // Orphans come to this test, so that their end can be seen.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  start_family();
  kill(parent_, SIGKILL);
  end_of(parent_);
  const int status = end_of(child_);
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

// An ending signal while a child runs is passed on to it; the parent
// waits for its end, then ends by the signal.
TEST_F(ExecFamily, AnEndingSignalEndsTheChildFirst) {
  start_family();
  kill(parent_, SIGHUP);
  const int status = end_of(parent_);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGHUP);
  // Waited for by its parent: gone, not a zombie nor still running.
  EXPECT_EQ(kill(child_, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

}  // namespace
