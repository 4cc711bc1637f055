// The streaming store service: __libkvr_nontemporal_store_512 and _256
// write a loop's output in whole, block-aligned non-temporal stores (64 or
// 32 bytes), carrying a partial block in the record's staging area from
// one call to the next; the fallback just copies. The entry point and its
// resolver are in nontemporal_entry.S.
//
// Only the head of a stream (up to the first block boundary) and its tail
// are written with ordinary copies. No store fence: the caller orders the
// streamed data after its last call.

#include <cstdint>
#include <cstring>

#include "morvat.h"

namespace {

// Non-temporal stores of `blocks` (> 0) whole blocks from s (any
// alignment) to d (block-aligned). Written in assembler statements so that
// this unit needs no vector instruction set of its own.
template <size_t K>
void stream_blocks(uint8_t *d, const uint8_t *s, size_t blocks);

template <>
void stream_blocks<64>(uint8_t *d, const uint8_t *s, size_t blocks) {
  __asm__ volatile(
      "1:\n\t"
      "vmovups (%1), %%zmm0\n\t"
      "vmovntps %%zmm0, (%0)\n\t"
      "addq $64, %0\n\t"
      "addq $64, %1\n\t"
      "decq %2\n\t"
      "jnz 1b\n\t"
      "vzeroupper"
      : "+r"(d), "+r"(s), "+r"(blocks)
      :
      : "xmm0", "memory", "cc");
}

template <>
void stream_blocks<32>(uint8_t *d, const uint8_t *s, size_t blocks) {
  __asm__ volatile(
      "1:\n\t"
      "vmovups (%1), %%ymm0\n\t"
      "vmovntps %%ymm0, (%0)\n\t"
      "addq $32, %0\n\t"
      "addq $32, %1\n\t"
      "decq %2\n\t"
      "jnz 1b\n\t"
      "vzeroupper"
      : "+r"(d), "+r"(s), "+r"(blocks)
      :
      : "xmm0", "memory", "cc");
}

template <size_t K, uint64_t kSmall>
void nontemporal_store(__libkvr_nt_record *r, uint64_t c, int final) {
  const uint8_t *src = MORVAT_NT_RECORD_DATA(r);
  uint8_t *d = r->dest;
  if (c < kSmall) {
    // A small call ends the stream: what is pending, then the data.
    std::memcpy(d, r->staging, r->pending);
    d += r->pending;
    std::memcpy(d, src, c);
    r->dest = d + c;
    return;
  }
  auto plain = [&](size_t n) {
    std::memcpy(d, src, n);
    d += n;
    src += n;
    c -= n;
  };
  if (r->align) {
    plain(K - r->align % K);
    r->align = 0;
  }
  // An alignment field that does not match the destination would leave it
  // off a block boundary, where a non-temporal block store faults: flush
  // what is pending and reach the boundary with ordinary copies instead.
  if (uintptr_t mis = reinterpret_cast<uintptr_t>(d) % K) {
    std::memcpy(d, r->staging, r->pending);
    d += r->pending;
    r->pending = 0;
    mis = reinterpret_cast<uintptr_t>(d) % K;
    if (mis) plain(K - mis);
  }
  if (uint64_t p = r->pending) {
    std::memcpy(r->staging + p, src, K - p);
    src += K - p;
    c -= K - p;
    stream_blocks<K>(d, r->staging, 1);
    d += K;
    r->pending = 0;
  }
  if (uint64_t blocks = c / K) {
    stream_blocks<K>(d, src, blocks);
    d += blocks * K;
    src += blocks * K;
    c -= blocks * K;
  }
  if (final) {
    plain(c);
  } else {
    std::memcpy(r->staging, src, c);
    r->pending = c;
  }
  r->dest = d;
}

}  // namespace

extern "C" {

void __libkvr_nontemporal_store_512(__libkvr_nt_record *record, uint64_t count, int final) {
  nontemporal_store<64, 256>(record, count, final);
}

void __libkvr_nontemporal_store_256(__libkvr_nt_record *record, uint64_t count, int final) {
  nontemporal_store<32, 128>(record, count, final);
}

void __libkvr_nontemporal_store_fallback(__libkvr_nt_record *record, uint64_t count) {
  std::memcpy(record->dest, MORVAT_NT_RECORD_DATA(record), count);
  record->dest += count;
}

}  // extern "C"
