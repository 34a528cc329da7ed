// find_first and find_next with patterns from the input, on a small tree
// of files: the found path always ends within its 64 bytes, keeps the
// pattern's directory part as typed, opens the very file found, and a
// search parked with save_search resumes where it stood.
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/dos/dos.h"
#include "platform/drives/dos_names.h"
#include "runtime/files.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr int kMostMatches = 64;  // the tree holds far fewer files

uint32_t found_size(scriptrt::Files& files) {
  const uint8_t* size = files.search_record() + dos::dta::kSize;
  uint32_t bytes = 0;
  for (int i = 3; i >= 0; --i) bytes = bytes << 8 | size[i];
  return bytes;
}

void check_found(scriptrt::Files& files, dos::Dos& dos,
                 const std::string& pattern) {
  const char* path = files.found_path();
  const size_t length = strnlen(path, scriptrt::kFoundPathSize);
  fuzz::check(length < scriptrt::kFoundPathSize,
              "the found path ends within 64 bytes");
  const size_t name_at = static_cast<size_t>(files.found_name() - path);
  fuzz::check(name_at <= length, "the name part lies inside the found path");
  const size_t typed = std::min(name_at, pattern.size());
  fuzz::check(std::memcmp(path, pattern.data(), typed) == 0,
              "the directory part stays as typed");
  fuzz::check(dos::parse_name(files.found_name(), false).has_value(),
              "the found name is a DOS name");
  const auto opened = dos.open(path, 0);
  fuzz::check(static_cast<bool>(opened), "a found path opens");
  const auto end = dos.seek(opened.value, 0, 2);
  // Only read: closing it can lose nothing.
  static_cast<void>(dos.close(opened.value));
  fuzz::check(end && end.value == found_size(files),
              "a found path opens the file that was found");
}

struct Tally {
  int count = 0;
  uint32_t bytes = 0;
};

Tally enumerate(scriptrt::Files& files, dos::Dos& dos,
                const std::string& pattern) {
  Tally tally;
  for (bool found = files.find_first(pattern.c_str()); found;
       found = files.find_next()) {
    check_found(files, dos, pattern);
    tally.bytes += found_size(files);
    fuzz::check(++tally.count <= kMostMatches, "a search ends");
  }
  return tally;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string pattern = fuzz::text_of(fuzz::bytes_of(data, size));
  fuzz::World& world = fuzz::World::get();
  scriptrt::Files& files = world.rt().files;
  dos::Dos& dos = world.dos();

  const int count = enumerate(files, dos, pattern).count;

  // The same search again, parked after its first match around a search
  // of the input's own: it resumes and gives the same number of matches.
  if (count > 0 && files.find_first(pattern.c_str())) {
    const std::string first = files.found_path();
    files.save_search();
    const Tally inner = enumerate(files, dos, pattern);
    scriptrt::TextSlot total(pattern.c_str());
    files.total_size(total);
    fuzz::check(
        scriptrt::text_to_number(total) == static_cast<int32_t>(inner.bytes),
        "total_size adds the sizes of the files found");
    files.restore_search();
    fuzz::check(first == files.found_path(), "restore brings the path back");
    int resumed = 1;
    while (files.find_next()) {
      check_found(files, dos, pattern);
      fuzz::check(++resumed <= kMostMatches, "a resumed search ends");
    }
    fuzz::check(resumed == count, "a restored search resumes where it stood");
  }
  return 0;
}
