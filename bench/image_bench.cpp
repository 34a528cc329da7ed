#include "bench/image_bench.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace bench {
namespace {

constexpr int kPairs = 7;

// A host FAT tool by name, found also where PATH leaves the sbin folders
// out.
std::string fat_tool(const std::string& name) {
  for (const char* dir : {"/usr/bin/", "/usr/sbin/", "/sbin/"})
    if (access((dir + name).c_str(), X_OK) == 0) return dir + name;
  return name;
}

// A fresh 1.44M image made by the host's formatter.
void blank_image(const fs::path& image) {
  fs::remove(image);
  run({fat_tool("mkfs.fat"), "-C", image.string(), "1440"});
}

// How many files mdir lists in the image's root.
long files_in(const fs::path& image, const fs::path& listing) {
  run({fat_tool("mdir"), "-b", "-i", image.string(), "::"}, listing.c_str());
  std::ifstream in(listing);
  long count = 0;
  for (std::string line; std::getline(in, line);) ++count;
  return count;
}

// 16 files of 64 KiB each from C:\SRC to A:\, against one mcopy of them.
void bench_image_copy(const fs::path& home, const fs::path& image,
                      const std::vector<std::string>& drive) {
  std::vector<std::string> mcopy = {fat_tool("mcopy"), "-i", image.string()};
  for (int i = 0; i < 16; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%02d.DAT", i);
    write_file(home / "SRC" / name, 65536, static_cast<char>('a' + i));
    mcopy.push_back((home / "SRC" / name).string());
  }
  mcopy.push_back("::");
  long fewest = 16;
  bool clean = true;
  const Pairs p = run_pairs(
      kPairs, [&] { blank_image(image); },
      [&] { return seconds([&] { run(mcopy); }); },
      [&] {
        const ProgramRun r =
            run_filemenu(home, "c\r\\SRC\r\ra\r\r\r\r \x1b", drive);
        fewest = std::min(fewest, files_in(image, home / "listing.txt"));
        clean = clean && run({fat_tool("fsck.fat"), "-n", image.string()}) == 0;
        return r.seconds;
      });
  report("Copy of 1 MB (16 files) into a 1.44M image / mcopy", p.median_ratio(),
         "x", "<=", 1.0);
  note("medians: filemenu %.4f s, mcopy %.4f s; fewest copied %ld of 16%s",
       median(p.ours), median(p.anchor), fewest,
       clean ? "" : "; an image fsck.fat did NOT pass");
}

// A root directory filled to its last entry (224 on a 1.44M diskette),
// listed by filemenu's Directory (the interpreter's DIR /P) and by mdir.
void bench_image_listing(const fs::path& home, const fs::path& image,
                         const std::vector<std::string>& drive) {
  blank_image(image);
  fs::create_directories(home / "ROOT");
  std::vector<std::string> fill = {fat_tool("mcopy"), "-i", image.string()};
  for (int i = 0; i < 224; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "R%07d.TXT", i);
    std::ofstream(home / "ROOT" / name) << "entry " << i << "\n";
    fill.push_back((home / "ROOT" / name).string());
  }
  fill.push_back("::");
  run(fill);
  // Directory of A:\*.*, then a key for each of its pages.
  const std::string keys =
      std::string("\0;", 2) + "a\r\r\r" + std::string(224 / 20 + 1, ' ');
  const Pairs p = run_pairs(
      kPairs, [] {},
      [&] {
        return seconds([&] {
          run({fat_tool("mdir"), "-i", image.string(), "::"});
        });
      },
      [&] { return run_filemenu(home, keys, drive).seconds; });
  report("Full root directory (224 files) of a 1.44M image / mdir",
         p.median_ratio(), "x", "<=", 1.0);
  note("medians: filemenu %.4f s, mdir %.4f s; %ld files in the root",
       median(p.ours), median(p.anchor), files_in(image, home / "list.txt"));
}

}  // namespace

void bench_image(const fs::path& work) {
  if (access(fat_tool("mcopy").c_str(), X_OK) != 0 ||
      access(fat_tool("mkfs.fat").c_str(), X_OK) != 0) {
    std::printf(
        "Disk image benchmarks skipped: dosfstools and mtools are "
        "not installed\n");
    return;
  }
  const fs::path home = work / "image";
  fs::create_directories(home / "SRC");
  const fs::path image = home / "disk.img";
  const std::vector<std::string> drive = {"VOSKARI_DRIVE_A=" + image.string()};
  bench_image_copy(home, image, drive);
  bench_image_listing(home, image, drive);
  fs::remove_all(home);
}

}  // namespace bench
