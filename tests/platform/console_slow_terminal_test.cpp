// A terminal that takes no more output (a stalled link, a terminal
// program that hangs) stalls only the painting: the program's own changes
// of the screen go on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/console/console.h"
#include "platform/settings.h"

namespace {

void sleep_ms(int ms) {
  timespec ts{0, ms * 1000000L};
  nanosleep(&ts, nullptr);
}

// In the child: the console on the pty, whose other end nobody reads, and
// screen after screen drawn on it; "d" on done_fd when all were drawn.
[[noreturn]] void draw_on(int slave, int done_fd) {
  dup2(slave, STDIN_FILENO);
  dup2(slave, STDOUT_FILENO);
  setenv("TERM", "xterm", 1);
  setenv("LANG", "C.UTF-8", 1);
  platform::Settings settings;
  auto con = console::Console::open(settings);
  for (int screen = 0; screen < 400; ++screen) {
    // Every cell changes colour: each paint is a whole screen's bytes.
    const std::string text = "\x1b[" + std::to_string(40 + screen % 8) +
                             "m\x1b[2J\x1b[12;30Hscreen " +
                             std::to_string(screen);
    con->write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    sleep_ms(2);
  }
  [[maybe_unused]] const ssize_t n = write(done_fd, "d", 1);
  _exit(0);  // no last paint: it would wait for the terminal for ever
}

TEST(SlowTerminalTest, ScreenChangesGoOnWhileThePaintWaits) {
  int master = -1;
  int slave = -1;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
  int done[2];
  ASSERT_EQ(pipe(done), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(master);
    close(done[0]);
    draw_on(slave, done[1]);
  }
  close(slave);
  close(done[1]);
  // The drawing takes about a second; a painter that held the edit lock
  // while its write waits would stop it for good.
  pollfd fd{done[0], POLLIN, 0};
  const int ready = poll(&fd, 1, 30000);
  char byte = 0;
  const bool finished = ready > 0 && read(done[0], &byte, 1) == 1;
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(done[0]);
  close(master);
  EXPECT_TRUE(finished) << "the drawing stalled behind the terminal";
}

}  // namespace
