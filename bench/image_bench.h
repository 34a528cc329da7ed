// Disk images against mtools: files copied into a 1.44M image and a full
// root directory listed, through filemenu with A: as the image.
#pragma once

#include "bench/bench_support.h"

namespace bench {

void bench_image(const fs::path& work);

}  // namespace bench
