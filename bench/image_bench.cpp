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

// How many entries mdir lists in a folder of the image ("::" the root).
long files_in_folder(const fs::path& image, const std::string& folder,
                     const fs::path& scratch) {
  const fs::path listing = scratch / "folder-listing.txt";
  run({fat_tool("mdir"), "-b", "-i", image.string(), folder}, listing.c_str());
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
        fewest = std::min(fewest, files_in_folder(image, "::", home));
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
       median(p.ours), median(p.anchor), files_in_folder(image, "::", home));
}

// A FAT32 image of 64 MiB by the host's formatter.
void blank_fat32_image(const fs::path& image) {
  fs::remove(image);
  run({fat_tool("mkfs.fat"), "-F", "32", "-C", image.string(), "65536"});
}

// 10 MB of text lines in a file of the FAT32 image's root, viewed to its
// end there and, as the anchor, the same file in a folder.
void bench_image_view(const fs::path& home, const fs::path& image,
                      const std::vector<std::string>& drive) {
  blank_fat32_image(image);
  const fs::path text = home / "VIEW.TXT";
  {
    std::ofstream out(text, std::ios::binary);
    for (int i = 0; i < 160000; ++i)
      out << "line " << 100000 + i
          << " of the text a viewer pages through to its end\r\n";
  }
  run({fat_tool("mcopy"), "-i", image.string(), text.string(), "::VIEW.TXT"});
  const std::string pages(160000 / 23 + 2, ' ');
  const Pairs p = run_pairs(
      kPairs, [] {},
      [&] {
        return run_filemenu(home, "v\r\rVIEW.TXT\r\r" + pages + "\x1b").seconds;
      },
      [&] {
        return run_filemenu(home, "va\r\rVIEW.TXT\r\r" + pages + "\x1b", drive)
            .seconds;
      });
  report("View of 10 MB on a FAT32 image / the same View on a folder",
         p.median_ratio(), "x", "<=", 1.5);
  note("medians: image %.3f s, folder %.3f s", median(p.ours),
       median(p.anchor));
}

// 1,000 files of 100 to 1,900 bytes, named as a DOS folder holds them.
void write_varied_files(const fs::path& folder) {
  fs::create_directories(folder);
  for (int i = 0; i < 1000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "S%07d.DAT", i);
    write_file(folder / name, static_cast<size_t>(100 + (i * 37) % 1801),
               static_cast<char>('a' + i % 26));
  }
}

// The 1,000 files into a folder of a 1.44M image as one Copy, against one
// mcopy -s of the folder.
void bench_small_files_in(const fs::path& home, const fs::path& image,
                          const std::vector<std::string>& drive) {
  const std::vector<std::string> mmd = {fat_tool("mmd"), "-i", image.string(),
                                        "::SMALL"};
  long fewest = 1000;
  bool clean = true;
  const Pairs p = run_pairs(
      kPairs, [&] { blank_image(image); },
      [&] {
        return seconds([&] {
          run({fat_tool("mcopy"), "-s", "-i", image.string(),
               (home / "SMALL").string(), "::"});
        });
      },
      [&] {
        run(mmd);
        const double took =
            run_filemenu(home, "c\r\\SMALL\r\ra\r\\SMALL\r\r\r \x1b", drive)
                .seconds;
        fewest = std::min(fewest, files_in_folder(image, "::SMALL", home));
        clean = clean && run({fat_tool("fsck.fat"), "-n", image.string()}) == 0;
        return took;
      });
  report("Copy of 1,000 small files into a 1.44M image / mcopy -s",
         p.median_ratio(), "x", "<=", 2.0);
  note("medians: filemenu %.3f s, mcopy -s %.3f s; fewest copied %ld of 1000%s",
       median(p.ours), median(p.anchor), fewest,
       clean ? "" : "; an image fsck.fat did NOT pass");
}

// The same files out of a FAT32 image into a folder, against mcopy -s.
void bench_small_files_out(const fs::path& home, const fs::path& image,
                           const std::vector<std::string>& drive) {
  blank_fat32_image(image);
  run({fat_tool("mcopy"), "-s", "-i", image.string(), (home / "SMALL").string(),
       "::"});
  const fs::path out = home / "OUT";
  const Pairs p = run_pairs(
      kPairs,
      [&] {
        fs::remove_all(out);
        fs::create_directories(out);
      },
      [&] {
        return seconds([&] {
          run({fat_tool("mcopy"), "-s", "-n", "-i", image.string(), "::SMALL",
               out.string()});
        });
      },
      [&] {
        return run_filemenu(home, "ca\r\\SMALL\r\rc\r\\OUT\r\r\r \x1b", drive)
            .seconds;
      });
  report("Copy of 1,000 small files out of a FAT32 image / mcopy -s",
         p.median_ratio(), "x", "<=", 1.2);
  note("medians: filemenu %.3f s, mcopy -s %.3f s", median(p.ours),
       median(p.anchor));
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
  bench_image_view(home, image, drive);
  write_varied_files(home / "SMALL");
  bench_small_files_in(home, image, drive);
  bench_small_files_out(home, image, drive);
  fs::remove_all(home);
}

}  // namespace bench
