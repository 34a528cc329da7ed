// The interpreter's commands on files: COPY, DEL (ERASE), REN (RENAME) and
// TYPE. They find and name files with the run-time's own search and name
// merging, as the menus' Copy, Delete and Rename do. Each returns its
// error level: 0 when it did all it was asked, 1 otherwise.
#pragma once

#include <string_view>

#include "tools/command/words.h"

namespace command {

inline constexpr std::string_view kNotOntoItself =
    "File cannot be copied onto itself";
inline constexpr std::string_view kDiskFull = "Insufficient disk space";
inline constexpr std::string_view kInvalidDirectory = "Invalid directory";
inline constexpr std::string_view kNotRenamed =
    "Duplicate file name or file not found";
inline constexpr std::string_view kDeleteAll =
    "All files in directory will be deleted! Are you sure (Y/N)?";

// COPY [/A|/B] source [+ source ...] [target] [/Y|/-Y]: each file to the
// target folder or merged name, or the sources joined into one file.
int copy_command(Context& context, std::string_view arguments);
// DEL name [/P]: removes the files the name finds, after a question for
// a whole directory.
int delete_command(Context& context, std::string_view arguments);
// REN name new-name: renames the files the name finds in their directory,
// the new name merged with each.
int rename_command(Context& context, std::string_view arguments);
// TYPE name: the file's text up to its end-of-text mark.
int type_command(Context& context, std::string_view arguments);

}  // namespace command
