// The numeric parameters of a control sequence: "12;;5" is 12, none, 5.
// Shared by the ANSI interpreter and the key decoder.
#pragma once

#include <algorithm>
#include <cstdint>

namespace console {

class CsiParams {
 public:
  static constexpr int kMax = 16;  // further parameters are read, not kept

  void clear() { *this = CsiParams{}; }

  // Takes a digit or ';'; false for any other byte, which is not taken.
  bool take(uint8_t byte) {
    if (byte == ';') {
      // Capped: parameters past the store are read and dropped, however many.
      count_ = std::min(std::max(count_, 1) + 1, kMax + 1);
      return true;
    }
    if (byte < '0' || byte > '9') return false;
    if (count_ == 0) count_ = 1;
    if (count_ <= kMax) {
      uint16_t& p = values_[count_ - 1];
      p = static_cast<uint16_t>(std::min(p * 10 + (byte - '0'), kLimit));
    }
    return true;
  }

  // Parameters begun, at least 1 once any digit or ';' came.
  int count() const { return std::min(count_, kMax); }
  // The i-th parameter as sent, 0 when missing.
  int value(int i) const { return i < count() ? values_[i] : 0; }
  // The i-th parameter, or the default when it is missing or 0.
  int get(int i, int missing) const {
    const int v = value(i);
    return v == 0 ? missing : v;
  }

 private:
  static constexpr int kLimit = 9999;

  uint16_t values_[kMax] = {};
  int count_ = 0;
};

}  // namespace console
