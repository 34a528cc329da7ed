// DOS names and paths from the input: a name DOS accepts survives its own
// display and host forms, matches itself and the all-'?' pattern, aliases
// are names DOS can show, and a path never leads outside the drives.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/dos.h"
#include "platform/drives/dos_names.h"
#include "platform/drives/file_system.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Names the host cannot hold for DOS: its devices.
bool is_device(const dos::Name11& name) {
  const std::string stem = dos::display_name(name).substr(0, 3);
  const std::string_view base(name.data(), 8);
  return base.substr(3).find_first_not_of(' ') == std::string_view::npos &&
         (stem == "CON" || stem == "PRN" || stem == "NUL" || stem == "AUX");
}

void check_name(const dos::Name11& name) {
  fuzz::check(name[0] != ' ', "a name never starts with a blank");
  dos::Name11 anything;
  anything.fill('?');
  fuzz::check(dos::name_matches(anything, name), "'?' matches any name");
  fuzz::check(dos::name_matches(name, name), "a name matches itself");
  if (dos::has_wildcards(name)) return;

  const std::string shown = dos::display_name(name);
  fuzz::check(shown.size() <= 12, "a shown name has at most 12 characters");
  fuzz::check(dos::parse_name(shown, false) == name,
              "a shown name reads back as itself");
  if (is_device(name)) return;
  // A file DOS creates must be seen again under the name it was given.
  fuzz::check(dos::host_name_as_dos(dos::host_name_for(name)) == name,
              "the host name of a DOS name reads back as that name");
}

void check_alias(std::string_view host_name, uint32_t attempt) {
  const dos::Name11 alias = dos::alias_candidate(host_name, attempt);
  fuzz::check(dos::parse_name(dos::display_name(alias), false) == alias,
              "an alias is a name DOS can show");
}

// A host path DOS resolves lies inside the folder of its drive.
void check_host_path(const std::string& path) {
  fuzz::World& world = fuzz::World::get();
  const auto host = world.dos().files().host_path(path.c_str());
  if (!host) return;
  const std::string& found = host.value;
  fuzz::check(found.rfind(world.root() + "/", 0) == 0,
              "a DOS path stays inside the drives");
  fuzz::check(found.find("/../") == std::string::npos &&
                  found.find("/./") == std::string::npos &&
                  (found.size() < 3 || found.substr(found.size() - 3) != "/.."),
              "a DOS path holds no host dot folder");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool wild = (data[0] & 1) != 0;
  const std::string_view bytes = fuzz::bytes_of(data + 1, size - 1);

  if (const auto name = dos::parse_name(bytes, wild)) check_name(*name);
  if (const auto name = dos::host_name_as_dos(bytes)) {
    fuzz::check(!dos::has_wildcards(*name), "a host name is no pattern");
    check_name(*name);
  }
  check_alias(bytes, data[0]);
  check_host_path(fuzz::text_of(bytes));
  return 0;
}
