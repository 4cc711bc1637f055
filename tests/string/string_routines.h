// The string routines under test, called through the thunks of thunks.S,
// in one table per C function. The oracle suite runs every row of a table
// against the C library's function; a new family adds its thunks (one
// FAMILY_THUNKS line) and its rows here, and gets the whole suite.
#pragma once

#include <cstddef>

extern "C" {
// Declares, for a family prefix f, the seventeen thunk prototypes t_f_strlen through t_f_strdup
// with C linkage. Every copy thunk (strcpy, stpcpy, strncpy, stpncpy, strcat, strncat) takes the
// same (char *, const char *, size_t) parameters, so a single copy_fn pointer type fits all six
// kinds in kCopies.
#define MORVAT_FAMILY_THUNKS(f)                            \
  size_t t_##f##_strlen(const char *);                     \
  char *t_##f##_strend(const char *);                      \
  size_t t_##f##_strnlen(const char *, size_t);            \
  char *t_##f##_strchr(const char *, int);                 \
  char *t_##f##_strrchr(const char *, int);                \
  char *t_##f##_strcpy(char *, const char *, size_t);      \
  char *t_##f##_stpcpy(char *, const char *, size_t);      \
  char *t_##f##_strncpy(char *, const char *, size_t);     \
  char *t_##f##_stpncpy(char *, const char *, size_t);     \
  char *t_##f##_strcat(char *, const char *, size_t);      \
  char *t_##f##_strncat(char *, const char *, size_t);     \
  int t_##f##_strncmp(const char *, const char *, size_t); \
  size_t t_##f##_strcspn(const char *, const char *);      \
  size_t t_##f##_strspn(const char *, const char *);       \
  char *t_##f##_strpbrk(const char *, const char *);       \
  char *t_##f##_strtok(char *, const char *);              \
  char *t_##f##_strdup(const char *);
// One line per family; the null family gets the same seventeen prototypes, so it can stand in any
// table slot where the bare cost of a call is wanted.
MORVAT_FAMILY_THUNKS(sse2)
MORVAT_FAMILY_THUNKS(sse4)
MORVAT_FAMILY_THUNKS(null)  // routines that return at once (the call's own cost)
void __qalto_null_strcpy();
// All three parser thunks return long long, so parser_test's single parse_fn type covers atoi,
// atol and atoll alike.
long long t_sse4_atoi(const char *);
long long t_sse4_atol(const char *);
long long t_sse4_atoll(const char *);
// The SSSE3 family has only the four copies and strrchr, so these are declared one by one; the
// macro would also declare twelve thunks it lacks.
char *t_ssse3_strcpy(char *, const char *, size_t);
char *t_ssse3_stpcpy(char *, const char *, size_t);
char *t_ssse3_strncpy(char *, const char *, size_t);
char *t_ssse3_stpncpy(char *, const char *, size_t);
char *t_ssse3_strrchr(const char *, int);

// The routines themselves, for the register harness.
#define MORVAT_DECLARE(name) void name();
// The routines are declared as void() because they are only taken as addresses and run through the
// register harness, as call_ncpy in sse2_test does with rax, rdx and r8 loaded by hand; calling
// one directly through this type would not pass its arguments.
MORVAT_DECLARE(__qalto_sse2_strlen)
MORVAT_DECLARE(__qalto_sse2_strend)
MORVAT_DECLARE(__qalto_sse2_strnlen)
MORVAT_DECLARE(__qalto_sse2_strchr)
MORVAT_DECLARE(__qalto_sse2_strrchr)
MORVAT_DECLARE(__qalto_sse2_strcpy)
MORVAT_DECLARE(__qalto_sse2_stpcpy)
MORVAT_DECLARE(__qalto_sse2_strncpy)
MORVAT_DECLARE(__qalto_sse2_stpncpy)
MORVAT_DECLARE(__qalto_sse2_strcat)
MORVAT_DECLARE(__qalto_sse2_strncat)
MORVAT_DECLARE(__qalto_sse2_strncmp)
MORVAT_DECLARE(__qalto_sse2_strcspn)
MORVAT_DECLARE(__qalto_sse2_strspn)
MORVAT_DECLARE(__qalto_sse2_strpbrk)
MORVAT_DECLARE(__qalto_sse2_strtok)
MORVAT_DECLARE(__qalto_sse2_strdup)
MORVAT_DECLARE(__qalto_ssse3_strcpy)
MORVAT_DECLARE(__qalto_ssse3_stpcpy)
MORVAT_DECLARE(__qalto_ssse3_strncpy)
MORVAT_DECLARE(__qalto_ssse3_stpncpy)
MORVAT_DECLARE(__qalto_ssse3_strrchr)
MORVAT_DECLARE(__qalto_sse4_strlen)
MORVAT_DECLARE(__qalto_sse4_strend)
MORVAT_DECLARE(__qalto_sse4_strnlen)
MORVAT_DECLARE(__qalto_sse4_strchr)
MORVAT_DECLARE(__qalto_sse4_strrchr)
MORVAT_DECLARE(__qalto_sse4_strcpy)
MORVAT_DECLARE(__qalto_sse4_stpcpy)
MORVAT_DECLARE(__qalto_sse4_strncpy)
MORVAT_DECLARE(__qalto_sse4_stpncpy)
MORVAT_DECLARE(__qalto_sse4_strcat)
MORVAT_DECLARE(__qalto_sse4_strncat)
MORVAT_DECLARE(__qalto_sse4_strncmp)
MORVAT_DECLARE(__qalto_sse4_strcspn)
MORVAT_DECLARE(__qalto_sse4_strspn)
MORVAT_DECLARE(__qalto_sse4_strpbrk)
MORVAT_DECLARE(__qalto_sse4_strtok)
MORVAT_DECLARE(__qalto_sse4_strdup)
MORVAT_DECLARE(__qalto_sse4_atoi)
MORVAT_DECLARE(__qalto_sse4_atol)
MORVAT_DECLARE(__qalto_sse4_atoll)
#undef MORVAT_DECLARE

extern char *__libkvr_sse2_last_token;
// A flag that tests clear, together with __libkvr_sse2_last_token, to get the state in which the
// SSE2 strtok has no position of its own and none handed to the C library.
extern char __libkvr_sse2_libc_has_position;
// The SSE4.2 family keeps its own position, apart from the SSE2 one and the C library's; sse4_test
// checks that a call to one leaves the others where they were.
extern char *__libkvr_sse4_last_token;
}

namespace morvat_test {

// What a row needs from the processor; rows it lacks are skipped.
enum class isa { sse2, ssse3, sse42 };
// SSE2 is always reported present, since every row built on it runs on any x86-64 processor; the
// other two sets are asked of the processor at run time.
inline bool isa_available(isa need) {
  switch (need) {
    case isa::sse2: return true;
    case isa::ssse3: return __builtin_cpu_supports("ssse3");
    case isa::sse42: return __builtin_cpu_supports("sse4.2");
  }
  // Reached only for a value outside the three enumerators.
  return false;
}

// One row of a table: the display name used in SCOPED_TRACE, the thunk, and the instruction set
// the row needs.
template <class Fn>
struct routine {
  const char *name;
  Fn fn;
  // Defaults to SSE2, so rows written with two initializers (the SSE2 ones) are never skipped by
  // for_rows.
  isa need = isa::sse2;
};

using strlen_fn = size_t (*)(const char *);
using strend_fn = char *(*)(const char *);
using strnlen_fn = size_t (*)(const char *, size_t);
using strchr_fn = char *(*)(const char *, int);
using strncmp_fn = int (*)(const char *, const char *, size_t);
using span_fn = size_t (*)(const char *, const char *);
using strpbrk_fn = char *(*)(const char *, const char *);
using strtok_fn = char *(*)(char *, const char *);
using strdup_fn = char *(*)(const char *);
using copy_fn = char *(*)(char *, const char *, size_t);

// The C function a copy row stands for; the thunks complete the zero fill,
// so every row's result is the C function's.
enum class copy_kind { strcpy, stpcpy, strncpy, stpncpy, strcat, strncat };

// Like routine, but with the C function the row stands for, which bounded() and appends() read to
// choose how the row's output is checked.
struct copy_routine {
  const char *name;
  copy_fn fn;
  copy_kind kind;
  isa need = isa::sse2;
};

// In each table the SSE2 row comes first with the default need; later rows name their instruction
// set so that for_rows skips them on processors without it.
inline const routine<strlen_fn> kStrlen[] = {{"__qalto_sse2_strlen", t_sse2_strlen},
                                             {"__qalto_sse4_strlen", t_sse4_strlen, isa::sse42}};
inline const routine<strend_fn> kStrend[] = {{"__qalto_sse2_strend", t_sse2_strend},
                                             {"__qalto_sse4_strend", t_sse4_strend, isa::sse42}};
inline const routine<strnlen_fn> kStrnlen[] = {{"__qalto_sse2_strnlen", t_sse2_strnlen},
                                               {"__qalto_sse4_strnlen", t_sse4_strnlen, isa::sse42}};
inline const routine<strchr_fn> kStrchr[] = {{"__qalto_sse2_strchr", t_sse2_strchr},
                                             {"__qalto_sse4_strchr", t_sse4_strchr, isa::sse42}};
// The only two-family table with a third row, because strrchr is one of the five routines the
// SSSE3 family has.
inline const routine<strchr_fn> kStrrchr[] = {{"__qalto_sse2_strrchr", t_sse2_strrchr},
                                              {"__qalto_ssse3_strrchr", t_ssse3_strrchr, isa::ssse3},
                                              {"__qalto_sse4_strrchr", t_sse4_strrchr, isa::sse42}};
inline const routine<strncmp_fn> kStrncmp[] = {{"__qalto_sse2_strncmp", t_sse2_strncmp},
                                               {"__qalto_sse4_strncmp", t_sse4_strncmp, isa::sse42}};
inline const routine<span_fn> kStrcspn[] = {{"__qalto_sse2_strcspn", t_sse2_strcspn},
                                            {"__qalto_sse4_strcspn", t_sse4_strcspn, isa::sse42}};
inline const routine<span_fn> kStrspn[] = {{"__qalto_sse2_strspn", t_sse2_strspn},
                                           {"__qalto_sse4_strspn", t_sse4_strspn, isa::sse42}};
inline const routine<strpbrk_fn> kStrpbrk[] = {{"__qalto_sse2_strpbrk", t_sse2_strpbrk},
                                               {"__qalto_sse4_strpbrk", t_sse4_strpbrk, isa::sse42}};
inline const routine<strtok_fn> kStrtok[] = {{"__qalto_sse2_strtok", t_sse2_strtok},
                                             {"__qalto_sse4_strtok", t_sse4_strtok, isa::sse42}};
inline const routine<strdup_fn> kStrdup[] = {{"__qalto_sse2_strdup", t_sse2_strdup},
                                             {"__qalto_sse4_strdup", t_sse4_strdup, isa::sse42}};

// Sixteen rows: all six copy kinds for SSE2 and SSE4.2, and only the four copies without append
// for SSSE3.
inline const copy_routine kCopies[] = {
    {"__qalto_sse2_strcpy", t_sse2_strcpy, copy_kind::strcpy},
    {"__qalto_sse2_stpcpy", t_sse2_stpcpy, copy_kind::stpcpy},
    {"__qalto_sse2_strncpy", t_sse2_strncpy, copy_kind::strncpy},
    {"__qalto_sse2_stpncpy", t_sse2_stpncpy, copy_kind::stpncpy},
    {"__qalto_sse2_strcat", t_sse2_strcat, copy_kind::strcat},
    {"__qalto_sse2_strncat", t_sse2_strncat, copy_kind::strncat},
    {"__qalto_ssse3_strcpy", t_ssse3_strcpy, copy_kind::strcpy, isa::ssse3},
    {"__qalto_ssse3_stpcpy", t_ssse3_stpcpy, copy_kind::stpcpy, isa::ssse3},
    {"__qalto_ssse3_strncpy", t_ssse3_strncpy, copy_kind::strncpy, isa::ssse3},
    {"__qalto_ssse3_stpncpy", t_ssse3_stpncpy, copy_kind::stpncpy, isa::ssse3},
    {"__qalto_sse4_strcpy", t_sse4_strcpy, copy_kind::strcpy, isa::sse42},
    {"__qalto_sse4_stpcpy", t_sse4_stpcpy, copy_kind::stpcpy, isa::sse42},
    {"__qalto_sse4_strncpy", t_sse4_strncpy, copy_kind::strncpy, isa::sse42},
    {"__qalto_sse4_stpncpy", t_sse4_stpncpy, copy_kind::stpncpy, isa::sse42},
    {"__qalto_sse4_strcat", t_sse4_strcat, copy_kind::strcat, isa::sse42},
    {"__qalto_sse4_strncat", t_sse4_strncat, copy_kind::strncat, isa::sse42},
};

// True for the three kinds that take n as a limit; for strcpy, stpcpy and strcat the size_t
// argument of the shared copy signature is not a count of this kind.
inline bool bounded(copy_kind k) {
  return k == copy_kind::strncpy || k == copy_kind::stpncpy || k == copy_kind::strncat;
}
// strcat and strncat write after the string already in the destination, so a check has to look
// past its original contents rather than from its start.
inline bool appends(copy_kind k) { return k == copy_kind::strcat || k == copy_kind::strncat; }

}  // namespace morvat_test
