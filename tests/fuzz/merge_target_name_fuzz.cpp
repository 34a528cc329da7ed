// merge_target_name on a target and a source path from the input (cut at
// the first newline): the merged name always ends within its 64 bytes,
// the search state is left alone, and the two targets whose meaning is
// fixed, "*.*" and the empty one, give the source's own name.
#include <cstdint>
#include <cstring>
#include <string>

#include "runtime/files.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr size_t kLongest = scriptrt::kFoundPathSize - 1;

std::string name_part(const std::string& path) {
  const size_t cut = path.find_last_of(":\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string merged(scriptrt::Files& files, const std::string& target,
                   const std::string& source) {
  const char* name = files.merge_target_name(target.c_str(), source.c_str());
  fuzz::check(name != nullptr, "a merge always gives a text");
  const size_t length = strnlen(name, scriptrt::kFoundPathSize);
  fuzz::check(length <= kLongest, "the merged name ends within 64 bytes");
  return std::string(name, length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::TwoTexts texts = fuzz::split_texts(fuzz::bytes_of(data, size));
  const std::string& target = texts.first;
  const std::string& source = texts.second;
  scriptrt::Files& files = fuzz::World::get().rt().files;

  files.find_first("C:\\*.*");
  const scriptrt::SearchState before = files.search_state();
  merged(files, target, source);
  const scriptrt::SearchState& after = files.search_state();
  fuzz::check(
      std::memcmp(before.record, after.record, sizeof before.record) == 0 &&
          std::strcmp(before.found_path, after.found_path) == 0 &&
          before.name_position == after.name_position,
      "a merge leaves the search state alone");

  const std::string name = name_part(source);
  if (name.size() <= kLongest) {
    fuzz::check(merged(files, "", source) == name,
                "an empty target gives the source's name");
  }
  // "*.*" keeps the name; a name without a dot gets a bare dot.
  const bool dotted = name.find('.') != std::string::npos;
  const std::string all = dotted ? name : name + ".";
  if (all.size() <= kLongest) {
    fuzz::check(merged(files, "*.*", source) == all,
                "\"*.*\" gives the source's own name");
  }
  return 0;
}
