// Simulated processors for the processor access layer: from short tables in
// a test, or from the corpus of real processors' CPUID readings kept in
// tests/data/cpuid.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/processor.h"

namespace morvat_test {

enum cpuid_reg { EAX, EBX, ECX, EDX };

struct leaf_regs {
  uint32_t leaf, subleaf, eax, ebx, ecx, edx;
};

class sim_processor {
 public:
  sim_processor();
  sim_processor(const sim_processor &) = delete;
  sim_processor &operator=(const sim_processor &) = delete;

  // A processor answering exactly these leaves (all others read zero); XCR0
  // absent means no OSXSAVE, and XGETBV must not be executed.
  sim_processor(std::initializer_list<leaf_regs> leaves, std::optional<uint64_t> xcr0);

  void set_leaf(const leaf_regs &r);
  void set_bit(uint32_t leaf, uint32_t subleaf, cpuid_reg reg, unsigned bit, bool on = true);
  void set_vendor(const char vendor12[13]);
  void set_xcr0(std::optional<uint64_t> xcr0) { xcr0_ = xcr0; }
  std::optional<uint64_t> xcr0() const { return xcr0_; }
  // The file the detector reads instead of /proc/self/environ.
  void set_environ_path(const std::string &path);

  // The answer to CPUID. A "GenuineQalto" processor answers a leaf above
  // its maximum (basic, or extended as leaf 80000000H reports it; a table
  // without that leaf has no extended range) with its highest basic leaf,
  // as such processors do; a table of another vendor reads zeros there.
  morvat::cpuid_regs cpuid(uint32_t leaf, uint32_t subleaf) const;

  // What the code under test did (several threads may detect at once).
  mutable std::mutex log_mutex;
  mutable unsigned cpuid_calls = 0;
  mutable unsigned xgetbv_calls = 0;
  mutable unsigned bad_xgetbv_calls = 0;  // with no XCR0 to read, or ECX != 0
  mutable std::vector<std::pair<uint32_t, uint32_t>> cpuid_log;

  morvat::processor_sim sim{};

 private:
  morvat::cpuid_regs lookup(uint32_t leaf, uint32_t subleaf) const;
  bool within_maximum(uint32_t leaf) const;

  std::map<std::pair<uint32_t, uint32_t>, morvat::cpuid_regs> leaves_;
  std::optional<uint64_t> xcr0_;
  std::string environ_path_;
};

// Installs a simulated processor for its lifetime.
class sim_scope {
 public:
  explicit sim_scope(sim_processor &p);
  ~sim_scope();

 private:
  morvat::processor_sim *saved_;
};

// One processor of the corpus, with what an independent decoder says of it.
struct corpus_entry {
  std::string file, id, vendor;
  unsigned family = 0, model = 0, stepping = 0;
  std::optional<uint64_t> xcr0;
  std::vector<leaf_regs> leaves;
  bool features_reliable = false;
  std::vector<std::string> rows_set, rows_clear;
  bool hybrid = false;
  // Cache expectations ("l1d", "l2", "l3" -> kb, ways, line), when given.
  struct cache_level {
    unsigned kb = 0, ways = 0, line = 0;
  };
  std::map<std::string, cache_level> cache;
  std::string cache_source;

  // Builds the simulated processor into p.
  void load_into(sim_processor &p) const;
};

std::string test_data_dir();
std::vector<corpus_entry> load_corpus();

// Zero both indicator pairs, as when the library has just been loaded.
void reset_indicators();

// A file shaped like /proc/self/environ, removed on destruction.
class environ_file {
 public:
  explicit environ_file(const std::vector<std::string> &entries);
  explicit environ_file(const std::string &raw_bytes);
  ~environ_file();
  const std::string &path() const { return path_; }

 private:
  void write(const std::string &bytes);
  std::string path_;
};

}  // namespace morvat_test
