// The register contract of every routine, called directly under the
// register harness: the results in the named registers, every register
// the contract does not list unchanged. Each case takes the routine's
// longest path (strings of several blocks and 64-byte chunks; long sets).

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <functional>

#include "regcall.h"
#include "string_test_util.h"

namespace morvat_test {
namespace {

// The order matches the general registers of reg_state starting at rax, because both reg() and
// run() index them as consecutive uint64_t values from &rax. bit() turns a register into its mask
// bit, so RAX is bit 0 and R15 is bit 14.
enum gpr { RAX, RBX, RCX, RDX, RSI, RDI, RBP, R8, R9, R10, R11, R12, R13, R14, R15 };
constexpr unsigned bit(gpr r) { return 1u << r; }
// These are the nine registers the set routines may change. The set rows use this mask, and so
// does the SSE2 strtok, so rbx, rbp and r12 to r15 must come back unchanged.
constexpr unsigned kSetGprs =
    bit(RAX) | bit(RCX) | bit(RDX) | bit(RSI) | bit(RDI) | bit(R8) | bit(R9) | bit(R10) | bit(R11);

// Treats rax as the start of an array of 15 values, so the result is correct only while the enum
// order matches the field order of reg_state.
uint64_t &reg(reg_state &s, gpr r) { return (&s.rax)[r]; }
uint64_t addr(const void *p) { return reinterpret_cast<uint64_t>(p); }
// Rounds down to the 16-byte block that holds p. For example, 0x1003 becomes 0x1000. With text
// 16-aligned and s = text + 3, block(s) is text itself. The scanning rows pass this in rax (in rdx
// for strrchr) rather than s.
uint64_t block(const void *p) { return addr(p) & ~uint64_t(15); }
// Broadcasts one character into all 16 bytes of an xmm register. The strchr and strrchr rows pass
// the character they search for this way, in xmm1.
void set_char_vector(reg_state &s, int xmm, int c) { memset(s.xmm[xmm], c, 16); }

// One direct call and its contract. Any register whose bit is clear in gprs_changed (bits as in
// bit()) or xmms_changed must equal its input after the call. setup writes the inputs and check
// reads the outputs.
struct contract_case {
  const char *name;
  void (*routine)();
  unsigned gprs_changed;
  unsigned xmms_changed;  // bit i: xmm i
  std::function<void(reg_state &)> setup;
  std::function<void(const reg_state &)> check;
  // Rows name an ISA only when they need more than SSE2. run() skips a row whose ISA the CPU
  // lacks.
  isa need = isa::sse2;
};

void run(const contract_case &c) {
  // A skipped row checks nothing and records no failure.
  if (!isa_available(c.need)) return;
  SCOPED_TRACE(c.name);
  // Every register starts from the same seeded state, and setup then overwrites only the inputs.
  reg_state s = distinct_state(0x77);
  c.setup(s);
  // The snapshot is taken after setup, so input registers count as preserved unless their bit is
  // set. For example, strlen's rdx holds addr(s) and must still hold it, because RDX is not in its
  // mask.
  const reg_state before = s;
  // The routine is entered with the register state as its only input, so no C arguments are
  // passed.
  morvat_regcall(&s, reinterpret_cast<const void *>(c.routine), nullptr, 0);
  // got and want step through the 15 general registers in enum order, the same layout reg() relies
  // on.
  const uint64_t *got = &s.rax, *want = &before.rax;
  for (int i = 0; i < 15; ++i)
    if (!(c.gprs_changed & (1u << i))) EXPECT_EQ(got[i], want[i]) << "general register " << i;
  for (int i = 0; i < 16; ++i)
    if (!(c.xmms_changed & (1u << i))) EXPECT_TRUE(xmm_equal(s, before, i)) << "xmm" << i;
  // check runs last, on the state the routine left, after every preserved register has been
  // compared.
  c.check(s);
}

// Mask of bits lo to hi inclusive. For example, xmms(2, 3) = ((2 << 3) - 1) & ~((1 << 2) - 1) = 15
// & ~3 = 12, which is bits 2 and 3. xmms(0, 0) is 1, xmm0 alone.
constexpr unsigned xmms(int lo, int hi) { return ((2u << hi) - 1) & ~((1u << lo) - 1); }

TEST(StringContract, ScanningRoutines) {
  // 16-aligned, so s = text + 3 starts 3 bytes into a block and block(s) is text.
  alignas(16) static char text[256];
  memset(text, 'q', sizeof text);
  char *s = text + 3;  // 150 characters, terminator in a later block
  s[150] = 0;
  // Two matches in different blocks: strchr must stop at s + 40, and strrchr must go on to the
  // last one at s + 100. The "strnlen limited" row's limit of 90 falls between the second match
  // and the terminator at 150.
  s[40] = 'Z', s[100] = 'Z';
  const contract_case cases[] = {
      {"strlen", __qalto_sse2_strlen, bit(RAX) | bit(RCX), xmms(0, 1),
       [&](reg_state &r) { r.rax = block(s), r.rdx = addr(s); },
       [&](const reg_state &r) { EXPECT_EQ(r.rax, 150u); }},
      {"strend", __qalto_sse2_strend, bit(RAX) | bit(RCX), xmms(0, 0),
       [&](reg_state &r) { r.rax = block(s); }, [&](const reg_state &r) { EXPECT_EQ(r.rax, addr(s + 150)); }},
      {"strnlen limited", __qalto_sse2_strnlen, bit(RAX) | bit(RCX) | bit(R10) | bit(R11), xmms(0, 0),
       [&](reg_state &r) { r.rax = block(s), r.rcx = addr(s + 90), r.rdx = 90; },
       [&](const reg_state &r) { EXPECT_EQ(r.rax, 90u); }},
      {"strnlen", __qalto_sse2_strnlen, bit(RAX) | bit(RCX) | bit(R10) | bit(R11), xmms(0, 0),
       [&](reg_state &r) { r.rax = block(s), r.rcx = addr(s + 1000), r.rdx = 1000; },
       [&](const reg_state &r) { EXPECT_EQ(r.rax, 150u); }},
      {"strchr", __qalto_sse2_strchr, bit(RAX) | bit(RCX) | bit(R10), xmms(0, 0) | xmms(2, 2),
       [&](reg_state &r) { r.rax = block(s), set_char_vector(r, 1, 'Z'); },
       [&](const reg_state &r) { EXPECT_EQ(r.rax, addr(s + 40)); }},
      {"strchr absent", __qalto_sse2_strchr, bit(RAX) | bit(RCX) | bit(R10), xmms(0, 0) | xmms(2, 2),
       [&](reg_state &r) { r.rax = block(s), set_char_vector(r, 1, 'Y'); },
       [&](const reg_state &r) { EXPECT_EQ(r.rax, 0u); }},
      {"strrchr", __qalto_sse2_strrchr, bit(RAX) | bit(RCX) | bit(RDX) | bit(R10) | bit(R11),
       xmms(0, 0) | xmms(2, 3),
       [&](reg_state &r) { r.rdx = block(s), r.rax = 0, set_char_vector(r, 1, 'Z'); },
       [&](const reg_state &r) { EXPECT_EQ(r.rax, addr(s + 100)); }},
      {"ssse3 strrchr", __qalto_ssse3_strrchr, bit(RAX) | bit(RCX) | bit(RDX) | bit(R10) | bit(R11),
       xmms(0, 0) | xmms(2, 3),
       [&](reg_state &r) { r.rdx = block(s), r.rax = 0, set_char_vector(r, 1, 'Z'); },
       [&](const reg_state &r) { EXPECT_EQ(r.rax, addr(s + 100)); }},
  };
  // The rows share s, and none of them writes to it, so their order does not matter.
  for (const contract_case &c : cases) run(c);
}

TEST(StringContract, Copies) {
  // dst leaves room for d = dst + 9 plus 21 prefix bytes and 137 copied ones, or 300 padded bytes
  // in the SSSE3 strncpy row.
  alignas(16) static char src[256], dst[512];
  memset(src, 'k', sizeof src);
  char *s = src + 4;  // word-aligned source: the copies without a byte head take it
  // The source string is 137 characters long.
  s[137] = 0;
  // Each setup calls this, so a row never sees an earlier row's output. The zero it leaves at
  // d[21] is also the terminator of the 21-byte prefix the strcat rows write.
  const auto fresh = [&] { memset(dst, 0, sizeof dst); };
  // 9 bytes past a 16-aligned base while s is 4 past one, so source and destination are misaligned
  // relative to each other.
  char *d = dst + 9;
  const unsigned copy_x = xmms(0, 1);
  const contract_case cases[] = {
      {"strcpy", __qalto_sse2_strcpy, bit(RCX) | bit(RDX) | bit(R10) | bit(R11), copy_x,
       [&](reg_state &r) { fresh(), r.rdx = addr(d), r.rcx = addr(s); },
       [&](const reg_state &) { EXPECT_STREQ(d, s); }},
      {"stpcpy", __qalto_sse2_stpcpy, bit(RAX) | bit(RCX) | bit(RDX) | bit(R10), copy_x,
       [&](reg_state &r) { fresh(), r.rax = addr(d), r.rdx = addr(s); },
       [&](const reg_state &r) {
         EXPECT_EQ(r.rax, addr(d + 137));
         EXPECT_STREQ(d, s);
       }},
      {"strncpy", __qalto_sse2_strncpy, bit(RAX) | bit(RCX) | bit(RDX) | bit(R8) | bit(R10) | bit(R11),
       copy_x, [&](reg_state &r) { fresh(), r.rax = addr(d), r.rdx = addr(s), r.r8 = 200; },
       [&](const reg_state &r) {
         // Only the sum is fixed: rax must advance by as much as r8 drops from 200. For example,
         // rax = d + 137 requires r8 = 63.
         EXPECT_EQ(r.rax - addr(d) + r.r8, 200u);
         // Only the 137 string bytes are compared here; the padding up to 200 is not checked.
         EXPECT_EQ(memcmp(d, s, 137), 0);
       }},
      {"stpncpy", __qalto_sse2_stpncpy, bit(RAX) | bit(RCX) | bit(RDX) | bit(R8) | bit(R9), copy_x,
       [&](reg_state &r) { fresh(), r.rax = addr(d), r.rdx = addr(s), r.r8 = 200; },
       [&](const reg_state &r) {
         EXPECT_EQ(r.rax, addr(d + 137));
         // 200 - 137 = 63 of the count remain after the string and its terminator position.
         EXPECT_EQ(r.r8, 63u);
       }},
      {"strcat", __qalto_sse2_strcat, bit(RCX) | bit(RDX) | bit(R10) | bit(R11), copy_x,
       [&](reg_state &r) { fresh(), memset(d, 'p', 21), r.rax = addr(d), r.rdx = addr(s); },
       [&](const reg_state &) {
         // 21 prefix bytes plus the 137 appended ones give 158.
         EXPECT_EQ(strlen(d), 158u);
         EXPECT_STREQ(d + 21, s);
       }},
      {"strncat", __qalto_sse2_strncat, bit(RCX) | bit(RDX) | bit(R8) | bit(R10) | bit(R11), copy_x,
       [&](reg_state &r) { fresh(), memset(d, 'p', 21), r.rax = addr(d), r.rdx = addr(s), r.r8 = 100; },
       [&](const reg_state &) { EXPECT_EQ(strlen(d), 121u); }},
  };
  for (const contract_case &c : cases) run(c);

  // The SSSE3 copies: C-like operands, n in r8.
  const unsigned ssse3_gprs = bit(RAX) | bit(RCX) | bit(RDX) | bit(RSI) | bit(R9);
  // Operands are C-like: destination in rdi, source in rsi, result in rax. RDI is not in
  // ssse3_gprs, so the destination register must survive the call.
  const contract_case ssse3[] = {
      {"ssse3 strcpy", __qalto_ssse3_strcpy, ssse3_gprs, xmms(0, 7),
       [&](reg_state &r) { fresh(), r.rdi = addr(d), r.rsi = addr(s); },
       [&](const reg_state &r) {
         EXPECT_EQ(r.rax, addr(d));
         EXPECT_STREQ(d, s);
       },
       isa::ssse3},
      {"ssse3 stpcpy", __qalto_ssse3_stpcpy, ssse3_gprs, xmms(0, 7),
       [&](reg_state &r) { fresh(), r.rdi = addr(d), r.rsi = addr(s); },
       [&](const reg_state &r) {
         EXPECT_EQ(r.rax, addr(d + 137));
         EXPECT_STREQ(d, s);
       },
       isa::ssse3},
      {"ssse3 strncpy", __qalto_ssse3_strncpy, ssse3_gprs | bit(R8), xmms(0, 7),
       [&](reg_state &r) { memset(dst, 1, sizeof dst), r.rdi = addr(d), r.rsi = addr(s), r.r8 = 300; },
       [&](const reg_state &r) {
         // dst is prefilled with 1 instead of 0 so that the zero padding is visible. Bytes 137 to
         // 299 must be 0, and d[300] must still be 1, just past the count. ASSERT_EQ ends the
         // check at the first wrong byte.
         EXPECT_EQ(r.rax, addr(d));
         EXPECT_STREQ(d, s);
         for (int i = 137; i < 300; ++i) ASSERT_EQ(d[i], 0) << i;
         EXPECT_EQ(d[300], 1);
       },
       isa::ssse3},
      {"ssse3 stpncpy", __qalto_ssse3_stpncpy, ssse3_gprs | bit(R8), xmms(0, 7),
       [&](reg_state &r) { fresh(), r.rdi = addr(d), r.rsi = addr(s), r.r8 = 100; },
       [&](const reg_state &r) {
         // n = 100 is below the length of 137, so the result is d + 100 and only those bytes are
         // compared.
         EXPECT_EQ(r.rax, addr(d + 100));
         EXPECT_EQ(memcmp(d, s, 100), 0);
       },
       isa::ssse3},
  };
  for (const contract_case &c : ssse3) run(c);
}

TEST(StringContract, StrncmpAndSets) {
  // a and b are equal up to index 120, where a has 'n' against 'm'. From a + 1 and b + 1, with rdx
  // all ones as an unbounded count, the result must be positive.
  static char a[200], b[200];
  memset(a, 'm', sizeof a);
  memset(b, 'm', sizeof b);
  a[150] = b[150] = 0;
  a[120] = 'n';
  // Equal for 300 bytes with s1 64-byte aligned after the first blocks,
  // so that the chunk loop runs.
  alignas(64) static char la[400], lb[400];
  memset(la, 'w', sizeof la);
  memset(lb, 'w', sizeof lb);
  la[399] = lb[399] = 0;
  // la + 5 is compared with lb + 2, so offset i pairs la[5 + i] with lb[2 + i]. At i = 303,
  // lb[305] = 'x' meets la[308] = 'w', after 303 equal bytes, so the result must be negative.
  lb[305] = 'x';
  const char *text = "alpha, beta; gamma";
  const char *short_set = ";,";
  // The set holds every lowercase letter, so text's first character 'a' is a member. strcspn gives
  // 0, strpbrk gives text, and strspn runs through "alpha," to 6 before the space.
  const char *long_set = "0123456789abcdefghijklmnopqrstuvwxyz;,";  // > 32 characters
  // The set rows may change xmm0 to xmm6.
  const unsigned set_x = xmms(0, 6);
  const contract_case cases[] = {
      {"strncmp", __qalto_sse2_strncmp, bit(RAX) | bit(RCX) | bit(RDX) | bit(R8) | bit(R10) | bit(R11),
       xmms(0, 2), [&](reg_state &r) { r.rax = addr(a + 1), r.rcx = addr(b + 1), r.rdx = ~uint64_t(0); },
       [&](const reg_state &r) { EXPECT_GT(int32_t(r.rax), 0); }},
      {"strncmp, 64-byte chunks", __qalto_sse2_strncmp,
       bit(RAX) | bit(RCX) | bit(RDX) | bit(R8) | bit(R10) | bit(R11), xmms(0, 2),
       [&](reg_state &r) { r.rax = addr(la + 5), r.rcx = addr(lb + 2), r.rdx = ~uint64_t(0); },
       [&](const reg_state &r) { EXPECT_LT(int32_t(r.rax), 0); }},
      {"strcspn", __qalto_sse2_strcspn, kSetGprs, set_x,
       [&](reg_state &r) { r.rcx = addr(text), r.rdx = addr(short_set); },
       [&](const reg_state &r) { EXPECT_EQ(r.rax, 5u); }},
      {"strcspn, table", __qalto_sse2_strcspn, kSetGprs, set_x,
       [&](reg_state &r) { r.rcx = addr(text), r.rdx = addr(long_set); },
       [&](const reg_state &r) { EXPECT_EQ(r.rax, 0u); }},
      {"strspn", __qalto_sse2_strspn, kSetGprs, set_x,
       [&](reg_state &r) { r.rcx = addr(text), r.rdx = addr("ahlp"); },
       [&](const reg_state &r) { EXPECT_EQ(r.rax, 5u); }},
      {"strspn, table", __qalto_sse2_strspn, kSetGprs, set_x,
       [&](reg_state &r) { r.rcx = addr(text), r.rdx = addr(long_set); },
       [&](const reg_state &r) { EXPECT_EQ(r.rax, 6u); }},  // "alpha,"
      {"strpbrk", __qalto_sse2_strpbrk, kSetGprs, set_x,
       [&](reg_state &r) { r.rax = addr(text), r.rdx = addr(short_set); },
       [&](const reg_state &r) { EXPECT_EQ(r.rax, addr(text + 5)); }},
      {"strpbrk, table", __qalto_sse2_strpbrk, kSetGprs, set_x,
       [&](reg_state &r) { r.rax = addr(text), r.rdx = addr(long_set); },
       [&](const reg_state &r) { EXPECT_EQ(r.rax, addr(text)); }},
  };
  // None of these rows writes text, so they can share it.
  for (const contract_case &c : cases) run(c);
}

TEST(StringContract, StrtokAndStrdup) {
  // Writable arrays, because strtok writes a terminator over the delimiter. The second row uses
  // text2 because the first has already cut text to "alpha".
  char text[] = "alpha, beta";
  char text2[] = "gamma, delta";
  // This set has no lowercase letters, so "gamma" is a token and the comma ends it.
  const char *long_set = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ;, ";
  const unsigned tok_x = xmms(0, 5);
  // Holds the strdup result so it can be freed after the loop. It stays null if the check never
  // runs, and free(nullptr) does nothing.
  char *dup = nullptr;
  const contract_case cases[] = {
      {"strtok", __qalto_sse2_strtok, kSetGprs, tok_x,
       [&](reg_state &r) { r.rcx = addr(text), r.rdx = addr(", "); },
       [&](const reg_state &r) {
         EXPECT_EQ(r.rax, addr(text));
         EXPECT_STREQ(text, "alpha");
       }},
      {"strtok, C library", __qalto_sse2_strtok, kSetGprs, tok_x,
       [&](reg_state &r) { r.rcx = addr(text2), r.rdx = addr(long_set); },
       [&](const reg_state &r) {
         EXPECT_EQ(r.rax, addr(text2));
         EXPECT_STREQ(text2, "gamma");
       }},
      {"strdup", __qalto_sse2_strdup,
       bit(RAX) | bit(RCX) | bit(RDX) | bit(R8) | bit(R9) | bit(R10) | bit(R11), xmms(0, 5),
       [&](reg_state &r) { r.rcx = addr(text + 7); },
       [&](const reg_state &r) {
         dup = reinterpret_cast<char *>(r.rax);
         ASSERT_NE(dup, nullptr);
         // text has already been cut at index 5 by the first row, but text + 7 still reads "beta".
         EXPECT_STREQ(dup, "beta");
       }},
  };
  for (const contract_case &c : cases) run(c);
  free(dup);
}

// The SSE4.2 family: fewer registers than the SSE2 family's (PCMPISTRI
// writes rcx, PCMPISTRM xmm0); sets of any length stay in the routine.
TEST(StringContract, Sse4Family) {
  // These rebuild the data of the earlier tests for the SSE4.2 rows, which all share this one
  // array of cases.
  alignas(16) static char text[256], src[256], dst[512], a[200], b[200];
  memset(text, 'q', sizeof text);
  char *s = text + 3;
  s[150] = 0;
  s[40] = 'Z', s[100] = 'Z';
  memset(src, 'k', sizeof src);
  char *cs = src + 4;
  cs[137] = 0;
  char *d = dst + 9;
  const auto fresh = [&] { memset(dst, 0, sizeof dst); };
  memset(a, 'm', sizeof a);
  memset(b, 'm', sizeof b);
  a[150] = b[150] = 0;
  a[120] = 'n';
  alignas(64) static char la[400], lb[400];  // equal for 300 bytes: the chunk loop
  memset(la, 'w', sizeof la);
  memset(lb, 'w', sizeof lb);
  la[399] = lb[399] = 0;
  lb[305] = 'x';
  static char long_set[120];  // seven blocks
  // None of these bytes with the high bit set occurs in words, so only ',' and ' ' can match.
  for (int i = 0; i < 100; ++i) long_set[i] = char(0x80 + i);
  long_set[100] = ',', long_set[101] = ' ', long_set[102] = 0;
  // The strtok row writes a terminator into words. It must stay after the strcspn, strspn and
  // strpbrk rows, which expect the full "alpha, beta".
  char words[] = "alpha, beta";
  char *dup = nullptr;
  // Most SSE4.2 rows may change only xmm0. The set rows may change xmm0 to xmm4.
  const unsigned x0 = xmms(0, 0), sets = xmms(0, 4);
  // Seven registers shared by the set rows, strdup and the parsers. strpbrk removes R8 from it,
  // and strtok adds RSI and RDI.
  const unsigned span = bit(RAX) | bit(RCX) | bit(RDX) | bit(R8) | bit(R9) | bit(R10) | bit(R11);
  const isa n = isa::sse42;
  const contract_case cases[] = {
      {"strlen", __qalto_sse4_strlen, bit(RAX) | bit(RCX), x0,
       [&](reg_state &r) { r.rax = block(s), r.rdx = addr(s); },
       [&](const reg_state &r) { EXPECT_EQ(r.rax, 150u); }, n},
      {"strend", __qalto_sse4_strend, bit(RAX) | bit(RCX), x0, [&](reg_state &r) { r.rax = block(s); },
       [&](const reg_state &r) { EXPECT_EQ(r.rax, addr(s + 150)); }, n},
      {"strnlen limited", __qalto_sse4_strnlen, bit(RAX) | bit(RCX) | bit(R10) | bit(R11), x0,
       [&](reg_state &r) { r.rax = block(s), r.rcx = addr(s + 90), r.rdx = 90; },
       [&](const reg_state &r) { EXPECT_EQ(r.rax, 90u); }, n},
      {"strnlen", __qalto_sse4_strnlen, bit(RAX) | bit(RCX) | bit(R10) | bit(R11), x0,
       [&](reg_state &r) { r.rax = block(s), r.rcx = addr(s + 1000), r.rdx = 1000; },
       [&](const reg_state &r) { EXPECT_EQ(r.rax, 150u); }, n},
      {"strchr", __qalto_sse4_strchr, bit(RAX) | bit(RCX) | bit(R10) | bit(R11), x0,
       [&](reg_state &r) { r.rax = block(s), set_char_vector(r, 1, 'Z'); },
       [&](const reg_state &r) { EXPECT_EQ(r.rax, addr(s + 40)); }, n},
      {"strchr absent", __qalto_sse4_strchr, bit(RAX) | bit(RCX) | bit(R10) | bit(R11), x0,
       [&](reg_state &r) { r.rax = block(s), set_char_vector(r, 1, 'Y'); },
       [&](const reg_state &r) { EXPECT_EQ(r.rax, 0u); }, n},
      {"strchr zero", __qalto_sse4_strchr, bit(RAX) | bit(RCX) | bit(R10) | bit(R11), x0,
       [&](reg_state &r) { r.rax = block(s), set_char_vector(r, 1, 0); },
       [&](const reg_state &r) { EXPECT_EQ(r.rax, addr(s + 150)); }, n},
      {"strrchr", __qalto_sse4_strrchr, bit(RAX) | bit(RCX) | bit(RDX), x0,
       [&](reg_state &r) { r.rdx = block(s), r.rax = 0, set_char_vector(r, 1, 'Z'); },
       [&](const reg_state &r) { EXPECT_EQ(r.rax, addr(s + 100)); }, n},
      {"strrchr zero", __qalto_sse4_strrchr, bit(RAX) | bit(RCX) | bit(RDX), x0,
       [&](reg_state &r) { r.rdx = block(s), r.rax = 0, set_char_vector(r, 1, 0); },
       [&](const reg_state &r) { EXPECT_EQ(r.rax, addr(s + 150)); }, n},
      {"strcpy", __qalto_sse4_strcpy, bit(RCX) | bit(RDX) | bit(R10) | bit(R11), x0,
       [&](reg_state &r) { fresh(), r.rdx = addr(d), r.rcx = addr(cs); },
       [&](const reg_state &) { EXPECT_STREQ(d, cs); }, n},
      {"stpcpy", __qalto_sse4_stpcpy, bit(RAX) | bit(RCX) | bit(RDX) | bit(R10), x0,
       [&](reg_state &r) { fresh(), r.rax = addr(d), r.rdx = addr(cs); },
       [&](const reg_state &r) {
         EXPECT_EQ(r.rax, addr(d + 137));
         EXPECT_STREQ(d, cs);
       },
       n},
      {"strncpy", __qalto_sse4_strncpy, bit(RAX) | bit(RCX) | bit(RDX) | bit(R8) | bit(R10) | bit(R11), x0,
       [&](reg_state &r) { fresh(), r.rax = addr(d), r.rdx = addr(cs), r.r8 = 200; },
       [&](const reg_state &r) {
         EXPECT_EQ(r.rax - addr(d) + r.r8, 200u);
         EXPECT_EQ(memcmp(d, cs, 137), 0);
       },
       n},
      {"stpncpy", __qalto_sse4_stpncpy,
       bit(RAX) | bit(RCX) | bit(RDX) | bit(R8) | bit(R9) | bit(R10) | bit(R11), x0,
       [&](reg_state &r) { fresh(), r.rax = addr(d), r.rdx = addr(cs), r.r8 = 200; },
       [&](const reg_state &r) {
         EXPECT_EQ(r.rax, addr(d + 137));
         // 200 - 137 = 63, the same remaining count as in the SSE2 stpncpy row.
         EXPECT_EQ(r.r8, 63u);
       },
       n},
      {"strcat", __qalto_sse4_strcat, bit(RCX) | bit(RDX) | bit(R10) | bit(R11), x0,
       [&](reg_state &r) { fresh(), memset(d, 'p', 21), r.rax = addr(d), r.rdx = addr(cs); },
       [&](const reg_state &) {
         EXPECT_EQ(strlen(d), 158u);
         EXPECT_STREQ(d + 21, cs);
       },
       n},
      {"strncat", __qalto_sse4_strncat, bit(RCX) | bit(RDX) | bit(R8) | bit(R10) | bit(R11), x0,
       [&](reg_state &r) { fresh(), memset(d, 'p', 21), r.rax = addr(d), r.rdx = addr(cs), r.r8 = 100; },
       [&](const reg_state &) { EXPECT_EQ(strlen(d), 121u); }, n},
      {"strncmp", __qalto_sse4_strncmp, bit(RAX) | bit(RCX) | bit(RDX) | bit(R8) | bit(R10) | bit(R11), x0,
       [&](reg_state &r) { r.rax = addr(a + 1), r.rcx = addr(b + 1), r.rdx = ~uint64_t(0); },
       [&](const reg_state &r) { EXPECT_GT(int32_t(r.rax), 0); }, n},
      {"strncmp, 64-byte chunks", __qalto_sse4_strncmp,
       bit(RAX) | bit(RCX) | bit(RDX) | bit(R8) | bit(R10) | bit(R11), x0,
       [&](reg_state &r) { r.rax = addr(la + 5), r.rcx = addr(lb + 2), r.rdx = ~uint64_t(0); },
       [&](const reg_state &r) { EXPECT_LT(int32_t(r.rax), 0); }, n},
      {"strcspn", __qalto_sse4_strcspn, span, sets,
       [&](reg_state &r) { r.rcx = addr(words), r.rdx = addr(long_set); },
       [&](const reg_state &r) { EXPECT_EQ(r.rax, 5u); }, n},
      {"strspn", __qalto_sse4_strspn, span, sets,
       [&](reg_state &r) { r.rcx = addr(words + 5), r.rdx = addr(long_set); },
       [&](const reg_state &r) { EXPECT_EQ(r.rax, 2u); }, n},
      {"strpbrk", __qalto_sse4_strpbrk, span & ~bit(R8), sets,
       [&](reg_state &r) { r.rax = addr(words), r.rdx = addr(long_set); },
       [&](const reg_state &r) { EXPECT_EQ(r.rax, addr(words + 5)); }, n},
      {"strtok", __qalto_sse4_strtok, span | bit(RSI) | bit(RDI), sets,
       [&](reg_state &r) { r.rcx = addr(words), r.rdx = addr(long_set); },
       [&](const reg_state &r) {
         // The first token starts at words and ends where ',' is overwritten.
         EXPECT_EQ(r.rax, addr(words));
         EXPECT_STREQ(words, "alpha");
       },
       n},
      {"strdup", __qalto_sse4_strdup, span, xmms(0, 5), [&](reg_state &r) { r.rcx = addr(s); },
       [&](const reg_state &r) {
         dup = reinterpret_cast<char *>(r.rax);
         ASSERT_NE(dup, nullptr);
         // s is the 150-character scanning string, so the copy spans several blocks.
         EXPECT_STREQ(dup, s);
       },
       n},
  };
  for (const contract_case &c : cases) run(c);
  // dup holds only the strdup row's result, which is the last row to write it.
  free(dup);

  // The parsers, also on the path that sets errno.
  const struct {
    void (*routine)();
    const char *text;
    // The whole rax is compared as int64_t, so the overflowing texts must give INT64_MAX and
    // INT64_MIN, even for the atoi row.
    int64_t value;
  } parsers[] = {
      {__qalto_sse4_atoi, "  -42", -42},
      {__qalto_sse4_atol, "\t1234567890123456789x", 1234567890123456789},
      {__qalto_sse4_atoll, "99999999999999999999", INT64_MAX},
      {__qalto_sse4_atoi, "-99999999999999999999", INT64_MIN},
  };
  // Each parser becomes a contract case named by its input text. p is captured by reference, which
  // is sound because run() uses the lambdas only before the loop moves on.
  for (const auto &p : parsers)
    run({p.text, p.routine, span, xmms(0, 5), [&](reg_state &r) { r.rcx = addr(p.text); },
         [&](const reg_state &r) { EXPECT_EQ(int64_t(r.rax), p.value); }, n});
}

}  // namespace
}  // namespace morvat_test
