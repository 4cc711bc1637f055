// Pool allocator and fast spin lock.
//
// The pool list is read without a lock: it only grows, and a header is
// complete before it is linked (release store of headerP). Handing out an
// element takes the pool's own lock; creating, restarting and retiring a
// block take the global lock, and a thread holding the global lock never
// waits for a pool lock, so the two cannot deadlock.
//
// Fields that change while other threads may read them (base, next_index,
// freed, headerP) are accessed with atomic operations; the rest of a header
// is written once, before it is published.

#include "alloc/imalloc.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "morvat.h"

// Each header on a cache line of its own, and the global lock away from the
// list head that every request reads: threads on different pools do not
// take each other's lines.
extern "C" {
uint64_t Array_size[kPoolSizes];
uint64_t Array_size_calloc[kPoolSizes];
alignas(64) struct pool_header work_pool[kPoolSlots];
int32_t last_pool_num;
alignas(64) struct pool_header *headerP;
alignas(64) int32_t _i_pool_cr_sec;
}

namespace {

template <class T>
T load_acquire(T *p) {
  return __atomic_load_n(p, __ATOMIC_ACQUIRE);
}
template <class T>
T load_relaxed(T *p) {
  return __atomic_load_n(p, __ATOMIC_RELAXED);
}
template <class T>
void store_release(T *p, T v) {
  __atomic_store_n(p, v, __ATOMIC_RELEASE);
}
template <class T>
void store_relaxed(T *p, T v) {
  __atomic_store_n(p, v, __ATOMIC_RELAXED);
}

// The spin lock: exchange 1 in; while that finds the lock held, wait with
// plain loads (no locked traffic on the holder's line) and try again.
inline void spin_lock(volatile int32_t *word) {
  while (__atomic_exchange_n(word, 1, __ATOMIC_ACQUIRE) != 0)
    while (__atomic_load_n(word, __ATOMIC_RELAXED) != 0) {}
}

// Releases a lock of the library's own. A release store is all a lock
// needs; the locked exchange of __fast_unlock, whose ordering programs may
// count on, costs as much again as the rest of an allocation.
void pool_unlock(int32_t *word) { __atomic_store_n(word, 0, __ATOMIC_RELEASE); }

struct global_lock {
  global_lock() { spin_lock(&_i_pool_cr_sec); }
  ~global_lock() { pool_unlock(&_i_pool_cr_sec); }
};

bool registered(const uint64_t *list, uint64_t size) {
  for (int i = 0; i < kPoolSizes && list[i] != 0; ++i)
    if (list[i] == size) return true;
  return false;
}

int32_t count_for(uint64_t size) {
  return size == 40 || size == 48 || size == 96 ? kPoolCountLarge : kPoolCountSmall;
}

// Under the global lock, on a retired block: element 0 is the caller's.
char *restart(pool_header *p) {
  char *b = p->saved_base;
  if (p->kind != 0) std::memset(b, 0, p->size * uint64_t(p->count));
  store_relaxed(&p->freed, 0);
  store_relaxed(&p->next_index, 1);
  store_release(&p->base, b);
  return b;
}

enum class take { served, fall_back };

// Serves `size` from a pool of `kind`, creating a pool when none can. *out
// is null when the new pool's block cannot be had.
take pool_take(uint64_t size, int32_t kind, void **out) {
  for (;;) {
    pool_header *head = load_acquire(&headerP);
    for (pool_header *p = head; p != nullptr; p = p->next) {
      if (p->size != size || p->kind != kind) continue;
      if (load_acquire(&p->base) == nullptr) {
        global_lock g;
        if (load_acquire(&p->base) == nullptr) {
          *out = restart(p);
          return take::served;
        }
      }
      // Base is read again under the pool's lock: the block may have been
      // retired (or retired and restarted) since the look above.
      spin_lock(&p->lock);
      char *b = load_acquire(&p->base);
      const int32_t i = load_relaxed(&p->next_index);
      if (b != nullptr && i < p->count) {
        // Only the lock's holder moves a block's index while it serves;
        // a restart needs the block exhausted, which it is not yet.
        store_relaxed(&p->next_index, i + 1);
        pool_unlock(&p->lock);
        *out = b + size * uint64_t(i);
        return take::served;
      }
      pool_unlock(&p->lock);
    }

    global_lock g;
    if (load_relaxed(&headerP) != head) continue;  // a pool was added: look again
    if (last_pool_num >= kPoolSlots) return take::fall_back;
    const int32_t count = count_for(size);
    uint64_t bytes;
    char *block = nullptr;
    // The slot is taken only once the block is there, so a failed request
    // leaves nothing behind.
    if (!__builtin_mul_overflow(size, uint64_t(count), &bytes))
      block = static_cast<char *>(kind != 0 ? std::calloc(uint64_t(count), size) : std::malloc(bytes));
    if (block == nullptr) {
      errno = ENOMEM;
      *out = nullptr;
      return take::served;
    }
    pool_header *p = &work_pool[last_pool_num++];
    p->next = head;
    p->saved_base = nullptr;
    p->last = block + size * uint64_t(count - 1);
    p->size = size;
    p->count = count;
    p->kind = kind;
    p->lock = 0;
    store_relaxed(&p->next_index, 1);
    store_relaxed(&p->freed, 0);
    store_relaxed(&p->base, block);
    store_release(&headerP, p);
    *out = block;
    return take::served;
  }
}

}  // namespace

extern "C" {

pool_header *__libkvr_pool_of(const void *p) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(p);
  for (pool_header *h = load_acquire(&headerP); h != nullptr; h = h->next) {
    const uintptr_t b = reinterpret_cast<uintptr_t>(load_acquire(&h->base));
    if (b != 0 && b <= a && a <= reinterpret_cast<uintptr_t>(h->last)) return h;
  }
  return nullptr;
}

void __fast_lock(volatile int32_t *word) { spin_lock(word); }

void __fast_unlock(volatile int32_t *word) { __atomic_exchange_n(word, 0, __ATOMIC_RELEASE); }

void __i_pool_init(const uint64_t *sizes, int32_t kind) {
  uint64_t *list = kind != 0 ? Array_size_calloc : Array_size;
  global_lock g;
  int n = 0;
  if (sizes != nullptr)
    for (; n < kPoolSizes && sizes[n] != 0; ++n) list[n] = sizes[n];
  if (n < kPoolSizes) list[n] = 0;
  // Slots already taken are linked in the pool list and stay as they are.
  for (int i = last_pool_num; i < n; ++i) work_pool[i] = pool_header{};
}

void *__i_pool_malloc(uint64_t size) {
  void *p;
  if (registered(Array_size, size) && pool_take(size, 0, &p) == take::served) return p;
  return std::malloc(size);
}

void *__i_pool_calloc(uint64_t n, uint64_t size) {
  uint64_t bytes;
  if (__builtin_mul_overflow(n, size, &bytes)) {
    errno = ENOMEM;
    return nullptr;
  }
  void *p;
  if (registered(Array_size_calloc, bytes) && pool_take(bytes, 1, &p) == take::served) return p;
  return std::calloc(n, size);
}

void *__i_pool_realloc(void *p, uint64_t size) {
  pool_header *h = p != nullptr ? __libkvr_pool_of(p) : nullptr;
  if (h == nullptr) return std::realloc(p, size);
  void *moved = __i_pool_malloc(size);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, p, h->size < size ? h->size : size);
  __i_pool_free(p);
  return moved;
}

void __i_pool_free(void *p) {
  pool_header *h = __libkvr_pool_of(p);
  if (h == nullptr) {
    std::free(p);
    return;
  }
  if (__atomic_add_fetch(&h->freed, 1, __ATOMIC_ACQ_REL) != h->count) return;
  // Every element was handed out and has come back: retire the block.
  global_lock g;
  char *b = load_relaxed(&h->base);
  if (b != nullptr) {
    h->saved_base = b;
    store_release(&h->base, static_cast<char *>(nullptr));
  }
}

}  // extern "C"
