/*
 * Checks how numbered handles share open files: which number is handed out next, when a file is
 * really closed, and which error a bad number gives. Each test builds a fresh table over three
 * recording devices, then adds, duplicates, redirects or closes handles. Results are read from the
 * text a device collected, from a close counter, or from a weak pointer that expires once no
 * handle holds the file.
 */
#include "platform/dos/handles.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace dos {
namespace {

// A file that keeps what is written to it, and counts its closes.
class Recorder : public OpenFile {
 public:
  Result<uint16_t> read(uint8_t*, uint16_t) override {
    return Result<uint16_t>{0};
  }
  Result<uint16_t> write(const uint8_t* buffer, uint16_t count) override {
    written.append(reinterpret_cast<const char*>(buffer), count);
    return Result<uint16_t>{count};
  }
  Status close() override {
    if (closes != nullptr) ++*closes;
    return Status{close_error};
  }
  bool is_device() const override { return true; }
  std::string written;
  // The count lives outside the object because the table may destroy the file on its last close,
  // taking any counter inside with it.
  int* closes = nullptr;
  Error close_error = Error::None;
};

// The devices are declared before the table because members are initialised in declaration order
// and the table is built from them. Keeping own references lets a test read what a device received
// whatever happens to its handles.
struct Table {
  std::shared_ptr<Recorder> con = std::make_shared<Recorder>();
  std::shared_ptr<Recorder> aux = std::make_shared<Recorder>();
  std::shared_ptr<Recorder> prn = std::make_shared<Recorder>();
  HandleTable handles{con, aux, prn};

  // The handle must be open, since the result of file_of is used without a null check.
  void write(uint16_t handle, const std::string& text) {
    EXPECT_TRUE(handles.file_of(handle)->write(
        reinterpret_cast<const uint8_t*>(text.data()),
        static_cast<uint16_t>(text.size())));
  }
};

TEST(HandleTable, StartsWithTheStandardHandles) {
  Table t;
  EXPECT_EQ(t.handles.file_of(0), t.con.get());
  EXPECT_EQ(t.handles.file_of(1), t.con.get());
  EXPECT_EQ(t.handles.file_of(2), t.con.get());
  EXPECT_EQ(t.handles.file_of(3), t.aux.get());
  EXPECT_EQ(t.handles.file_of(4), t.prn.get());
  EXPECT_EQ(t.handles.lowest_free(), 5);
}

TEST(HandleTable, StandardOutputSentElsewhereAndBack) {
  Table t;
  auto sink = std::make_shared<Recorder>();
  std::weak_ptr<Recorder> watch = sink;
  // Moving the pointer in leaves the table as sole owner, so the weak pointer can show when the
  // last handle goes.
  const uint16_t device = t.handles.add(std::move(sink)).value;
  const auto saved = t.handles.duplicate(1);
  ASSERT_TRUE(saved);
  // Numbers go out lowest first: with 0 to 4 taken, the sink gets 5 and the saved copy 6.
  EXPECT_EQ(saved.value, device + 1);
  ASSERT_TRUE(t.handles.force_duplicate(device, 1));
  t.write(1, "hidden");

  // Handle 1 drops the sink here, but the sink lives on until its first handle is closed below.
  ASSERT_TRUE(t.handles.force_duplicate(saved.value, 1));
  ASSERT_TRUE(t.handles.close(saved.value));
  ASSERT_TRUE(t.handles.close(device));
  t.write(1, "shown");

  EXPECT_TRUE(watch.expired()) << "the sink closes with its last handle";
  EXPECT_EQ(t.con->written, "shown");
  EXPECT_EQ(t.handles.lowest_free(), 5);
}

TEST(HandleTable, ForceDuplicateReleasesWhatTheTargetHeld) {
  Table t;
  auto file = std::make_shared<Recorder>();
  std::weak_ptr<Recorder> watch = file;
  const uint16_t h = t.handles.add(std::move(file)).value;
  ASSERT_TRUE(t.handles.force_duplicate(0, h));
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(t.handles.file_of(h), t.con.get());
}

TEST(HandleTable, TheLastHandleTellsWhatClosingFound) {
  Table t;
  int closes = 0;
  auto file = std::make_shared<Recorder>();
  file->closes = &closes;
  file->close_error = Error::WriteFault;
  const uint16_t h = t.handles.add(std::move(file)).value;
  const auto other = t.handles.duplicate(h);
  ASSERT_TRUE(other);
  EXPECT_TRUE(t.handles.close(h)) << "the other handle keeps it open";
  EXPECT_EQ(closes, 0);
  // Only the last close reaches the file, so only it can report the file's error.
  EXPECT_EQ(t.handles.close(other.value).error, Error::WriteFault);
  EXPECT_EQ(closes, 1);
}

TEST(HandleTable, TwentyHandlesAtMost) {
  Table t;
  for (uint16_t h = 5; h < kHandles; ++h) {
    EXPECT_EQ(t.handles.add(std::make_shared<Recorder>()).value, h);
  }
  EXPECT_EQ(t.handles.add(std::make_shared<Recorder>()).error,
            Error::TooManyOpenFiles);
  EXPECT_EQ(t.handles.duplicate(1).error, Error::TooManyOpenFiles);
  // A closed handle is the next one handed out.
  ASSERT_TRUE(t.handles.close(7));
  // Number 7 is the sole gap in a full table, so the duplicate must land there.
  EXPECT_EQ(t.handles.duplicate(1).value, 7);
}

TEST(HandleTable, BadHandlesAreRefused) {
  Table t;
  struct {
    uint16_t handle;
    const char* what;
  } cases[] = {{5, "never opened"}, {20, "past the table"}, {0xFFFF, "far"}};
  for (const auto& c : cases) {
    EXPECT_EQ(t.handles.close(c.handle).error, Error::InvalidHandle) << c.what;
    EXPECT_EQ(t.handles.duplicate(c.handle).error, Error::InvalidHandle)
        << c.what;
    EXPECT_EQ(t.handles.force_duplicate(c.handle, 1).error,
              Error::InvalidHandle)
        << c.what;
    EXPECT_EQ(t.handles.file_of(c.handle), nullptr) << c.what;
  }
  // The source is valid here, so the error can only come from the target, one past the last
  // handle.
  EXPECT_EQ(t.handles.force_duplicate(1, kHandles).error, Error::InvalidHandle);
  ASSERT_TRUE(t.handles.close(4));
  EXPECT_EQ(t.handles.close(4).error, Error::InvalidHandle);
}

}  // namespace
}  // namespace dos
