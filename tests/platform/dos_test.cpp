/*
 * Runs the DOS services against a scripted console and temporary drives, then checks both the
 * results and what reached the screen, the printer or the host files. A test puts its settings in
 * place, calls boot and works through the reference it returns; settings changed later need
 * another boot. The console belongs to the fixture and not to the Dos, so its recorded text and
 * queued input last across boots until a test clears them. The test of the program's end builds a
 * whole Machine instead, in a process of its own.
 */
#include "platform/dos/dos.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>

#include "platform/console/console.h"
#include "platform/dos/environment.h"
#include "platform/drives/open_file.h"
#include "platform/ems/ems.h"
#include "platform/machine.h"
#include "platform/settings.h"
#include "tests/platform/temp_drives.h"
#include "tests/support/session.h"

namespace dos {
namespace {

using namespace std::string_literals;

// A console that records what reaches it and types what it is given.
class FakeConsole : public console::Console {
 public:
  void write(const uint8_t* bytes, size_t count) override {
    shown.append(reinterpret_cast<const char*>(bytes), count);
  }
  // Gives 0 once the queued keys are used up, so a test that runs out of keys goes on instead of
  // hanging.
  uint8_t read_byte() override {
    const uint8_t key = keys.empty() ? 0 : static_cast<uint8_t>(keys.front());
    if (!keys.empty()) keys.erase(0, 1);
    return key;
  }
  // Fills the line buffer as DOS lays it out: the count in byte 1, the text from byte 2 and a
  // carriage return that is not counted. The capacity in byte 0 is not consulted, so a queued line
  // must fit the caller's buffer. The text and its carriage return are recorded as the echo.
  void read_line(uint8_t* buffer) override {
    const std::string line = lines.empty() ? "" : lines.front();
    if (!lines.empty()) lines.pop_front();
    buffer[1] = static_cast<uint8_t>(line.size());
    std::memcpy(buffer + 2, line.data(), line.size());
    buffer[2 + line.size()] = '\r';
    shown += line + "\r";
  }
  // An empty key queue plays a program that nobody is there to answer, which the drive question
  // depends on.
  bool can_answer() override { return !keys.empty(); }
  console::Screen& screen() override { return screen_; }
  void flush() override {}
  void suspend() override {}
  void resume() override {}
  int shared_fd() const override { return -1; }
  void shutdown() override {}

  std::string shown;
  std::string keys;
  std::deque<std::string> lines;

 private:
  console::SharedBlock block_{};
  // Built from block_, so it must stay declared after it: members are constructed in order of
  // declaration.
  console::Screen screen_{block_};
};

class DosTest : public testing_support::TempDrives {
 protected:
  DosTest() { settings_.printer = data_.path() + "/printer.out"; }
  // The new Dos is built before the old one is destroyed, and references from an earlier call are
  // dangling afterwards.
  Dos& boot() {
    dos_ = std::make_unique<Dos>(settings_, console_);
    return *dos_;
  }
  static const uint8_t* bytes(const char* text) {
    return reinterpret_cast<const uint8_t*>(text);
  }
  // Goes through char_out and not through the console, so the text follows handle 1 wherever it
  // has been redirected.
  static void out(Dos& dos, const std::string& text) {
    for (const char c : text) dos.char_out(static_cast<uint8_t>(c));
  }

  FakeConsole console_;
  // Declared after console_, so it is destroyed first, while the console it was given still
  // exists.
  std::unique_ptr<Dos> dos_;
};

// A program finds the manager by taking the segment from vector 67h and comparing the eight bytes
// at offset 10 with the driver name. Without a configured manager that search must fail, both
// through the zero vector and at the driver's usual segment.
TEST_F(DosTest, ExpandedMemoryManagerIsVisibleOnlyWhenConfigured) {
  Dos& without = boot();
  EXPECT_EQ(without.ems(), nullptr);
  const FarPointer none = without.interrupt_vector(0x67);
  EXPECT_EQ(none.segment, 0);
  EXPECT_EQ(none.offset, 0);
  EXPECT_NE(std::memcmp(without.memory_at(none.segment, 10), "EMMXXXX0", 8), 0);
  EXPECT_NE(
      std::memcmp(without.memory_at(ems::kDriverSegment, 10), "EMMXXXX0", 8),
      0);

  settings_.ems_pages = 8;
  // This boot destroys the first Dos, so the reference named without must not be used from here
  // on.
  Dos& with = boot();
  ASSERT_NE(with.ems(), nullptr);
  EXPECT_EQ(with.ems()->page_count().unallocated, 8);
  const FarPointer vector = with.interrupt_vector(0x67);
  EXPECT_EQ(vector.segment, ems::kDriverSegment);
  EXPECT_EQ(vector.offset, 0);
  EXPECT_EQ(std::memcmp(with.memory_at(vector.segment, 10), "EMMXXXX0", 8), 0);
  // The table lies at 0000:0000, offset word first.
  EXPECT_EQ(with.memory_at(0, 0x67 * 4 + 2)[1], ems::kDriverSegment >> 8);
}

// A drive that is not ready, or holds no DOS disk, asks DOS's question
// before the service answers: Retry looks again, Fail gives the error,
// and with nobody left to answer it is Fail at once.
TEST_F(DosTest, ADriveNotReadyAsksAbortRetryFail) {
  // 1474560 bytes are exactly 1440 KB, a full floppy, so it is the content and not the size that
  // makes this no DOS disk.
  const std::string noise = data_.write("noise.img", std::string(1474560, 'Z'));
  struct {
    std::string image;
    const char* keys;
    Error error;
    const char* question;
    // How often the question is printed. With "xrf" the x is no answer and prints nothing new, r
    // looks again and asks a second time, and f ends it: two in all.
    size_t asked;
  } cases[] = {
      {data_.path() + "/missing/disk.img", "f", Error::NotReady,
       "Not ready reading drive A", 1},
      {noise, "xrf", Error::UnknownMedia, "General failure reading drive A", 2},
      {noise, "", Error::UnknownMedia, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    settings_.drives[0] = c.image;
    console_.shown.clear();
    console_.keys = c.keys;
    Dos& dos = boot();
    uint8_t dta[dta::kRecordSize] = {};
    dos.set_dta(dta);
    EXPECT_EQ(dos.find_first("A:\\*.*", 0).error, c.error);
    // The keys are spent by now, so this call fails without asking and leaves the count below to
    // find_first alone. FFFFh is how this service reports failure.
    EXPECT_EQ(dos.free_space(1).sectors_per_cluster, 0xFFFF);
    size_t asked = 0;
    // Moving one character past each hit keeps find from returning the same question again.
    for (size_t at = 0; (at = console_.shown.find("Abort, Retry, Fail?", at)) !=
                        std::string::npos;
         ++at)
      ++asked;
    EXPECT_EQ(asked, c.asked) << console_.shown;
    // An empty question is found in any text, so for the last case the count of zero above is what
    // decides.
    EXPECT_NE(console_.shown.find(c.question), std::string::npos)
        << console_.shown;
  }
}

TEST_F(DosTest, StandardOutputSentToNulAndBack) {
  Dos& dos = boot();
  const auto nul = dos.create("NUL", 0);
  ASSERT_TRUE(nul);
  // Standard output has to be duplicated before it is replaced, as this handle is the only way
  // back to the console.
  const auto saved = dos.duplicate(1);
  ASSERT_TRUE(saved);
  ASSERT_TRUE(dos.force_duplicate(nul.value, 1));
  out(dos, "Strike a key when ready . . .");
  ASSERT_TRUE(dos.force_duplicate(saved.value, 1));
  ASSERT_TRUE(dos.close(saved.value));
  ASSERT_TRUE(dos.close(nul.value));
  out(dos, "menu");
  EXPECT_EQ(console_.shown, "menu");
  EXPECT_EQ(dos.duplicate(1).value, 5) << "both handles were given back";
}

TEST_F(DosTest, PrintingThroughPrnReachesThePrinterUnchanged) {
  Dos& dos = boot();
  const auto prn = dos.create("prn", 0);
  ASSERT_TRUE(prn);
  const auto saved = dos.duplicate(1);
  ASSERT_TRUE(dos.force_duplicate(prn.value, 1));
  // The s suffix keeps the zero byte in the string. The escape sequence, the zero and FFh would
  // show any interpreting or early stop on the way to the printer.
  const std::string file = "line 1\r\n\x1b[2J\x00\xff"s;
  ASSERT_EQ(dos.write(1, bytes(file.data()), uint16_t(file.size())).value,
            file.size());
  EXPECT_TRUE(dos.force_duplicate(saved.value, 1));
  EXPECT_TRUE(dos.close(saved.value));
  EXPECT_TRUE(dos.close(prn.value));
  // printer_out needs no handle and still reaches the same output after PRN was closed: byte 12
  // ends up as the form feed behind the file's text.
  dos.printer_out(12);
  out(dos, "menu");
  dos_.reset();  // the end of the program closes the printer
  EXPECT_EQ(data_.read("printer.out"), file + "\f");
  EXPECT_EQ(console_.shown, "menu");
}

TEST_F(DosTest, APrinterThatCannotOpenIsAnErrorFromCreate) {
  // The job folder would be below a file.
  settings_.data_dir = data_.write("file", "") + "/voskari";
  Dos& dos = boot();
  const auto prn = dos.create("PRN", 0);
  EXPECT_EQ(prn.error, Error::PathNotFound);
  EXPECT_EQ(dos.create("NUL", 0).value, 5) << "no handle was used up";
  // PRN with a folder and an extension is still the printer, so open meets the same error as
  // create.
  EXPECT_EQ(dos.open("c:\\any\\prn.txt", 1).error, Error::PathNotFound);
}

TEST_F(DosTest, DeviceNamesOpenDevicesInAnyFolder) {
  Dos& dos = boot();
  for (const char* name : {"CON", "con:", "c:\\dir\\nul.txt", "C:\\NO\\AUX"}) {
    const auto h = dos.open(name, 1);
    ASSERT_TRUE(h) << name;
    EXPECT_TRUE(dos.file_of(h.value)->is_device()) << name;
    EXPECT_TRUE(dos.close(h.value));
  }
  // Opening the device must not have left a host file of that name behind.
  EXPECT_FALSE(c_.exists("nul.txt"));
  const auto con = dos.create("con", 0);
  EXPECT_TRUE(dos.write(con.value, bytes("hi"), 2));
  EXPECT_EQ(console_.shown, "hi");
}

// The three reads of two bytes return "di", "r" with the carriage return, and the line feed alone.
// A read stops at the end of the typed line, so the third gives one byte and "x" waits for the
// next call.
TEST_F(DosTest, ReadingConHandsOutATypedLineWithCrLf) {
  console_.lines = {"dir", "x"};
  Dos& dos = boot();
  uint8_t buffer[8] = {};
  std::string got;
  for (int i = 0; i < 3; ++i) {
    const auto n = dos.read(0, buffer, 2);
    got.append(reinterpret_cast<const char*>(buffer), n.value);
  }
  EXPECT_EQ(got, "dir\r\n");
  EXPECT_EQ(dos.read(0, buffer, 8).value, 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "x\r\n");
  // The fake console echoes only the carriage return; the line feed is added by Dos.
  EXPECT_EQ(console_.shown, "dir\r\nx\r\n") << "Enter moves to a new line";
}

TEST_F(DosTest, KeyboardInputFollowsARedirectedStandardInput) {
  console_.keys = "k";
  c_.write("in.txt", "ab\r\ncd\nz");
  Dos& dos = boot();
  EXPECT_EQ(dos.char_in_no_echo(), 'k');
  const auto file = dos.open("C:\\IN.TXT", 0);
  ASSERT_TRUE(file);
  ASSERT_TRUE(dos.force_duplicate(file.value, 0));
  uint8_t line[2 + 128] = {128};
  // The first line in the file ends in CR LF and the second in LF alone; both have to end a line
  // without leaving a byte for the next read.
  const char* expected[] = {"ab", "cd"};
  for (const char* text : expected) {
    dos.buffered_input(line);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(line + 2), line[1]), text);
    EXPECT_EQ(line[2 + line[1]], '\r');
  }
  EXPECT_EQ(dos.char_in_no_echo(), 'z');
  EXPECT_EQ(dos.char_in_no_echo(), 26) << "end of file reads as Ctrl-Z";
}

TEST_F(DosTest, RedirectedLineInputKeepsToTheCapacity) {
  c_.write("in.txt", "abcdefgh\r\nnext\r\n");
  Dos& dos = boot();
  EXPECT_TRUE(dos.force_duplicate(dos.open("C:\\IN.TXT", 0).value, 0));
  // The capacity counts the carriage return: 5 leaves room for four characters, with the return at
  // byte 2 + 4 = 6.
  uint8_t line[2 + 8] = {5};
  dos.buffered_input(line);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(line + 2), line[1]), "abcd");
  EXPECT_EQ(line[6], '\r');
  // The part that did not fit, "efgh", is dropped, so this call starts at the following line.
  dos.buffered_input(line);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(line + 2), line[1]), "next");
}

TEST_F(DosTest, FileServicesReachTheDrives) {
  Dos& dos = boot();
  const auto h = dos.create("C:\\NEW.TXT", 0);
  ASSERT_TRUE(h);
  EXPECT_EQ(dos.write(h.value, bytes("hello"), 5).value, 5);
  const auto dup = dos.duplicate(h.value);
  EXPECT_TRUE(dos.same_file(h.value, dup.value).value);
  const auto other = dos.open("C:\\NEW.TXT", 0);
  EXPECT_TRUE(dos.same_file(h.value, other.value).value);
  EXPECT_FALSE(dos.same_file(h.value, 1).value);
  // Origin 2 counts from the end, so offset 0 gives the length. The five bytes were written
  // through another handle that is still open, so they must be visible before any close.
  EXPECT_EQ(dos.seek(other.value, 0, 2).value, 5u);
  EXPECT_TRUE(dos.close(h.value));
  EXPECT_TRUE(dos.close(dup.value));
  EXPECT_TRUE(dos.close(other.value));
  EXPECT_EQ(c_.read("new.txt"), "hello");

  // Bad handles and access codes are refused before anything is touched.
  uint8_t buffer[4];
  // The handle was closed above, so its number stands for nothing now; 19 was never opened.
  EXPECT_EQ(dos.read(h.value, buffer, 4).error, Error::InvalidHandle);
  EXPECT_EQ(dos.write(19, buffer, 4).error, Error::InvalidHandle);
  EXPECT_EQ(dos.seek(19, 0, 0).error, Error::InvalidHandle);
  EXPECT_EQ(dos.file_time(19).error, Error::InvalidHandle);
  EXPECT_EQ(dos.same_file(1, 19).error, Error::InvalidHandle);
  EXPECT_EQ(dos.open("C:\\NEW.TXT", 3).error, Error::InvalidAccess);
}

TEST_F(DosTest, CreateWithNoFreeHandleLeavesTheFileAlone) {
  c_.write("keep.txt", "data");
  Dos& dos = boot();
  // Duplicates until the handle table is full. As create empties a file that exists, the untouched
  // text at the end proves that the free handle is looked for first.
  while (dos.duplicate(1)) {
  }
  EXPECT_EQ(dos.create("C:\\KEEP.TXT", 0).error, Error::TooManyOpenFiles);
  EXPECT_EQ(dos.open("NUL", 0).error, Error::TooManyOpenFiles);
  EXPECT_EQ(c_.read("keep.txt"), "data");
}

TEST_F(DosTest, MemoryAndEnvironmentAsAProgramFindsThem) {
  Dos& dos = boot();
  const ProgramLayout layout = dos.program_layout();
  const uint16_t env = dos.environment_segment();
  EXPECT_EQ(env, dos.memory_at(layout.psp, psp::kEnvironment)[0] |
                     dos.memory_at(layout.psp, psp::kEnvironment)[1] << 8);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(dos.memory_at(env)), 9),
            "COMSPEC=Z");
  // Before start_up gives memory back, the program holds all of it.
  EXPECT_EQ(dos.allocate(1).error, Error::InsufficientMemory);
  // Sizes are in paragraphs of 16 bytes counted from the PSP: up to the stack segment, plus 96
  // paragraphs or 1536 bytes for the stack. The rest becomes free.
  ASSERT_TRUE(dos.resize(
      layout.psp, static_cast<uint16_t>(layout.stack - layout.psp + 96)));
  // Asking for FFFFh paragraphs is meant to fail: the refusal reports the largest free block,
  // which the next call then takes in full.
  const Allocation probe = dos.allocate(0xFFFF);
  EXPECT_EQ(probe.error, Error::InsufficientMemory);
  const Allocation buffer = dos.allocate(probe.largest);
  ASSERT_TRUE(buffer);
  EXPECT_EQ(dos.free(buffer.segment).error, Error::None);
  EXPECT_EQ(dos.free(buffer.segment + 1).error, Error::InvalidBlock);
  // DOS's default transfer area is the PSP's command tail.
  EXPECT_EQ(dos.dta(), dos.memory_at(layout.psp, psp::kTail));
}

TEST_F(DosTest, TheProgramsEndWaitsForThePrinterCommand) {
  // The sleep delays the script's output, so the file would still be missing if the program ended
  // without waiting for the command.
  const std::string capture =
      data_.write("capture.sh", "#!/bin/sh\nsleep 0.2; cat > \"$1\"\n");
  ASSERT_EQ(::chmod(capture.c_str(), 0755), 0);
  // A leading bar makes the setting a command that receives the print on its standard input; the
  // path behind it becomes the script's $1.
  settings_.printer = "|" + capture + " " + data_.path() + "/printed";
  // The block runs in a child process because end leaves the process with its code; the parent
  // then looks at the file the script wrote.
  EXPECT_EXIT(
      {
        settings_.keys = "";
        platform::Machine machine(settings_);
        machine.dos().printer_out('P');
        machine.end(3);
      },
      ::testing::ExitedWithCode(3), "");
  EXPECT_EQ(data_.read("printed"), "P");
}

// A Print and its form feed are one job, handed on when the program next
// waits for a key rather than when it ends.
TEST_F(DosTest, APrintJobEndsAtTheNextKeyWait) {
  const std::string capture =
      data_.write("capture.sh", "#!/bin/sh\ncat > \"$1\"\n");
  ASSERT_EQ(::chmod(capture.c_str(), 0755), 0);
  settings_.printer = "|" + capture + " " + data_.path() + "/printed";
  Dos& dos = boot();
  const auto prn = dos.create("prn", 0);
  ASSERT_TRUE(prn);
  ASSERT_TRUE(dos.write(prn.value, bytes("text"), 4));
  ASSERT_TRUE(dos.close(prn.value));
  // Sent after PRN was closed, so closing the handle must not end the job, or the form feed would
  // be printed on its own.
  dos.printer_out('\f');
  // The file may be absent or incomplete at this point; only the finished job would be too early.
  EXPECT_FALSE(data_.exists("printed") && data_.read("printed") == "text\f");
  console_.keys = "k";
  EXPECT_EQ(dos.char_in_no_echo(), 'k');
  EXPECT_EQ(data_.read("printed"), "text\f");
}

}  // namespace
}  // namespace dos
