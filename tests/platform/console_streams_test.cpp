// The console on raw streams: standard input and output are files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "platform/console/console.h"
#include "platform/settings.h"
#include "tests/support/session.h"

namespace console {
namespace {

// Sends byte by byte, so an escape sequence reaches the console split over several writes.
void print(Console& con, const std::string& text) {
  for (char ch : text) con.write(static_cast<uint8_t>(ch));
}

// The first byte of the buffer gives the room for text, 128, and must match the array behind it.
// read_line puts the length in the second byte and the text from the third on.
std::string line(Console& con) {
  uint8_t buffer[2 + 128] = {128};
  con.read_line(buffer);
  return std::string(reinterpret_cast<char*>(buffer + 2), buffer[1]);
}

// EXPECT_EXIT runs the block in a child process, so redirecting descriptors 0 and 1 and dying of
// SIGINT leave the test runner alone. The output file is read by the parent afterwards.
TEST(StreamsTest, BytesFlowRawAndEndOfInputEndsAsCtrlC) {
  testing_support::TempDir dir;
  // The explicit length of 22 keeps the zero byte, which would otherwise end the string after the
  // k.
  const std::string input =
      dir.write("in", std::string("k\0\x48line one\r\nline two\n", 22));
  const std::string output = dir.path() + "/out";
  EXPECT_EXIT(
      {
        dup2(::open(input.c_str(), O_RDONLY), 0);
        dup2(::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        auto con = Console::open(platform::Settings{});
        print(*con, "\x1b[31mhi");
        const int key = con->read_byte();
        const int zero = con->read_byte();
        const int scan = con->read_byte();
        print(*con, "[" + std::to_string(key) + "," + std::to_string(zero) +
                        "," + std::to_string(scan) + "]");
        print(*con, "[" + line(*con) + "]");
        print(*con, "[" + line(*con) + "]");
        con->read_byte();
      },
      testing::KilledBySignal(SIGINT), "");
  // Both line endings are consumed whole: a line feed left over from the first would have made the
  // second line empty. The last read_byte finds no input and ends the child with ^C.
  EXPECT_EQ(dir.read("out"), "\x1b[31mhi[107,0,72][line one][line two]^C\r\n");
}

}  // namespace
}  // namespace console
