// The large-block routines (_VEC_memcpy, _VEC_memset, _VEC_memzero and their
// second names) around their 16 KiB limit with every destination
// misalignment, the cache probe's outcomes forced through the time-stamp
// reading, and the streaming store service: random streams through each
// variant, the dispatching entry and its resolver.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "common/dispatch_masks.h"
#include "guarded.h"
#include "mem_routines.h"
#include "mem/vec_mem.h"
#include "morvat.h"
#include "simcpu.h"

namespace morvat_test {
namespace {

// ---- Time-stamp script --------------------------------------------------

// The probe reads the counter three times per load it times. A script gives
// the readings in order; past its end the counter keeps climbing by 1.
struct tsc_script {
  std::vector<uint64_t> values;
  size_t reads = 0;
  uint64_t next() {
    uint64_t v = reads < values.size() ? values[reads] : 1000000 + reads;
    ++reads;
    return v;
  }
};
tsc_script *g_script = nullptr;

uint64_t scripted_rdtsc(const morvat::processor_sim *) { return g_script->next(); }

class ScriptedClock {
 public:
  explicit ScriptedClock(std::vector<uint64_t> values) : scope_(install(values)) {}
  ~ScriptedClock() { g_script = nullptr; }
  size_t reads() const { return script_.reads; }

 private:
  sim_processor &install(std::vector<uint64_t> &values) {
    script_.values = std::move(values);
    g_script = &script_;
    proc_.sim.rdtsc = scripted_rdtsc;
    return proc_;
  }
  tsc_script script_;
  sim_processor proc_;
  sim_scope scope_;
};

// Readings t0, t1, t2 per probe: stack load 10 ticks, destination load
// 30 (cached: 3 x 10 >= 30) or 31 (not).
const std::vector<uint64_t> kFirstCached = {0, 10, 40};
const std::vector<uint64_t> kNeitherCached = {0, 10, 41, 100, 110, 141};
const std::vector<uint64_t> kSecondCached = {0, 10, 41, 100, 110, 140};

TEST(VecProbe, OutcomesFromTheTimeStamps) {
  alignas(64) static uint8_t block[4096];
  struct {
    const std::vector<uint64_t> *script;
    bool cached;
    size_t reads;
  } cases[] = {{&kFirstCached, true, 3}, {&kNeitherCached, false, 6}, {&kSecondCached, true, 6}};
  for (const auto &c : cases) {
    ScriptedClock clock(*c.script);
    EXPECT_EQ(__libkvr_vec_dest_cached(block, sizeof block), c.cached);
    EXPECT_EQ(clock.reads(), c.reads);
  }
  // The comparison is signed: a counter that went backwards around the
  // destination load counts as fast.
  {
    ScriptedClock clock({100, 110, 50});
    EXPECT_TRUE(__libkvr_vec_dest_cached(block, sizeof block));
  }
  // A counter that jumps by nearly 2^64 neither overflows nor counts as
  // fast: 3 (t1 - t0) wraps to a negative number.
  ScriptedClock clock({0, uint64_t(1) << 62, (uint64_t(1) << 62) + 1, 0, 10, 100});
  EXPECT_FALSE(__libkvr_vec_dest_cached(block, sizeof block));
}

// ---- Block routines -----------------------------------------------------

constexpr size_t kPad = 32;

uint8_t canary(size_t i) { return uint8_t(0xA5 ^ (i * 29)); }

struct vec_case {
  size_t n, dst_mis, src_mis;
};

std::vector<vec_case> vec_cases() {
  std::vector<vec_case> out;
  // Every misalignment where the head step decides whether the rest is
  // above the limit; a few elsewhere.
  for (size_t n : {size_t(1), size_t(16383), size_t(16384), size_t(16385), size_t(16384 + 15),
                   size_t(16384 + 16), size_t(16384 + 127), size_t(16384 + 128), size_t(20000 + 77)}) {
    bool every = n > 16384 && n <= 16384 + 16;
    for (size_t dm = 0; dm < 16; ++dm)
      if (every || dm == 0 || dm == 1 || dm == 3 || dm == 15) out.push_back({n, dm, (dm * 7 + n) % 16});
  }
  return out;
}

enum class vec_op { copy, set, zero };

// Runs one routine on a destination flush with the upper guard page (and
// canaries below it); true when the bytes and the result are right.
bool run_vec(vec_op op, void *(*copy)(void *, const void *, size_t), void *(*fill)(void *, int, size_t),
             const vec_case &c, std::string *why) {
  guarded_buffer dbuf(c.n + kPad + 64), sbuf(c.n + 64);
  uint8_t *d = dbuf.end() - c.n;
  // The guard page starts on a page boundary: step back so that the
  // destination has the wanted misalignment and still ends flush or near.
  d -= (reinterpret_cast<uintptr_t>(d) - c.dst_mis) % 16;
  uint8_t *s = sbuf.begin() + c.src_mis;
  for (size_t i = 0; i < c.n; ++i) s[i] = uint8_t(i * 131 + 7);
  uint8_t *lo = d - kPad;
  for (uint8_t *p = lo; p < dbuf.end(); ++p) *p = canary(p - lo);
  const int value = 0x3C5;  // the low byte, 0xC5, is the fill
  void *ret = op == vec_op::copy ? copy(d, s, c.n) : fill(d, op == vec_op::zero ? 0x1234 : value, c.n);
  if (ret != d) return *why = "wrong result pointer", false;
  std::vector<uint8_t> want(c.n, op == vec_op::set ? uint8_t(value) : 0);
  if (op == vec_op::copy) std::memcpy(want.data(), s, c.n);
  if (std::memcmp(d, want.data(), c.n) != 0) return *why = "wrong bytes", false;
  for (uint8_t *p = lo; p < dbuf.end(); ++p)
    if ((p < d || p >= d + c.n) && *p != canary(p - lo)) return *why = "byte outside changed", false;
  return true;
}

TEST(VecRoutines, CountsAroundTheLimitAndEveryMisalignment) {
  // Both outcomes of the probe, on every case.
  for (const std::vector<uint64_t> *script : {&kFirstCached, &kNeitherCached}) {
    for (const vec_case &c : vec_cases()) {
      struct {
        const char *name;
        vec_op op;
        void *(*copy)(void *, const void *, size_t);
        void *(*fill)(void *, int, size_t);
      } routines[] = {{"_VEC_memcpy", vec_op::copy, _VEC_memcpy, nullptr},
                      {"_VEC_memset", vec_op::set, nullptr, _VEC_memset},
                      {"_VEC_memzero", vec_op::zero, nullptr, _VEC_memzero}};
      for (const auto &r : routines) {
        std::string why;
        // Every probe reads the same script from its start.
        ScriptedClock clock(*script);
        EXPECT_TRUE(run_vec(r.op, r.copy, r.fill, c, &why))
            << r.name << " n=" << c.n << " dst%16=" << c.dst_mis << " src%16=" << c.src_mis << ": " << why;
        // Up to 16 KiB only string instructions: no probe. Above, one probe
        // (after the head step on a misaligned destination, on what is
        // left): three or six readings.
        size_t left = c.dst_mis ? c.n - (16 - c.dst_mis) : c.n;
        size_t want = c.n <= 16384 ? 0 : left <= 16384 ? 0 : script == &kFirstCached ? 3 : 6;
        EXPECT_EQ(clock.reads(), want) << r.name << " n=" << c.n << " dst%16=" << c.dst_mis;
      }
    }
  }
}

// The address as the linker made it: a compiler may take two functions it
// sees declared apart for two different addresses.
template <class F>
void *linked_address(F f) {
  void *p = reinterpret_cast<void *>(f);
  __asm__("" : "+r"(p));
  return p;
}

TEST(VecRoutines, SecondNamesAreTheSameRoutines) {
  EXPECT_EQ(linked_address(__qalto_VEC_memcpy), linked_address(_VEC_memcpy));
  EXPECT_EQ(linked_address(__qalto_VEC_memset), linked_address(_VEC_memset));
  EXPECT_EQ(linked_address(__qalto_VEC_memzero), linked_address(_VEC_memzero));
}

// ---- Streaming store ----------------------------------------------------

using nt_fn = void (*)(__libkvr_nt_record *, uint64_t, int);

void fallback_as_nt(__libkvr_nt_record *r, uint64_t c, int) { __libkvr_nontemporal_store_fallback(r, c); }

struct nt_variant {
  const char *name;
  nt_fn fn;
  size_t block, small;  // block 0: the fallback, which never stages
  bool (*runnable)();
};

const nt_variant kVariants[] = {
    {"__libkvr_nontemporal_store_512", __libkvr_nontemporal_store_512, 64, 256, has_avx512f},
    {"__libkvr_nontemporal_store_256", __libkvr_nontemporal_store_256, 32, 128, has_avx},
    {"__libkvr_nontemporal_store_fallback", fallback_as_nt, 0, 0, always},
};

// A record with room for `max` data bytes.
struct record_buf {
  std::vector<uint8_t> raw;
  __libkvr_nt_record *rec;
  explicit record_buf(size_t max) : raw(sizeof(__libkvr_nt_record) + max + 64) {
    rec = reinterpret_cast<__libkvr_nt_record *>((reinterpret_cast<uintptr_t>(raw.data()) + 63) &
                                                 ~uintptr_t(63));
    std::memset(rec, 0xEE, sizeof *rec);
    rec->pending = 0;
  }
  uint8_t *data() { return MORVAT_NT_RECORD_DATA(rec); }
};

struct stream_plan {
  std::vector<size_t> calls;  // counts; the last call ends the stream
  bool final_flag;            // whether the last call sets the flag
  size_t dst_off;             // destination offset past a 64-byte boundary
  uint64_t align_extra;       // multiple of the block added to the field
};

// Runs a stream into a destination flush with the upper guard page and
// checks the bytes, the destination pointer and the untouched bytes below.
std::string run_stream(const nt_variant &v, const stream_plan &p) {
  size_t total = 0, max = 0;
  for (size_t c : p.calls) total += c, max = std::max(max, c);
  guarded_buffer dbuf(total + 256);
  uint8_t *end = dbuf.end();
  uint8_t *d = end - total;
  d -= (reinterpret_cast<uintptr_t>(d) - p.dst_off) % 64;  // offset past a 64-byte boundary
  size_t tail_room = size_t(end - (d + total));
  uint8_t *lo = d - 64;
  for (uint8_t *q = lo; q < end; ++q) *q = canary(q - lo);
  record_buf rb(max);
  rb.rec->dest = d;
  size_t k = v.block ? v.block : 64;
  rb.rec->align = (p.dst_off % k) ? p.dst_off % k + p.align_extra : p.align_extra;
  std::vector<uint8_t> expect;
  for (size_t i = 0; i < p.calls.size(); ++i) {
    size_t c = p.calls[i];
    for (size_t j = 0; j < c; ++j) rb.data()[j] = uint8_t(expect.size() + j * 7 + i);
    expect.insert(expect.end(), rb.data(), rb.data() + c);
    bool last = i + 1 == p.calls.size();
    v.fn(rb.rec, c, last && p.final_flag);
  }
  __builtin_ia32_sfence();
  if (rb.rec->dest != d + total) return "destination pointer not advanced by the total";
  if (total && std::memcmp(d, expect.data(), total) != 0) {
    size_t at = 0;
    while (d[at] == expect[at]) ++at;
    return "wrong byte at " + std::to_string(at) + " of " + std::to_string(total);
  }
  for (uint8_t *q = lo; q < d; ++q)
    if (*q != canary(q - lo)) return "byte before the destination changed";
  for (size_t i = 0; i < tail_room; ++i)
    if (d[total + i] != canary(d + total + i - lo)) return "byte after the stream changed";
  return "";
}

TEST(StreamingStore, RandomStreamsThroughEachVariant) {
  std::mt19937_64 rng(20261214);
  for (const nt_variant &v : kVariants) {
    if (!v.runnable()) {
      std::printf("[  SKIPPED ] %s: this processor lacks its instructions\n", v.name);
      continue;
    }
    size_t small = v.small ? v.small : 256;
    for (int round = 0; round < 300; ++round) {
      stream_plan p;
      size_t calls = 1 + rng() % 6;
      // Streaming calls, then one that ends the stream: with the flag, or
      // small (below the limit), or small with the flag.
      for (size_t i = 0; i + 1 < calls; ++i) p.calls.push_back(small + rng() % 700);
      int ending = int(rng() % 3);
      p.calls.push_back(ending == 0 ? small + rng() % 700 : rng() % small);
      p.final_flag = ending != 1;
      p.dst_off = rng() % 64;
      p.align_extra = (rng() % 3) * (v.block ? v.block : 64);
      std::string why = run_stream(v, p);
      if (!why.empty()) {
        std::string desc;
        for (size_t c : p.calls) desc += std::to_string(c) + " ";
        ADD_FAILURE() << v.name << " calls " << desc << "final=" << p.final_flag << " dst_off=" << p.dst_off
                      << " align+" << p.align_extra << ": " << why;
        break;
      }
    }
  }
}

// Edge streams: a single small call, exact block multiples, calls right at
// the limit, and the limit minus one ending a stream.
TEST(StreamingStore, EdgeStreams) {
  for (const nt_variant &v : kVariants) {
    if (!v.runnable()) continue;
    size_t s = v.small ? v.small : 256, k = v.block ? v.block : 64;
    const std::vector<std::vector<size_t>> plans = {
        {0}, {1}, {s - 1}, {s}, {s, s}, {s, s - 1}, {s + k - 1, 4 * k + s, s + 1, 0}, {s + 1, s + 1, 1}};
    for (const auto &calls : plans)
      for (size_t off : {size_t(0), size_t(1), k - 1, size_t(33)})
        for (bool fin : {false, true}) {
          if (!fin && calls.back() >= s) continue;  // a stream must end
          std::string why = run_stream(v, {calls, fin, off, 0});
          EXPECT_EQ(why, "") << v.name << " first call " << calls[0] << " of " << calls.size()
                             << " dst_off=" << off << " final=" << fin;
        }
  }
}

TEST(StreamingStore, ThreeHundredThreeHundredTen) {
  if (!has_avx512f()) GTEST_SKIP() << "this processor lacks AVX-512";
  guarded_buffer dbuf(4096);
  uint8_t *d = dbuf.end() - 640;  // 64-byte aligned, 30 bytes of room after the stream
  std::memset(dbuf.begin(), 0x5A, dbuf.usable());
  record_buf rb(300);
  rb.rec->dest = d;
  rb.rec->align = 0;
  uint8_t all[610];
  for (size_t i = 0; i < sizeof all; ++i) all[i] = uint8_t(i * 3 + 1);
  std::memcpy(rb.data(), all, 300);
  __libkvr_nontemporal_store_512(rb.rec, 300, 0);
  EXPECT_EQ(rb.rec->pending, 44u);
  EXPECT_EQ(rb.rec->dest, d + 256);
  EXPECT_EQ(std::memcmp(rb.rec->staging, all + 256, 44), 0);
  std::memcpy(rb.data(), all + 300, 300);
  __libkvr_nontemporal_store_512(rb.rec, 300, 0);
  EXPECT_EQ(rb.rec->pending, 24u);  // 44 + 300 = 5 blocks and 24
  std::memcpy(rb.data(), all + 600, 10);
  __libkvr_nontemporal_store_512(rb.rec, 10, 1);
  __builtin_ia32_sfence();
  EXPECT_EQ(rb.rec->dest, d + 610);
  EXPECT_EQ(std::memcmp(d, all, 610), 0);
  for (uint8_t *p = d + 610; p < dbuf.end(); ++p) ASSERT_EQ(*p, 0x5A);
  for (uint8_t *p = dbuf.begin(); p < d; ++p) ASSERT_EQ(*p, 0x5A);
}

// With the fallback every call writes at once; the flag changes nothing and
// the staging area and alignment field are never touched.
TEST(StreamingStore, FallbackWritesAtOnce) {
  uint8_t dst[700] = {};
  record_buf rb(400);
  rb.rec->dest = dst;
  rb.rec->align = 13;
  for (size_t i = 0; i < 400; ++i) rb.data()[i] = uint8_t(i);
  __libkvr_nontemporal_store_fallback(rb.rec, 300);
  EXPECT_EQ(rb.rec->dest, dst + 300);
  EXPECT_EQ(std::memcmp(dst, rb.data(), 300), 0);
  __libkvr_nontemporal_store_fallback(rb.rec, 400);
  EXPECT_EQ(rb.rec->dest, dst + 700);
  EXPECT_EQ(std::memcmp(dst + 300, rb.data(), 400), 0);
  EXPECT_EQ(rb.rec->align, 13u);
  EXPECT_EQ(rb.rec->pending, 0u);
  EXPECT_EQ(rb.rec->staging[0], 0xEE);
}

// An alignment field that does not describe the destination (zero on a
// misaligned one) must not fault: the head is reached by ordinary copies.
TEST(StreamingStore, MisleadingAlignmentField) {
  for (const nt_variant &v : kVariants) {
    if (!v.runnable() || !v.block) continue;
    for (size_t off : {size_t(1), size_t(17), v.block - 1}) {
      // run_stream derives a consistent field; here it is forced to 0 and
      // to a wrong residue.
      for (uint64_t field : {uint64_t(0), uint64_t(off + 3)}) {
        guarded_buffer dbuf(4096);
        uint8_t *d = dbuf.begin() + 64 + off;
        record_buf rb(600);
        rb.rec->dest = d;
        rb.rec->align = field;
        std::vector<uint8_t> all(1200);
        for (size_t i = 0; i < all.size(); ++i) all[i] = uint8_t(i * 5 + 2);
        std::memcpy(rb.data(), all.data(), 600);
        v.fn(rb.rec, 600, 0);
        std::memcpy(rb.data(), all.data() + 600, 600);
        v.fn(rb.rec, 600, 1);
        __builtin_ia32_sfence();
        EXPECT_EQ(rb.rec->dest, d + 1200) << v.name;
        EXPECT_EQ(std::memcmp(d, all.data(), 1200), 0) << v.name << " off=" << off << " field=" << field;
      }
    }
  }
}

// ---- Entry point and resolver -------------------------------------------

class StreamingEntry : public testing::Test {
 protected:
  void SetUp() override {
    std::memcpy(saved_, __qalto_cpu_feature_indicator_x, sizeof saved_);
    saved_impl_ = __libkvr_nontemporal_store_impl_func;
  }
  void TearDown() override {
    std::memcpy(__qalto_cpu_feature_indicator_x, saved_, sizeof saved_);
    __libkvr_nontemporal_store_impl_func = saved_impl_;
  }
  uint64_t saved_[2];
  libkvr_nt_fn saved_impl_;
};

TEST_F(StreamingEntry, ResolverChoicePerLevel) {
  const uint64_t g = 1;
  struct {
    uint64_t word;
    const void *want;
  } cases[] = {
      {~uint64_t(0), reinterpret_cast<const void *>(__libkvr_nontemporal_store_512)},
      {MORVAT_MASK_a | g, reinterpret_cast<const void *>(__libkvr_nontemporal_store_512)},
      {(MORVAT_MASK_a | g) & ~(uint64_t(1) << 37),
       reinterpret_cast<const void *>(__libkvr_nontemporal_store_256)},
      {MORVAT_MASK_V | g, reinterpret_cast<const void *>(__libkvr_nontemporal_store_256)},
      {(MORVAT_MASK_V | g) & ~(uint64_t(1) << 23),
       reinterpret_cast<const void *>(__libkvr_nontemporal_store_fallback)},
      {MORVAT_MASK_J | g, reinterpret_cast<const void *>(__libkvr_nontemporal_store_fallback)},
  };
  for (const auto &c : cases) {
    __qalto_cpu_feature_indicator_x[0] = c.word;
    EXPECT_EQ(__libkvr_get_nontemporal_store_func(), c.want) << std::hex << c.word;
  }
}

// At this run's level the first call resolves, caches and streams.
TEST_F(StreamingEntry, FirstCallCachesTheChoice) {
  reset_indicators();
  __libkvr_nontemporal_store_impl_func = nullptr;
  std::vector<uint8_t> dst(1000, 0);
  record_buf rb(600);
  rb.rec->dest = dst.data();
  rb.rec->align = reinterpret_cast<uintptr_t>(dst.data()) % 64;
  for (size_t i = 0; i < 600; ++i) rb.data()[i] = uint8_t(i ^ 0x55);
  __libkvr_nontemporal_store(rb.rec, 600, 1);
  __builtin_ia32_sfence();
  EXPECT_EQ(std::memcmp(dst.data(), rb.data(), 600), 0);
  EXPECT_EQ(rb.rec->dest, dst.data() + 600);
  EXPECT_EQ(reinterpret_cast<void *>(__libkvr_nontemporal_store_impl_func),
            __libkvr_get_nontemporal_store_func());
}

}  // namespace
}  // namespace morvat_test
