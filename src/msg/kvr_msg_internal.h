// Internals of the message printer, shared with its tests.
#ifndef MORVAT_MSG_KVR_MSG_INTERNAL_H
#define MORVAT_MSG_KVR_MSG_INTERNAL_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

struct kvr_msg_entry {
  uint32_t number;
  uint32_t msg_class;  // 1 or 4
  const char *text;
};

extern const struct kvr_msg_entry kvr_msgtab[];

// True when `candidate` asks for the same printf arguments, in the same
// order, as `reference`: the same conversions with the same length
// modifiers and starred fields (flags, widths and precisions may differ).
// Positional (%n$), pointer-writing (%n) and malformed conversions never
// match.
bool kvr_same_conversions(const char *candidate, const char *reference);

// True when `data` (`size` bytes) is a message catalogue whose header and
// tables fit its length and whose every text starts inside it, before a
// final zero byte: what must hold before the C library's reader sees it.
bool kvr_catalogue_consistent(const unsigned char *data, size_t size);

#ifdef __cplusplus
}
#endif

#endif
