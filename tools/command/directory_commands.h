// The interpreter's commands on directories and drives: MD (MKDIR),
// RD (RMDIR), CD (CHDIR), a drive change ("A:") and VOL. Each returns its
// error level: 0 when it did what was asked, 1 otherwise.
#pragma once

#include <string_view>

#include "tools/command/words.h"

namespace command {

inline constexpr std::string_view kNoDirectory = "Unable to create directory";
inline constexpr std::string_view kNotRemoved =
    "Invalid path, not directory,\r\nor directory not empty";

int make_directory_command(Context& context, std::string_view arguments);
int remove_directory_command(Context& context, std::string_view arguments);
// CD with no path, or a drive alone, shows that drive's current directory.
int change_directory_command(Context& context, std::string_view arguments);
// Whether a command word is a drive change, "A:".
bool is_drive_change(std::string_view word);
int change_drive(Context& context, std::string_view word);
int volume_command(Context& context, std::string_view arguments);

}  // namespace command
