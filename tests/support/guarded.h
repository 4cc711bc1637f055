// Guarded buffers: memory with an inaccessible page on both sides, so that
// any read or write outside the bytes a routine is entitled to faults.
#pragma once

#include <cstddef>
#include <cstdint>

namespace morvat_test {

class guarded_buffer {
 public:
  // At least `size` usable bytes between two PROT_NONE guard pages.
  explicit guarded_buffer(size_t size);
  ~guarded_buffer();
  guarded_buffer(const guarded_buffer &) = delete;
  guarded_buffer &operator=(const guarded_buffer &) = delete;

  // The first usable byte, right after the lower guard page.
  uint8_t *begin() const { return begin_; }
  // One past the last usable byte, right before the upper guard page.
  uint8_t *end() const { return begin_ + usable_; }
  size_t usable() const { return usable_; }

  // n bytes placed flush against the upper guard (n <= usable()).
  uint8_t *flush_end(size_t n) const { return end() - n; }
  // n bytes placed flush against the lower guard.
  uint8_t *flush_begin(size_t) const { return begin(); }

 private:
  uint8_t *map_ = nullptr;
  size_t map_size_ = 0;
  uint8_t *begin_ = nullptr;
  size_t usable_ = 0;
};

size_t page_size();

}  // namespace morvat_test
