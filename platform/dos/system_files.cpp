#include "platform/dos/system_files.h"

#include <sys/stat.h>

#include <string>

#include "platform/drives/file_system.h"

namespace dos {
namespace {

// The two hidden system files and what they hold.
struct HiddenFile {
  const char* name;
  const char* text;
};
constexpr HiddenFile kHiddenFiles[] = {
    {"VKBIOS.SYS", "Voskari system file: devices and start-up.\r\n"},
    {"VKDOS.SYS", "Voskari system file: the disk kernel.\r\n"},
};

// The interpreter on the disk: a launcher of the one on Z:, quoted for
// the host's shell so that no path can change what it runs.
std::string interpreter_launcher(const std::string& host_interpreter) {
  std::string quoted = "'";
  for (char ch : host_interpreter)
    quoted += ch == '\'' ? "'\\''" : std::string(1, ch);
  quoted += "'";
  return "#!/bin/sh\nexec " + quoted + " \"$@\"\n";
}

}  // namespace

Result<SystemFiles> system_files(FileSystem& files) {
  // The launcher starts a host program, so it needs the host file.
  auto interpreter = files.host_path("Z:\\COMMAND.COM");
  struct stat st {};
  if (!interpreter || stat(interpreter.value.c_str(), &st) != 0 ||
      !S_ISREG(st.st_mode))
    return Result<SystemFiles>::fail(Error::FileNotFound);
  SystemFiles out;
  for (const HiddenFile& file : kHiddenFiles)
    out.push_back({*parse_name(file.name, false), file.text, true, false});
  out.push_back({*parse_name("COMMAND.COM", false),
                 interpreter_launcher(interpreter.value), false, true});
  return Result<SystemFiles>{std::move(out)};
}

}  // namespace dos
