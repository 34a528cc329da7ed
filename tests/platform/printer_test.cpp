#include "platform/dos/printer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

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

TEST(Printer, AFileReceivesTheBytesAppendedUnchanged) {
  testing_support::TempDir dir;
  dir.write("printer.txt", "before|");
  Printer printer(dir.path() + "/printer.txt");
  EXPECT_EQ(send(printer, every_byte()).value, 256);
  printer.close();
  EXPECT_EQ(send(printer, "\f").value, 1);  // reopens on demand
  printer.close();
  EXPECT_EQ(dir.read("printer.txt"), "before|" + every_byte() + "\f");
}

TEST(Printer, AFileInAMissingFolderFailsUnlessItsFolderIsOurs) {
  testing_support::TempDir dir;
  const std::string path = dir.path() + "/data/voskari/printer.txt";
  Printer user_file(path);
  EXPECT_EQ(user_file.open().error, Error::PathNotFound);
  EXPECT_EQ(send(user_file, "x").error, Error::PathNotFound);

  Printer default_file(path, /*make_folders=*/true);
  ASSERT_TRUE(default_file.open());
  send(default_file, "x");
  default_file.close();
  EXPECT_EQ(dir.read("data/voskari/printer.txt"), "x");
}

TEST(Printer, ACommandReceivesTheBytesOnItsInputAndIsWaitedFor) {
  testing_support::TempDir dir;
  // The script sleeps first: only waiting for it makes its output complete.
  const std::string capture =
      script(dir, "capture.sh", "sleep 0.2; cat > \"$1\"");
  Printer printer("|" + capture + "   " + dir.path() + "/out");
  ASSERT_TRUE(printer.open());
  EXPECT_EQ(send(printer, every_byte()).value, 256);
  EXPECT_EQ(send(printer, every_byte()).value, 256);
  printer.close();
  EXPECT_EQ(dir.read("out"), every_byte() + every_byte());
}

TEST(Printer, ACommandThatCannotStartIsAnErrorFromOpen) {
  testing_support::TempDir dir;
  const std::string not_executable = dir.write("plain.txt", "text");
  struct {
    std::string destination;
    Error error;
  } cases[] = {
      {"|voskari-no-such-printer-command", Error::FileNotFound},
      {"|" + dir.path() + "/missing", Error::FileNotFound},
      {"|", Error::FileNotFound},
      {"|   ", Error::FileNotFound},
      {"|" + not_executable, Error::AccessDenied},
  };
  for (const auto& c : cases) {
    Printer printer(c.destination);
    EXPECT_EQ(printer.open().error, c.error) << c.destination;
    EXPECT_FALSE(printer.is_open()) << c.destination;
  }
}

TEST(Printer, ACommandThatDiesGivesAShortWrite) {
  ::signal(SIGPIPE, SIG_IGN);  // as the machine does at boot
  testing_support::TempDir dir;
  Printer printer("|" + script(dir, "quit.sh", "exit 0"));
  ASSERT_TRUE(printer.open());
  const std::string block(60000, 'x');
  bool short_write = false;
  for (int i = 0; i < 10 && !short_write; ++i) {
    short_write = send(printer, block).value < block.size();
  }
  EXPECT_TRUE(short_write);
  printer.close();
}

TEST(Printer, ClosesWhenItsLastHolderLetsGo) {
  testing_support::TempDir dir;
  Printer printer(dir.path() + "/p");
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
