/*
 * Compares location strings to tell whether one drive contains another.
 */
#include "platform/dos/drive.h"

namespace dos {

bool disk_holds(const Drive& outer, const Drive& inner) {
  const std::string out = outer.location();
  const std::string in = inner.location();
  if (out.empty() || in.empty()) return false;
  if (in == out) return true;
  // The added slash keeps "/a" from holding "/ab".
  const std::string prefix = out == "/" ? out : out + "/";
  return in.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace dos
