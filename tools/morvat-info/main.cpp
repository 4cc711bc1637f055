// morvat-info: what the run-time library sees and chooses on this machine.
//
// Readable by a person by default; --json gives the same facts for scripts.

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/processor.h"
#include "cpu/cpu_feature_disp.h"
#include "morvat.h"

namespace {

// Emits nested sections of named facts either as aligned text or as JSON.
class report {
 public:
  explicit report(bool json) : json_(json) {}

  void begin() {
    if (json_) std::printf("{");
  }
  void end() { std::printf(json_ ? "\n}\n" : ""); }

  void section(const char *key, const char *title) {
    if (json_) {
      std::printf("%s\n  \"%s\": {", sep(), key);
      first_ = true;
      ++depth_;
    } else {
      std::printf("%s\n", title);
    }
  }
  void end_section() {
    if (json_) {
      std::printf("\n  }");
      --depth_;
      first_ = false;
    } else {
      std::printf("\n");
    }
  }

  // `shown` stands in the text form for an empty value.
  void text(const char *key, const char *label, const std::string &value, const char *shown = "") {
    if (json_)
      std::printf("%s\n%s\"%s\": %s", sep(), indent(), key, quote(value).c_str());
    else
      std::printf("  %-22s %s\n", label, value.empty() ? shown : value.c_str());
  }

  void hex(const char *key, const char *label, uint64_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%016" PRIx64, v);
    text(key, label, buf);
  }

  void list(const char *key, const char *label, const std::vector<std::string> &items) {
    if (json_) {
      std::printf("%s\n%s\"%s\": [", sep(), indent(), key);
      for (size_t i = 0; i < items.size(); ++i)
        std::printf("%s%s", i ? ", " : "", quote(items[i]).c_str());
      std::printf("]");
      return;
    }
    // Wrapped to a terminal's width under the label.
    std::string line;
    bool first_line = true;
    auto flush = [&] {
      std::printf("  %-22s %s\n", first_line ? label : "", line.c_str());
      first_line = false;
      line.clear();
    };
    for (const std::string &item : items) {
      if (!line.empty() && line.size() + 1 + item.size() > 52) flush();
      if (!line.empty()) line += ' ';
      line += item;
    }
    if (!line.empty() || first_line) {
      if (line.empty()) line = "(none)";
      flush();
    }
  }

 private:
  const char *sep() {
    const char *s = first_ ? "" : ",";
    first_ = false;
    return s;
  }
  const char *indent() const { return depth_ ? "    " : "  "; }

  static std::string quote(const std::string &s) {
    std::string q = "\"";
    for (unsigned char c : s) {
      if (c == '"' || c == '\\') {
        q += '\\';
        q += char(c);
      } else if (c < 0x20) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        q += buf;
      } else {
        q += char(c);
      }
    }
    return q + "\"";
  }

  bool json_;
  bool first_ = true;
  int depth_ = 0;
};

// Names of the features set in a pair, in bit order.
std::vector<std::string> feature_names(const uint64_t pair[2]) {
  std::vector<std::string> names;
  for (int pos = 0; pos < 128; ++pos) {
    if (!((pair[pos >> 6] >> (pos & 63)) & 1)) continue;
    for (unsigned row = 1; row < kFeatureRows; ++row) {
      if (__libkvr_get_feature_bitpos(row) == pos) {
        names.emplace_back(__libkvr_get_feature_name(row));
        break;
      }
    }
  }
  return names;
}

std::string vendor_string() {
  morvat::cpuid_regs r = morvat::cpuid(0, 0);
  char v[13];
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

int usage(FILE *to) {
  std::fprintf(to,
               "usage: morvat-info [--json]\n"
               "Shows what the morvat run-time library detects and chooses on this machine.\n");
  return to == stdout ? 0 : 2;
}

}  // namespace

int main(int argc, char **argv) {
  bool json = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--json")) json = true;
    else if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) return usage(stdout);
    else return usage(stderr);
  }

  // Both detectors, as a program's start-up check and the first resolver
  // would run them.
  __qalto_cpu_features_init();
  __qalto_cpu_features_init_x();

  report out(json);
  out.begin();

  out.section("processor", "Processor");
  out.text("vendor", "vendor", vendor_string());
  char leaf[16];
  std::snprintf(leaf, sizeof leaf, "0x%x", morvat::cpuid(0, 0).eax);
  out.text("max_basic_leaf", "highest basic leaf", leaf);
  out.end_section();

  show_pair(out, "indicator", "Reference-vendor features (__qalto_cpu_feature_indicator)",
            __qalto_cpu_feature_indicator);
  show_pair(out, "indicator_x", "Features used for dispatch (__qalto_cpu_feature_indicator_x)",
            __qalto_cpu_feature_indicator_x);

  feature_detection f;
  __libkvr_cpu_features_compute(0, &f);
  char value[512];
  __libkvr_libc_getenv_from_proc("QALTO_ISA_DISABLE", value, sizeof value);
  uint64_t removed[2] = {f.detected[0] & f.disabled[0], f.detected[1] & f.disabled[1]};
  uint64_t absent[2] = {f.disabled[0] & ~f.detected[0], f.disabled[1] & ~f.detected[1]};
  out.section("isa_disable", "QALTO_ISA_DISABLE");
  out.text("value", "value", value, "(not set)");
  out.list("removed", "removed", feature_names(removed));
  out.list("named_not_detected", "named, not detected", feature_names(absent));
  out.end_section();

  out.end();
  return 0;
}
