// The report that morvat-info prints, and the registry of its sections.
//
// Each subsystem that has something to show adds one file to this folder
// with a section registered by MORVAT_INFO_SECTION; sections print in the
// order of their numbers.
#ifndef MORVAT_INFO_REPORT_H
#define MORVAT_INFO_REPORT_H

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

namespace morvat_info {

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
      for (size_t i = 0; i < items.size(); ++i) std::printf("%s%s", i ? ", " : "", quote(items[i]).c_str());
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

using section_fn = void (*)(report &);

// Registers `show` to print at position `order` (processor identification
// uses 0..99; later subsystems take larger numbers).
struct section_registration {
  section_registration(int order, section_fn show);
};

void show_sections(report &out);

// Names of the features set in an indicator pair, in bit order.
std::vector<std::string> feature_names(const uint64_t pair[2]);

}  // namespace morvat_info

#define MORVAT_INFO_SECTION(order, fn) \
  static const ::morvat_info::section_registration fn##_registration { (order), (fn) }

#endif
