/*
 * Maps the whole region PROT_NONE, then makes only the whole pages between the first and last page
 * readable and writable, leaving those two pages as guards.
 */
#include "guarded.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

namespace morvat_test {

size_t page_size() { return size_t(sysconf(_SC_PAGESIZE)); }

guarded_buffer::guarded_buffer(size_t size) {
  const size_t page = page_size();
  // Rounds up to whole pages: 100 bytes with 4096-byte pages gives 4096.
  usable_ = (size + page - 1) / page * page;
  // A zero size still gets one page, so begin and end lie between the guards.
  if (usable_ == 0) usable_ = page;
  map_size_ = usable_ + 2 * page;
  void *p = mmap(nullptr, map_size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) std::abort();
  map_ = static_cast<uint8_t *>(p);
  begin_ = map_ + page;
  if (mprotect(begin_, usable_, PROT_READ | PROT_WRITE) != 0) std::abort();
}

guarded_buffer::~guarded_buffer() { munmap(map_, map_size_); }

}  // namespace morvat_test
