// What the fuzz targets share: a check that stops the run when an
// invariant breaks, the input read as script texts, and one headless
// machine on temporary drive folders, made once per process.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "platform/machine.h"
#include "platform/settings.h"
#include "runtime/runtime.h"

namespace fuzz {

// Stops the run when an invariant does not hold; libFuzzer keeps the input.
inline void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

// The input up to its first NUL: what a script's text would hold.
inline std::string text_of(std::string_view bytes) {
  return std::string(bytes.substr(0, bytes.find('\0')));
}

inline std::string_view bytes_of(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input cut at its first newline into two texts.
struct TwoTexts {
  std::string first;
  std::string second;
};

inline TwoTexts split_texts(std::string_view bytes) {
  const size_t cut = bytes.find('\n');
  if (cut == std::string_view::npos) return {text_of(bytes), {}};
  return {text_of(bytes.substr(0, cut)), text_of(bytes.substr(cut + 1))};
}

// A folder under $TMPDIR (or /tmp) for this process, removed at exit.
class TempFolder {
 public:
  TempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
        "/voskari-fuzz-XXXXXX";
    check(::mkdtemp(pattern.data()) != nullptr, "no temporary folder");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  // A folder below this one; returns its path.
  std::string folder(const std::string& relative) const {
    const std::string full = path_ + "/" + relative;
    std::filesystem::create_directories(full);
    return full;
  }
  void file(const std::string& relative, const std::string& bytes) const {
    std::ofstream(path_ + "/" + relative, std::ios::binary) << bytes;
  }

 private:
  std::string path_;
};

// A headless machine: A: and B: empty diskettes, C: a small tree (current,
// at its root), Z: an empty folder, so no program can be started.
class World {
 public:
  static World& get() {
    static World world;
    return world;
  }

  scriptrt::Runtime& rt() { return *runtime_; }
  dos::Dos& dos() { return machine_->dos(); }
  console::Screen& screen() { return machine_->console().screen(); }
  // The host folder that holds every drive's folder.
  const std::string& root() const { return folder_.path(); }

  // Blank screen in the start colours, cursor home, ANSI parser at rest:
  // an ESC ends whatever sequence a previous input left open.
  void reset_screen() {
    for (const char byte : std::string_view("\x1b[0m\x1b[2J"))
      dos().char_out(static_cast<uint8_t>(byte));
  }

 private:
  World() {
    for (const char* name : {"a", "b", "c/sub", "c/dest", "c/old.dir", "z"})
      folder_.folder(name);
    folder_.file("c/README.TXT", "read me\r\n");
    folder_.file("c/DATA", "");
    folder_.file("c/letter.doc", "Dear\r\n");
    folder_.file("c/long name.text", "aliased");
    folder_.file("c/sub/memo.txt", "memo");
    folder_.file("c/MEMO.TXT", "another memo");  // same name, other size
    folder_.file("c/old.dir/FILE.TXT", "file");
    platform::Settings settings;
    settings.keys = "";  // headless: no terminal is touched
    settings.drives[0] = folder_.path() + "/a";
    settings.drives[1] = folder_.path() + "/b";
    settings.drives[2] = folder_.path() + "/c";
    settings.drives[25] = folder_.path() + "/z";
    settings.home = *settings.drives[2];
    settings.start_dir = *settings.drives[2];
    settings.data_dir = folder_.folder("data");
    settings.tools_dir = *settings.drives[25];
    settings.printer = folder_.path() + "/data/printer.txt";
    settings.dos_path = "Z:\\";
    machine_ = std::make_unique<platform::Machine>(settings);
    runtime_ = std::make_unique<scriptrt::Runtime>(*machine_);
    runtime_->process.start_up();
  }

  TempFolder folder_;
  std::unique_ptr<platform::Machine> machine_;
  std::unique_ptr<scriptrt::Runtime> runtime_;
};

// The cursor and every cell index stay on the 80 x 25 screen.
inline void check_cursor(const console::Screen& screen) {
  check(screen.row() >= 0 && screen.row() < console::kRows,
        "cursor row off the screen");
  check(screen.col() >= 0 && screen.col() < console::kCols,
        "cursor column off the screen");
}

// DOS key bytes come whole: a 0 is always followed by a scan code, so the
// reader never takes the next key for one.
inline void check_whole_keys(const std::string& keys) {
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] != '\0') continue;
    check(i + 1 < keys.size() && keys[i + 1] != '\0',
          "a 0 is followed by a scan code");
    ++i;
  }
}

}  // namespace fuzz
