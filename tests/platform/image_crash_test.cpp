// A program killed at any write of a command leaves an image that
// fsck.fat finds sound but for lost clusters: each write of a Copy, a
// Move, a Delete, a Rename, a new folder and a CHKDSK /F in turn is the
// last to reach the disk, on FAT12, FAT16 and FAT32 images mkfs.fat made.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dos/hdr/search_record.h"
#include "platform/drives/fat/fat_directory.h"
#include "platform/drives/fat/fat_volume.h"
#include "platform/drives/fat/image_drive.h"
#include "tests/support/fat_oracle.h"
#include "tests/support/session.h"
#include "tests/support/stopping_image.h"

namespace dos {
namespace {

using testing_support::fsck_complaints;
using testing_support::image_bytes;
using testing_support::make_image;
using testing_support::mtype;
using testing_support::run_tool;
using testing_support::StoppingImage;
using testing_support::TempDir;

constexpr size_t kChunk = 65520;  // what the run-time's copy writes at once

DosPath path_of(const std::string& text) {
  DosPath path;
  std::stringstream parts(text);
  for (std::string part; std::getline(parts, part, '\\');)
    path.push_back(*parse_name(part, false));
  return path;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool starts(const std::string& line, const char* head) {
  return line.rfind(head, 0) == 0;
}

// What fsck.fat -n says beyond what a crash may leave: lost clusters
// (reclaimed, or a chain that runs past its file's size), FAT copies that
// differ where the first was written before the others, a free count
// behind, and what `before` said already.
std::string beyond_lost_clusters(const std::string& output,
                                 const std::string& before) {
  const std::vector<std::string> lines = lines_of(output);
  const std::vector<std::string> known_lines = lines_of(before);
  const std::set<std::string> known(known_lines.begin(), known_lines.end());
  std::string beyond;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (i + 1 < lines.size() &&
        lines[i + 1].find("cluster chain length is > ") != std::string::npos) {
      i += 2;  // the file's name, the figures, "Truncating file to"
      continue;
    }
    if (starts(line, "Free cluster summary wrong")) {
      i += 1;  // "Auto-correcting."
      continue;
    }
    if (line.empty() || known.count(line) != 0 || starts(line, "fsck.fat ") ||
        starts(line, "Leaving filesystem unchanged.") ||
        starts(line, "FATs differ but appear to be intact.") ||
        starts(line, "  Using first FAT.") || starts(line, "Reclaimed ") ||
        line.find(" files, ") != std::string::npos)
      continue;
    beyond += line + "\n";
  }
  return beyond;
}

// What fsck.fat passes over when a chain runs past its file's size: the
// clusters after the size shared with another chain, or a chain that
// meets a free cluster. Every chain the directories reach, walked whole.
class ChainWalk {
 public:
  explicit ChainWalk(const std::vector<uint8_t>& bytes) : image_(bytes) {}
  std::string faults() {
    auto mounted = fat::Volume::mount(image_);
    if (!mounted) return "not mountable\n";
    volume_ = mounted.value.get();
    if (volume_->bpb().type == fat::FatType::Fat32)
      follow("\\", volume_->bpb().root_cluster);
    walk("\\", fat::kRoot);
    return faults_;
  }

 private:
  void follow(const std::string& name, uint32_t cluster) {
    for (size_t n = 0; n <= volume_->bpb().clusters; ++n) {
      if (!volume_->is_data_cluster(cluster))
        return note(name + " leaves the data area");
      if (!owners_.emplace(cluster, name).second)
        return note(name + " shares a cluster with " + owners_[cluster]);
      const uint32_t next = volume_->entry(cluster).value;
      if (next == fat::kFreeCluster)
        return note(name + " runs into a free cluster");
      if (volume_->is_end(next)) return;
      cluster = next;
    }
    note(name + " loops");
  }
  void walk(const std::string& path, uint32_t folder) {
    auto dir = fat::read_directory(*volume_, folder);
    if (!dir) return note(path + " cannot be read");
    for (const fat::Item& item : fat::items_of(dir.value)) {
      const fat::DirEntry& e = item.entry;
      if ((e.attributes & attr::kVolume) || e.name == dot_name(1) ||
          e.name == dot_name(2) || e.cluster == fat::kFreeCluster)
        continue;
      const std::string name = path + display_name(e.name);
      follow(name, e.cluster);
      if (e.attributes & attr::kDirectory) walk(name + "\\", e.cluster);
    }
  }
  void note(const std::string& fault) { faults_ += fault + "\n"; }

  fat::MemoryImage image_;
  fat::Volume* volume_ = nullptr;
  std::map<uint32_t, std::string> owners_;
  std::string faults_;
};

// The run-time's copy of one file: created, written in its chunks, dated.
bool copy_in(Drive& drive, const std::string& path, const std::string& bytes) {
  auto file = drive.create(path_of(path), 0);
  if (!file) return false;
  for (size_t at = 0; at < bytes.size(); at += kChunk) {
    const auto n = static_cast<uint16_t>(std::min(kChunk, bytes.size() - at));
    auto put = file.value->write(
        reinterpret_cast<const uint8_t*>(bytes.data() + at), n);
    if (!put || put.value != n) return false;
  }
  return static_cast<bool>(file.value->set_time(FileTime{0x6000, 0x5A21}));
}

std::string pattern(size_t n, char seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 13 % 241);
  return s;
}

struct Layout {
  unsigned kilobytes;
  const char* fat;
  uint32_t cluster_bytes;
  uint32_t big_clusters;  // so that the copy's clusters cross a FAT sector
};

class CrashAtEveryWrite : public ::testing::TestWithParam<Layout> {
 protected:
  void SetUp() override {
    if (!testing_support::have_fat_tools())
      GTEST_SKIP() << "mkfs.fat, fsck.fat and mtools are not installed";
    const Layout& l = GetParam();
    image_ = dir_.path() + "/disk.img";
    ASSERT_FALSE(make_image(image_, l.kilobytes, {"-F", l.fat}).empty());
    mtools({"mmd", "::/DOCS", "::/SUB"});
    mtools(
        {"mcopy", host_.write("A long file name.txt", long_text_), "::/DOCS/"});
    mtools({"mcopy",
            host_.write("BIG1.DAT",
                        pattern(l.big_clusters * l.cluster_bytes, 'b')),
            "::/"});
    // SUB's first cluster full, so that a new entry grows it.
    std::vector<std::string> fill = {"mcopy"};
    for (uint32_t i = 0; i + 2 < l.cluster_bytes / 32; ++i)
      fill.push_back(host_.write("F" + std::to_string(i) + ".TXT", "f"));
    fill.push_back("::/SUB/");
    mtools(fill);
    copy_ = pattern(140 * l.cluster_bytes, 'c');
    keep_as_before();
  }
  void mtools(std::vector<std::string> argv) {
    argv.insert(argv.begin() + 1, {"-i", image_});
    ASSERT_EQ(run_tool(argv).status, 0) << argv[0];
  }
  // The image as it is now is the one every run starts from.
  void keep_as_before() {
    pristine_ = image_bytes(image_);
    before_ = fsck_says();
    chains_before_ = ChainWalk(pristine_).faults();
  }
  // The faults of the chains not there before.
  std::string new_chain_faults() {
    std::string fresh;
    for (const std::string& line :
         lines_of(ChainWalk(image_bytes(image_)).faults()))
      if (chains_before_.find(line) == std::string::npos) fresh += line + "\n";
    return fresh;
  }
  // All fsck.fat -n says: it passes some faults with a clean exit.
  std::string fsck_says() {
    return run_tool({"fsck.fat", "-n", image_}).output;
  }
  // Runs the act on the image, its writes stopping after `limit`; the
  // writes it asked for.
  size_t run(size_t limit, const std::function<void(Drive&)>& act) {
    fat::OpenFailure failure{};
    std::shared_ptr<fat::Image> host =
        fat::HostImage::open(image_, -1, failure);
    auto stopping = std::make_shared<StoppingImage>(host, limit);
    stopping_ = stopping;
    {
      ImageDrive drive(stopping, "A", std::string(GetParam().fat) == "12");
      act(drive);
    }
    stopping_.reset();  // the image is the next run's to open
    taken_ = stopping->taken();
    return stopping->asked();
  }
  // The bytes the last run wrote, as they were.
  void put_back() {
    const int fd = open(image_.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    for (const auto& [offset, size] : taken_)
      ASSERT_EQ(pwrite(fd, pristine_.data() + offset, size,
                       static_cast<off_t>(offset)),
                static_cast<ssize_t>(size));
    close(fd);
  }
  // Each write of the act in turn the last; `holds` (told whether the act
  // ran whole) judges what it leaves.
  void stop_at_every_write(const std::function<void(Drive&)>& act,
                           const std::function<void(bool whole)>& holds) {
    const size_t writes = run(StoppingImage::kNoLimit, act);
    put_back();
    ASSERT_GT(writes, 0u);
    for (size_t n = 0; n <= writes && !HasFailure(); ++n) {
      SCOPED_TRACE("stopped after " + std::to_string(n) + " of " +
                   std::to_string(writes) + " writes");
      run(n, act);
      holds(n == writes);
      put_back();
    }
  }
  // Each write in turn the last: fsck.fat finds no more than lost
  // clusters, no chain is shared or runs into a free cluster, and `holds`
  // what it looks for.
  void crash_at_every_write(const std::function<void(Drive&)>& act,
                            const std::function<void(bool whole)>& holds) {
    stop_at_every_write(act, [&](bool whole) {
      EXPECT_EQ(beyond_lost_clusters(fsck_says(), before_), "");
      EXPECT_EQ(new_chain_faults(), "");
      holds(whole);
    });
  }
  std::string read(const std::string& path) { return mtype(image_, path); }

  TempDir dir_, host_;
  std::string image_;
  std::vector<uint8_t> pristine_;
  std::string before_;
  std::string chains_before_;
  std::vector<std::pair<uint64_t, size_t>> taken_;
  std::shared_ptr<StoppingImage> stopping_;  // the running act's image
  const std::string long_text_ = pattern(3000, 'l');
  std::string copy_;
};

TEST_P(CrashAtEveryWrite, CopyIntoAFullFolder) {
  crash_at_every_write([&](Drive& d) { copy_in(d, "SUB\\NEW.DAT", copy_); },
                       [&](bool whole) {
                         if (whole) {
                           EXPECT_TRUE(read("::/SUB/NEW.DAT") == copy_);
                         }
                         EXPECT_TRUE(read("::/SUB/F0.TXT") == "f");
                       });
}

TEST_P(CrashAtEveryWrite, CopyOverAFile) {
  const std::string big = read("::/BIG1.DAT");
  crash_at_every_write([&](Drive& d) { copy_in(d, "BIG1.DAT", copy_); },
                       [&](bool whole) {
                         if (whole) {
                           EXPECT_TRUE(read("::/BIG1.DAT") == copy_);
                         }
                       });
}

// A Move copies, then deletes the source once its copy is whole: at every
// moment one of the two holds the file.
TEST_P(CrashAtEveryWrite, MoveNeverLosesItsSource) {
  crash_at_every_write(
      [&](Drive& d) {
        // Cut short by the crash, a step fails: the image is what counts.
        if (copy_in(d, "SUB\\MOVED.TXT", long_text_))
          static_cast<void>(d.remove(path_of("DOCS\\ALONGF~1.TXT")));
      },
      [&](bool whole) {
        const bool source = read("::/DOCS/A long file name.txt") == long_text_;
        const bool target = read("::/SUB/MOVED.TXT") == long_text_;
        EXPECT_TRUE(source || target);
        if (whole) {
          EXPECT_FALSE(source);
        }
      });
}

// A rename in its folder takes the long name away with the old short
// name; one into another folder leaves, cut short, lost clusters at worst.
TEST_P(CrashAtEveryWrite, DeleteAndRename) {
  crash_at_every_write(
      [&](Drive& d) {
        // Cut short by the crash, a step fails: the image is what counts.
        static_cast<void>(d.remove(path_of("BIG1.DAT")));
        static_cast<void>(d.rename(path_of("DOCS\\ALONGF~1.TXT"),
                                   path_of("DOCS\\SHORT.TXT")));
        static_cast<void>(
            d.rename(path_of("SUB\\F0.TXT"), path_of("DOCS\\F0.TXT")));
      },
      [&](bool whole) {
        if (whole) {
          EXPECT_TRUE(read("::/DOCS/SHORT.TXT") == long_text_);
          EXPECT_EQ(read("::/DOCS/F0.TXT"), "f");
        }
      });
}

// A file closed without a time takes the time of its close; a close
// that cannot write the entry says so, as the file's size goes with it.
TEST_P(CrashAtEveryWrite, ACloseThatCannotWriteTheEntryFails) {
  size_t before_close = 0;
  Status closed;
  const auto act = [&](Drive& d) {
    auto file = d.create(path_of("SUB\\NEW.DAT"), 0);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file.value->write(
        reinterpret_cast<const uint8_t*>(copy_.data()), 1000));
    before_close = stopping_->asked();
    closed = file.value->close();
  };
  run(StoppingImage::kNoLimit, act);
  put_back();
  EXPECT_TRUE(closed);
  run(before_close, act);
  put_back();
  EXPECT_EQ(closed.error, Error::WriteFault);
}

TEST_P(CrashAtEveryWrite, NewFolderInAFullFolder) {
  crash_at_every_write(
      [&](Drive& d) {
        // Cut short by the crash, it fails: the image is what counts.
        static_cast<void>(d.make_directory(path_of("SUB\\NEWDIR")));
      },
      [&](bool whole) {
        if (whole) {
          EXPECT_EQ(
              run_tool({"mdir", "-b", "-i", image_, "::/SUB/NEWDIR"}).status,
              0);
        }
      });
}

// CHKDSK /F on lost chains (one of them running into a free cluster) and
// a long name whose short name another system changed: no moment of its
// repairs leaves more than it found.
TEST_P(CrashAtEveryWrite, ChkdskRepairs) {
  const uint32_t last = static_cast<uint32_t>(
      uint64_t{GetParam().kilobytes} * 1024 / GetParam().cluster_bytes / 2);
  ASSERT_TRUE(testing_support::set_fat_entries(
      image_, {{last, last + 1},
               {last + 1, testing_support::kFatEnd},
               {last + 5, last + 6},
               {last + 6, last + 9}}));
  ASSERT_TRUE(testing_support::rename_short_entry(image_, "ALONGF~1TXT",
                                                  "SHORT   TXT"));
  keep_as_before();
  ASSERT_NE(before_.find("Wrong checksum"), std::string::npos) << before_;
  crash_at_every_write([&](Drive& d) { d.check(true); },
                       [&](bool whole) {
                         if (whole) {
                           EXPECT_EQ(fsck_complaints(image_), "");
                           EXPECT_EQ(fsck_says().find("long file name"),
                                     std::string::npos);
                         }
                       });
}

// CHKDSK /F on a file whose chain runs into another's within its size:
// the shared clusters are copied for it and linked in, its tail cut. No
// moment of that leaves a fault it did not find.
TEST_P(CrashAtEveryWrite, ChkdskUndoesACrossLink) {
  fat::MemoryImage memory(image_bytes(image_));
  auto v = fat::Volume::mount(memory).value;
  auto docs = fat::read_directory(*v, fat::kRoot).value;
  uint32_t text = 0, big = 0;
  for (const fat::Item& item : fat::items_of(docs)) {
    if (display_name(item.entry.name) == "BIG1.DAT") big = item.entry.cluster;
    if (display_name(item.entry.name) == "DOCS") {
      auto inner = fat::read_directory(*v, item.entry.cluster).value;
      for (const fat::Item& file : fat::items_of(inner))
        if (file.entry.size == long_text_.size()) text = file.entry.cluster;
    }
  }
  ASSERT_NE(text, 0u);
  ASSERT_NE(big, 0u);
  const std::vector<uint32_t> own = v->chain(text).value;
  const std::vector<uint32_t> other = v->chain(big).value;
  ASSERT_TRUE(testing_support::set_fat_entries(image_, {{own[0], other[10]}}));
  keep_as_before();
  ASSERT_NE(chains_before_.find("shares a cluster"), std::string::npos);
  crash_at_every_write([&](Drive& d) { d.check(true); },
                       [&](bool whole) {
                         if (whole) {
                           EXPECT_EQ(fsck_complaints(image_), "");
                           EXPECT_EQ(new_chain_faults(), "");
                           EXPECT_EQ(ChainWalk(image_bytes(image_)).faults(),
                                     "");
                         }
                       });
}

// FORMAT stopped anywhere leaves the old disk as it was, or no DOS disk
// at all, or the new one: never the old directories over new FATs.
TEST_P(CrashAtEveryWrite, FormatLeavesTheOldDiskOrNone) {
  stop_at_every_write(
      [&](Drive& d) {
        // Cut short by the crash, it fails: the image is what counts.
        static_cast<void>(
            d.format(FormatRequest{"NEWDISK", 0x1234ABCD, nullptr}));
      },
      [&](bool whole) {
        fat::MemoryImage memory(image_bytes(image_));
        auto mounted = fat::Volume::mount(memory);
        if (!mounted) {
          EXPECT_EQ(mounted.error, Error::UnknownMedia);
          EXPECT_FALSE(whole);
          return;
        }
        EXPECT_EQ(fsck_complaints(image_), "");
        const std::string listing =
            run_tool({"mdir", "-b", "-i", image_, "::/"}).output;
        const bool old = listing == "::/DOCS/\n::/SUB/\n::/BIG1.DAT\n";
        EXPECT_TRUE(old || listing.empty()) << listing;
        if (old) {
          EXPECT_FALSE(whole);
          EXPECT_TRUE(read("::/DOCS/A long file name.txt") == long_text_);
        }
      });
}

INSTANTIATE_TEST_SUITE_P(FatTypes, CrashAtEveryWrite,
                         ::testing::Values(Layout{1440, "12", 512, 188},
                                           Layout{16384, "16", 2048, 150},
                                           Layout{40000, "32", 512, 200}),
                         [](const ::testing::TestParamInfo<Layout>& p) {
                           return std::string("Fat") + p.param.fat;
                         });

}  // namespace
}  // namespace dos
