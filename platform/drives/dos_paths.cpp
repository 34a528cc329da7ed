// Path parsing: a DOS path text read into its drive and names, walked
// from the root or the current directory to the folder or file it names.
#include <cstring>

#include "platform/drives/file_system_impl.h"

namespace dos {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

}  // namespace

Result<FileSystem::Impl::Parsed> FileSystem::Impl::parse(
    const char* text) const {
  if (text == nullptr || text[0] == '\0')
    return Result<Parsed>::fail(Error::FileNotFound);
  // Longer than DOS allows is not found, never cut to fit.
  const size_t length = strnlen(text, size_t(kMaxPath) + 1);
  if (length > size_t(kMaxPath))
    return Result<Parsed>::fail(Error::PathNotFound);
  std::string_view rest(text, length);
  Parsed parsed;
  parsed.drive = current;
  if (rest.size() >= 2 && rest[1] == ':') {
    const char letter = rest[0];
    const char up = ascii_upper(letter);
    if (up < 'A' || up > 'Z') return Result<Parsed>::fail(Error::PathNotFound);
    parsed.drive = uint8_t(up - 'A');
    rest.remove_prefix(2);
  }
  if (!drive(parsed.drive)) return Result<Parsed>::fail(Error::PathNotFound);
  parsed.absolute = !rest.empty() && is_separator(rest[0]);
  if (parsed.absolute) rest.remove_prefix(1);
  while (!rest.empty()) {
    size_t end = 0;
    while (end < rest.size() && !is_separator(rest[end])) ++end;
    parsed.names.push_back(rest.substr(0, end));
    if (end == rest.size()) break;
    rest.remove_prefix(end + 1);
    if (rest.empty()) parsed.names.emplace_back();  // a trailing separator
  }
  return Result<Parsed>{std::move(parsed)};
}

// The folder the first `count` names lead to; '..' at the root stays there.
Result<DosPath> FileSystem::Impl::walk(const Parsed& parsed,
                                       size_t count) const {
  DosPath path = parsed.absolute ? DosPath{} : drives[parsed.drive].cwd;
  for (size_t i = 0; i < count; ++i) {
    const std::string_view name = parsed.names[i];
    if (name == ".") continue;
    if (name == "..") {
      if (!path.empty()) path.pop_back();
      continue;
    }
    auto dos = parse_name(name, false);
    if (!dos) return Result<DosPath>::fail(Error::PathNotFound);
    path.push_back(*dos);
  }
  return Result<DosPath>{std::move(path)};
}

// A path naming a file or folder; a bad last name is not found.
Result<FileSystem::Impl::Target> FileSystem::Impl::resolve(
    const char* text) const {
  auto parsed = parse(text);
  if (!parsed) return Result<Target>::fail(parsed.error);
  Parsed& p = parsed.value;
  if (!p.names.empty() && p.names.back().empty()) p.names.pop_back();
  const size_t n = p.names.size();
  const bool last_is_name =
      n > 0 && p.names[n - 1] != "." && p.names[n - 1] != "..";
  auto folder = walk(p, last_is_name ? n - 1 : n);
  if (!folder) return Result<Target>::fail(folder.error);
  Target target{p.drive, std::move(folder.value)};
  if (last_is_name) {
    auto name = parse_name(p.names[n - 1], false);
    if (!name) return Result<Target>::fail(Error::FileNotFound);
    target.path.push_back(*name);
  }
  return Result<Target>{std::move(target)};
}

}  // namespace dos
