// What the drive map names at start-up once it has mounted the images the
// settings map: an image another program holds, one that is no DOS disk,
// a partition the disk lacks, one image under two letters.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/drives/file_system.h"
#include "platform/settings.h"
#include "tests/platform/temp_drives.h"
#include "tests/support/fat_oracle.h"
#include "tests/support/session.h"

namespace dos {
namespace {

class StartUp : public testing_support::TempDrives {
 protected:
  // The drive map of the settings, and what it names at start-up.
  std::vector<std::string> problems() {
    FileSystem files(settings_);
    return files.start_up_problems(settings_);
  }
  void set(char letter, const std::string& value) {
    settings_.drives[static_cast<size_t>(letter - 'A')] = value;
  }
  void set_partition(char letter, uint32_t number) {
    settings_.partitions[static_cast<size_t>(letter - 'A')] = number;
  }

  testing_support::TempDir dir_;
};

// A lock another program holds on a file, for as long as the test runs.
class Holder {
 public:
  explicit Holder(const std::string& path)
      : fd_(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {}
  ~Holder() { ::close(fd_); }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  bool locked() const { return fd_ >= 0 && ::flock(fd_, LOCK_EX) == 0; }
  // Whether the file's lock is free now (taken and given back at once).
  static bool free(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    const bool got = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0) ::close(fd);
    return got;
  }

 private:
  int fd_ = -1;
};

TEST_F(StartUp, AnImageThatCannotBeUsedIsNamed) {
  const std::string plain = dir_.write("plain.txt", "");
  const std::string held = dir_.write("held.img", std::string(512, '\0'));
  const Holder holder(held);
  ASSERT_TRUE(holder.locked());
  const struct {
    char letter;
    std::string value;
    std::string problem;  // empty: usable
  } cases[] = {
      {'D', dir_.mkdir("folder"), ""},
      {'D', plain, ""},  // an empty image, FORMAT's to make
      {'D', dir_.path() + "/new.IMA", ""},
      {'D', "/dev/null", ""},
      {'A', held,
       "VOSKARI_DRIVE_A=" + held +
           ": the image is in use by another program; drive A: is not ready"},
      {'A', "/etc/passwd",
       "VOSKARI_DRIVE_A=/etc/passwd: not a DOS disk; drive A: is not ready"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    set(c.letter, c.value);
    const std::vector<std::string> said = problems();
    if (c.problem.empty()) {
      EXPECT_TRUE(said.empty()) << said.front();
    } else {
      ASSERT_EQ(said.size(), 1u);
      EXPECT_EQ(said[0], c.problem);
    }
    settings_.drives[static_cast<size_t>(c.letter - 'A')].reset();
  }
}

// One image under two letters is named: only one of them can hold it.
TEST_F(StartUp, OneImageUnderTwoLettersIsNamed) {
  const std::string image = dir_.write("one.img", "");  // FORMAT's to make
  set('A', image);
  set('D', dir_.path() + "/./one.img");
  const std::vector<std::string> said = problems();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0], "VOSKARI_DRIVE_D=" + dir_.path() +
                         "/./one.img: the same image as drive A:; only "
                         "one of A: and D: can use it at a time");
}

TEST_F(StartUp, APartitionSettingNamesAPartitionTheDiskHas) {
  const std::string blank = dir_.write("blank.img", std::string(65536, '\0'));
  set('E', blank);
  set_partition('E', 7);
  std::vector<std::string> said = problems();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0], "VOSKARI_PARTITION_E=7: " + blank +
                         " has no partition table, so no partition 7; drive "
                         "E: is not ready");
  // Held by another program, the image is named as such, not its table.
  const Holder holder(blank);
  ASSERT_TRUE(holder.locked());
  said = problems();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0], "VOSKARI_DRIVE_E=" + blank +
                         ": the image is in use by another program; drive "
                         "E: is not ready");
}

// The drive map mounts at start-up, and the image stays locked as long as
// the program runs, not only while it looks.
TEST_F(StartUp, TheImagesAreMountedAndHeld) {
  const std::string image =
      testing_support::make_image(dir_.path() + "/a.img", 1440);
  set('A', image);
  {
    FileSystem files(settings_);
    EXPECT_TRUE(Holder::free(image));
    EXPECT_TRUE(files.start_up_problems(settings_).empty());
    EXPECT_FALSE(Holder::free(image));
  }
  EXPECT_TRUE(Holder::free(image));
}

// A child's parent has mounted the drives and said it all already: the
// child mounts nothing at start and says nothing.
TEST_F(StartUp, AChildSaysNothing) {
  const std::string held = dir_.write("held.img", std::string(512, '\0'));
  const Holder holder(held);
  ASSERT_TRUE(holder.locked());
  set('A', held);
  set('D', "/etc/passwd");
  FileSystem parent(settings_);
  settings_.inherited.state = parent.export_state();
  EXPECT_TRUE(problems().empty());
}

}  // namespace
}  // namespace dos
