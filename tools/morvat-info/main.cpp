// morvat-info: what the run-time library sees and chooses on this machine.
//
// Readable by a person by default; --json gives the same facts for scripts.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/processor.h"
#include "cpu/cpu_feature_disp.h"
#include "morvat.h"
#include "report.h"

namespace morvat_info {

namespace {

struct registered_section {
  int order;
  section_fn show;
};

// A function-local static, so section_registration objects in other files can append to it during
// static initialisation, whatever order those files initialise in.
std::vector<registered_section> &registry() {
  static std::vector<registered_section> sections;
  return sections;
}

}  // namespace

// Runs before main through MORVAT_INFO_SECTION; several sections may share one order number.
section_registration::section_registration(int order, section_fn show) {
  registry().push_back({order, show});
}

void show_sections(report &out) {
  // Sorts a copy, leaving the registry untouched; stable_sort keeps registration order among
  // sections that share a number.
  std::vector<registered_section> sections = registry();
  std::stable_sort(
      sections.begin(), sections.end(),
      [](const registered_section &a, const registered_section &b) { return a.order < b.order; });
  for (const registered_section &s : sections) s.show(out);
}

std::vector<std::string> feature_names(const uint64_t pair[2]) {
  std::vector<std::string> names;
  for (int pos = 0; pos < 128; ++pos) {
    // Bit pos lies in word pos / 64 at bit pos % 64; for example pos 70 tests bit 6 of pair[1].
    if (!((pair[pos >> 6] >> (pos & 63)) & 1)) continue;
    // Row 0 is never used; the first row whose bit position matches supplies the name, and a set
    // bit with no matching row adds nothing.
    for (unsigned row = 1; row < kFeatureRows; ++row) {
      if (__libkvr_get_feature_bitpos(row) == pos) {
        names.emplace_back(__libkvr_get_feature_name(row));
        break;
      }
    }
  }
  return names;
}

namespace {

std::string vendor_string() {
  morvat::cpuid_regs r = morvat::cpuid(0, 0);
  char v[13];
  // CPUID leaf 0 returns the vendor text in EBX, EDX, ECX order, four bytes each, 12 characters in
  // all.
  std::memcpy(v, &r.ebx, 4);
  std::memcpy(v + 4, &r.edx, 4);
  std::memcpy(v + 8, &r.ecx, 4);
  v[12] = 0;
  return v;
}

void show_pair(report &out, const char *key, const char *title, const uint64_t pair[2]) {
  out.section(key, title);
  out.hex("word0", "word 0", pair[0]);
  out.hex("word1", "word 1", pair[1]);
  out.list("features", "features", feature_names(pair));
  out.end_section();
}

void show_processor(report &out) {
  out.section("processor", "Processor");
  out.text("vendor", "vendor", vendor_string());
  char leaf[16];
  std::snprintf(leaf, sizeof leaf, "0x%x", morvat::cpuid(0, 0).eax);
  out.text("max_basic_leaf", "highest basic leaf", leaf);
  out.end_section();
}
MORVAT_INFO_SECTION(0, show_processor);

void show_indicators(report &out) {
  show_pair(out, "indicator", "Reference-vendor features (__qalto_cpu_feature_indicator)",
            __qalto_cpu_feature_indicator);
  show_pair(out, "indicator_x", "Features used for dispatch (__qalto_cpu_feature_indicator_x)",
            __qalto_cpu_feature_indicator_x);
}
MORVAT_INFO_SECTION(10, show_indicators);

void show_isa_disable(report &out) {
  feature_detection f;
  __libkvr_cpu_features_compute(0, &f);
  char value[512];
  __libkvr_libc_getenv_from_proc("QALTO_ISA_DISABLE", value, sizeof value);
  // removed holds disabled features the processor has, and absent holds features named in the
  // variable that detection did not find; detected 0b0110 with disabled 0b0011 gives removed
  // 0b0010 and absent 0b0001.
  uint64_t removed[2] = {f.detected[0] & f.disabled[0], f.detected[1] & f.disabled[1]};
  uint64_t absent[2] = {f.disabled[0] & ~f.detected[0], f.disabled[1] & ~f.detected[1]};
  out.section("isa_disable", "QALTO_ISA_DISABLE");
  out.text("value", "value", value, "(not set)");
  out.list("removed", "removed", feature_names(removed));
  out.list("named_not_detected", "named, not detected", feature_names(absent));
  out.end_section();
}
MORVAT_INFO_SECTION(20, show_isa_disable);

int usage(FILE *to) {
  std::fprintf(to,
               "usage: morvat-info [--json]\n"
               "Shows what the morvat run-time library detects and chooses on this machine.\n");
  // --help prints to stdout and exits 0; a bad argument prints to stderr and exits 2.
  return to == stdout ? 0 : 2;
}

}  // namespace
}  // namespace morvat_info

int main(int argc, char **argv) {
  bool json = false;
  for (int i = 1; i < argc; ++i) {
    // Any argument other than --json, --help or -h stops the program with usage, so later
    // arguments are never looked at.
    if (!std::strcmp(argv[i], "--json"))
      json = true;
    else if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h"))
      return morvat_info::usage(stdout);
    else
      return morvat_info::usage(stderr);
  }

  // Both detectors, as a program's start-up check and the first resolver
  // would run them.
  __qalto_cpu_features_init();
  __qalto_cpu_features_init_x();

  // begin, the sections and end must run in this order, because in JSON form begin opens the outer
  // object and end closes it.
  morvat_info::report out(json);
  out.begin();
  morvat_info::show_sections(out);
  out.end();
  return 0;
}
