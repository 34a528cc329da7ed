// The interpreter's prompt on a real terminal: lines typed with the
// console's editing, Ctrl-C in a batch job answered, EXIT back to the
// shell.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/support/session.h"
#include "tests/support/tmux.h"

namespace {

using testing_support::TempDir;
using testing_support::Tmux;

TEST(InterpreterTerminal, ThePromptEditsRunsAndEndsAtExit) {
  if (!testing_support::tmux_available()) GTEST_SKIP() << "tmux is needed";
  TempDir home;
  TempDir data;
  TempDir log;
  home.write("SPIN.BAT", "@ECHO OFF\r\n:AGAIN\r\nGOTO AGAIN\r\n");
  const std::map<std::string, std::string> env = {
      {"HOME", home.path()},
      {"XDG_DATA_HOME", data.path()},
      {"VOSKARI_DRIVE_C", home.path()},
  };
  // An interactive shell, as a user's: Ctrl-C ends nothing of its own.
  Tmux tmux(
      "env -i PATH=\"$PATH\" TERM=screen LANG=C.UTF-8 PS1='$ ' "
      "bash --norc --noprofile -i");
  ASSERT_TRUE(tmux.started());
  tmux.type("cd " + testing_support::shell_quoted(home.path()) + " && " +
            testing_support::env_command(
                env, {std::string(VOSKARI_TOOLS_DIR) + "/command.com"}) +
            "; echo \"exit $?\" > " +
            testing_support::shell_quoted(log.path() + "/status"));
  tmux.keys({"Enter"});
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.wait_for_text("C:\\>"));
  tmux.type("ECHO hellx");
  tmux.keys({"BSpace"});
  tmux.type("o there");
  tmux.keys({"Enter"});
  ASSERT_TRUE(tmux.wait_for_text("\nhello there"));

  // A batch job that never ends is asked about at Ctrl-C.
  tmux.type("SPIN");
  tmux.keys({"Enter"});
  tmux.keys({"C-c"});
  ASSERT_TRUE(tmux.wait_for_text("Terminate batch job (Y/N)?"));
  tmux.keys({"y"});
  ASSERT_TRUE(tmux.wait_for_text("Terminate batch job (Y/N)? Y\n\nC:\\>"));

  tmux.type("EXIT");
  tmux.keys({"Enter"});
  ASSERT_TRUE(testing_support::wait_for_file(log.path() + "/status"))
      << tmux.screen();
  EXPECT_EQ(log.read("status"), "exit 0\n");
}

}  // namespace
