// The files that make a disk a system disk: the two hidden system files
// and the interpreter, a small launcher of the one on drive Z:.
#pragma once

#include "platform/dos/hdr/error.h"
#include "platform/drives/drive.h"

namespace dos {

class FileSystem;

// FileNotFound when Z: holds no interpreter to launch.
Result<SystemFiles> system_files(FileSystem& files);

}  // namespace dos
