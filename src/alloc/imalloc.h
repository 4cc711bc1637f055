// Internals of the pool allocator, shared with its tests.
//
// A pool is one large block of `count` elements of one registered size,
// handed out in order and never reused element by element: the block
// becomes reusable as a whole (it is "retired", then restarted by the next
// request) once every element in it has been freed.
#ifndef MORVAT_ALLOC_IMALLOC_H
#define MORVAT_ALLOC_IMALLOC_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  kPoolSlots = 50,           // pool headers, shared by both kinds
  kPoolSizes = 50,           // entries of each size list
  kPoolCountLarge = 300000,  // elements of a block of 40, 48 or 96 bytes
  kPoolCountSmall = 30000,   // elements of a block of any other size
};

struct pool_header {
  struct pool_header *next;  // next pool in the list (older)
  char *base;                // first element; null while the block is retired
  char *saved_base;          // the retired block, kept for its restart
  char *last;                // the block's last element
  uint64_t size;             // element size in bytes
  int32_t count;             // elements in the block
  int32_t next_index;        // next element to hand out
  int32_t freed;             // elements freed since the block (re)started
  int32_t kind;              // 0 plain, 1 zero-filled
  int32_t lock;              // the pool's own spin lock
  int32_t pad_;
};

#ifdef __cplusplus
static_assert(sizeof(struct pool_header) == 64, "pool header is 64 bytes");
static_assert(offsetof(struct pool_header, size) == 32, "pool header layout");
static_assert(offsetof(struct pool_header, count) == 40, "pool header layout");
static_assert(offsetof(struct pool_header, lock) == 56, "pool header layout");
#endif

// Registered sizes; a zero entry ends a list.
extern uint64_t Array_size[kPoolSizes];         // plain pools
extern uint64_t Array_size_calloc[kPoolSizes];  // zero-filled pools
extern struct pool_header work_pool[kPoolSlots];
extern int32_t last_pool_num;        // slots taken, 0 to 50
extern struct pool_header *headerP;  // newest pool first
extern int32_t _i_pool_cr_sec;       // the global lock

// The pool whose block in use holds p (from its first to its last element's
// address), or null.
struct pool_header *__libkvr_pool_of(const void *p);

#ifdef __cplusplus
}
#endif

#endif
