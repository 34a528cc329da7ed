// An image that takes a given number of writes and no more, as if the
// program were killed at that moment: every write after the last one it
// took fails and reaches nothing. It keeps where the writes it took went,
// so that a test can put the image back as it was.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "platform/drives/fat/fat_image.h"

namespace testing_support {

class StoppingImage final : public dos::fat::Image {
 public:
  static constexpr size_t kNoLimit = std::numeric_limits<size_t>::max();

  StoppingImage(std::shared_ptr<dos::fat::Image> inner, size_t limit)
      : inner_(std::move(inner)), limit_(limit) {}

  dos::Status read(uint64_t offset, uint8_t* data, size_t size) override {
    return inner_->read(offset, data, size);
  }
  dos::Status write(uint64_t offset, const uint8_t* data,
                    size_t size) override {
    ++asked_;
    if (taken_.size() >= limit_) return dos::Status{dos::Error::WriteFault};
    taken_.emplace_back(offset, size);
    return inner_->write(offset, data, size);
  }
  uint64_t size() const override { return inner_->size(); }
  bool writable() const override { return inner_->writable(); }
  dos::Status sync() override { return inner_->sync(); }
  dos::fat::ImageMark mark() const override { return inner_->mark(); }

  // Writes asked for, taken or not.
  size_t asked() const { return asked_; }
  // Where the writes taken went: offset and size of each, in order.
  const std::vector<std::pair<uint64_t, size_t>>& taken() const {
    return taken_;
  }

 private:
  std::shared_ptr<dos::fat::Image> inner_;
  size_t limit_;
  size_t asked_ = 0;
  std::vector<std::pair<uint64_t, size_t>> taken_;
};

}  // namespace testing_support
