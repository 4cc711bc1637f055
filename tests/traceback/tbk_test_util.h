// Shared by the traceback tests: the .trace section of the test program
// itself (written at run time with real addresses), and a routine whose call
// sites record their return addresses and source lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "traceback/trace_writer.h"

namespace tbk_test {

// Replaces the contents of this program's .trace section (zero bytes, which
// read as padding, after `bytes`).
void install_trace(const std::vector<uint8_t> &bytes);

struct site {
  uint64_t ret = 0;   // return address of the call
  uint64_t line = 0;  // __LINE__ of the call
};

// Calls the marker twice; s[0] and s[1] receive the two call sites. The
// code from the routine's start to s[1].ret + tail belongs to it.
void fixture_routine(site *s);
uint64_t fixture_start();

// A record for fixture_routine, its addresses moved by -shift (to describe
// it as an unrelocated image would).
trace_writer::record fixture_record(const site *s, uint64_t shift = 0);

// The load base of the main program.
uint64_t main_load_base();

// The three text fields of an answer buffer, as "routine|source|line".
std::string info_of(uint64_t pc, uint64_t *base, const char *image);

}  // namespace tbk_test
