/*
 * Gives tests a .trace section inside the test program that they can rewrite, plus a routine with
 * two recorded call sites. fixture_routine must run before fixture_record, because the record's
 * rows end at the return addresses that fixture_routine stores. install_trace writes the encoded
 * bytes into the section. info_of joins the three fields at offsets 0, 4096 and 8192 with '|'.
 */
#include "tbk_test_util.h"

#include <dlfcn.h>

#include <cstring>
#include <stdexcept>

#include "morvat.h"

// The test program's own .trace section: zeros until a test writes records.
__attribute__((section(".trace"), used)) unsigned char tbk_test_trace_area[16384];

namespace tbk_test {

void install_trace(const std::vector<uint8_t> &bytes) {
  if (bytes.size() > sizeof tbk_test_trace_area) throw std::length_error("trace too large");
  // Zeroing first means a shorter record is followed by zero padding, not by stale bytes; an empty
  // vector clears the section.
  std::memset(tbk_test_trace_area, 0, sizeof tbk_test_trace_area);
  if (!bytes.empty()) std::memcpy(tbk_test_trace_area, bytes.data(), bytes.size());
}

namespace {
// Kept out of line so its return address falls inside fixture_routine.
__attribute__((noinline)) void mark(site *s, uint64_t line) {
  s->ret = uint64_t(uintptr_t(__builtin_return_address(0)));
  s->line = line;
  __asm__ volatile("" ::: "memory");
}
}  // namespace

__attribute__((noinline)) void fixture_routine(site *s) {
  mark(&s[0], __LINE__);
  mark(&s[1], __LINE__);
  __asm__ volatile("" ::: "memory");  // no tail call: both returns land here
}

uint64_t fixture_start() { return uint64_t(uintptr_t(&fixture_routine)); }

// Rows run up to s[0].ret (first line), then s[1].ret (second line), then 8 bytes further (line +
// 1). A non-zero shift moves every address down, as in an unrelocated record.
trace_writer::record fixture_record(const site *s, uint64_t shift) {
  const uint64_t start = fixture_start() - shift;
  const uint64_t end = s[1].ret + 8 - shift;
  return {start,
          uint32_t(end - start),
          {"tests/traceback/tbk_test_util.cpp"},
          {{"fixture_routine",
            start,
            0,
            {{s[0].ret - shift, s[0].line}, {s[1].ret - shift, s[1].line}, {end, s[1].line + 1}}}}};
}

uint64_t main_load_base() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void *>(&fixture_routine), &info) == 0) return 0;
  return uint64_t(uintptr_t(info.dli_fbase));
}

std::string info_of(uint64_t pc, uint64_t *base, const char *image) {
  static char info[8213];
  // Prefilling with 'x' makes unwritten fields visible; a non-zero status gives "status".
  std::memset(info, 'x', sizeof info);
  if (tbk_get_pc_info_pie(info, pc, base, image) != 0) return "status";
  return std::string(info) + "|" + (info + 4096) + "|" + (info + 8192);
}

}  // namespace tbk_test
