/*
 * Backs a simulated processor with a table of CPUID answers keyed by leaf and sub-leaf, plus an
 * optional XCR0. sim_scope installs the processor_sim, whose cpuid and xgetbv callbacks find the
 * sim_processor through context, count and log each call under log_mutex, and answer from the
 * table. load_corpus reads the corpus JSON files in name order into corpus_entry records, which
 * load_into copies into a processor. environ_file writes a temporary file of entries for
 * set_environ_path, and reset_indicators clears the library's indicators between detections.
 */
#include "simcpu.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "cpu/vendor.h"
#include "morvat.h"

namespace morvat_test {
namespace {

// Leaves whose answer depends on the sub-leaf in ECX; every other leaf
// answers the same whatever ECX holds.
bool has_subleaves(uint32_t leaf) {
  static const uint32_t kLeaves[] = {4,    7,    0xb,  0xd,        0xf,        0x10,      0x12,
                                     0x14, 0x17, 0x18, 0x1b,       0x1d,       0x1e,      0x1f,
                                     0x20, 0x23, 0x24, 0x8000001d, 0x80000020, 0x80000026};
  return std::find(std::begin(kLeaves), std::end(kLeaves), leaf) != std::end(kLeaves);
}

morvat::cpuid_regs sim_cpuid(const morvat::processor_sim *self, uint32_t leaf, uint32_t subleaf) {
  auto *p = static_cast<const sim_processor *>(self->context);
  std::lock_guard<std::mutex> lock(p->log_mutex);
  ++p->cpuid_calls;
  // The lock is needed because several threads may detect at once and append to the same log.
  p->cpuid_log.emplace_back(leaf, subleaf);
  return p->cpuid(leaf, subleaf);
}

uint64_t sim_xgetbv(const morvat::processor_sim *self, uint32_t xcr) {
  auto *p = static_cast<const sim_processor *>(self->context);
  std::lock_guard<std::mutex> lock(p->log_mutex);
  ++p->xgetbv_calls;
  // A read with no XCR0 present, or of any register other than XCR0, is counted as bad and answers
  // 0.
  if (!p->xcr0() || xcr != 0) {
    ++p->bad_xgetbv_calls;
    return 0;
  }
  return *p->xcr0();
}

// A count that the decoder may leave null (unknown), read as 0.
unsigned count(const nlohmann::json &obj, const char *key) {
  // A key that is missing, null or not a number reads as 0.
  return obj.contains(key) && obj.at(key).is_number() ? obj.at(key).get<unsigned>() : 0;
}

// The JSON stores register values as hexadecimal strings; stoul throws on a string that does not
// parse.
uint32_t hex32(const nlohmann::json &v) { return uint32_t(std::stoul(v.get<std::string>(), nullptr, 16)); }

}  // namespace

sim_processor::sim_processor() {
  sim.cpuid = sim_cpuid;
  sim.xgetbv = sim_xgetbv;
  sim.has_cpuid = true;
  sim.mxcsr_mask = 0xffff;
  // The callbacks reach this object through context, so copying is deleted and the object must not
  // move while installed.
  sim.context = this;
}

sim_processor::sim_processor(std::initializer_list<leaf_regs> leaves, std::optional<uint64_t> xcr0)
    : sim_processor() {
  for (const leaf_regs &r : leaves) set_leaf(r);
  xcr0_ = xcr0;
}

void sim_processor::set_leaf(const leaf_regs &r) {
  leaves_[{r.leaf, r.subleaf}] = {r.eax, r.ebx, r.ecx, r.edx};
}

void sim_processor::set_bit(uint32_t leaf, uint32_t subleaf, cpuid_reg reg, unsigned bit, bool on) {
  // operator[] creates an all-zero entry when the leaf is absent, so setting one bit adds the
  // leaf.
  morvat::cpuid_regs &r = leaves_[{leaf, subleaf}];
  uint32_t *w[] = {&r.eax, &r.ebx, &r.ecx, &r.edx};
  if (on)
    *w[reg] |= 1u << bit;
  else
    *w[reg] &= ~(1u << bit);
}

void sim_processor::set_vendor(const char vendor12[13]) {
  morvat::cpuid_regs &r = leaves_[{0, 0}];
  // Leaf 0 reports the vendor string in EBX, EDX, ECX order; the terminator is not copied.
  std::memcpy(&r.ebx, vendor12, 4);
  std::memcpy(&r.edx, vendor12 + 4, 4);
  std::memcpy(&r.ecx, vendor12 + 8, 4);
}

void sim_processor::set_environ_path(const std::string &path) {
  environ_path_ = path;
  // sim keeps a pointer into environ_path_, which stays valid as long as this object lives and the
  // path is not reset.
  sim.environ_path = environ_path_.c_str();
}

morvat::cpuid_regs sim_processor::lookup(uint32_t leaf, uint32_t subleaf) const {
  auto it = leaves_.find({leaf, subleaf});
  // A leaf without sub-leaves falls back to sub-leaf 0. For example, leaf 1 sub-leaf 5 answers as
  // sub-leaf 0, but leaf 4 sub-leaf 5 reads zeros when absent.
  if (it == leaves_.end() && !has_subleaves(leaf)) it = leaves_.find({leaf, 0});
  return it == leaves_.end() ? morvat::cpuid_regs{0, 0, 0, 0} : it->second;
}

bool sim_processor::within_maximum(uint32_t leaf) const {
  const morvat::cpuid_regs r0 = lookup(0, 0);
  if (leaf < 0x80000000u) return leaf <= r0.eax;
  auto ext = leaves_.find({0x80000000u, 0});
  // A table without leaf 80000000H has no extended range, so every extended leaf is out of range.
  if (ext == leaves_.end()) return false;
  const uint32_t max_extended = ext->second.eax;
  // A maximum below 80000000H does not describe a valid extended range.
  return max_extended >= 0x80000000u && leaf <= max_extended;
}

morvat::cpuid_regs sim_processor::cpuid(uint32_t leaf, uint32_t subleaf) const {
  // A reference-vendor processor answers a leaf above the maximum of its
  // range (basic or extended) with the data of its highest basic leaf;
  // other vendors' processors answer zeros, as a leaf the table lacks.
  if (morvat::reference_vendor(lookup(0, 0)) && !within_maximum(leaf))
    return lookup(lookup(0, 0).eax, subleaf);
  return lookup(leaf, subleaf);
}

// Saving and restoring the previous pointer lets scopes nest, provided they end in reverse order.
sim_scope::sim_scope(sim_processor &p) : saved_(morvat::g_processor_sim) { morvat::g_processor_sim = &p.sim; }

sim_scope::~sim_scope() { morvat::g_processor_sim = saved_; }

void corpus_entry::load_into(sim_processor &p) const {
  for (const leaf_regs &r : leaves) p.set_leaf(r);
  // An empty xcr0 also overwrites any earlier value.
  p.set_xcr0(xcr0);
}

std::string test_data_dir() {
  // The environment variable overrides the built-in directory.
  if (const char *d = std::getenv("MORVAT_TEST_DATA")) return d;
  return MORVAT_TEST_DATA_DIR;
}

std::vector<corpus_entry> load_corpus() {
  const std::string dir = test_data_dir() + "/cpuid";
  std::vector<std::string> files;
  // A missing directory yields an empty corpus.
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      std::string n = e->d_name;
      // Requiring more than five characters excludes a file named only ".json".
      if (n.size() > 5 && n.compare(n.size() - 5, 5, ".json") == 0) files.push_back(n);
    }
    closedir(d);
  }
  // readdir order is unspecified, so sorting keeps the corpus order stable between runs.
  std::sort(files.begin(), files.end());

  std::vector<corpus_entry> out;
  for (const std::string &name : files) {
    std::ifstream in(dir + "/" + name);
    nlohmann::json j = nlohmann::json::parse(in);
    corpus_entry c;
    c.file = name;
    c.id = j.at("id");
    c.vendor = j.at("vendor");
    c.family = j.at("family");
    c.model = j.at("model");
    c.stepping = j.at("stepping");
    // A null xcr0 leaves the optional empty, which the simulation treats as no OSXSAVE.
    if (!j.at("xcr0").is_null()) c.xcr0 = std::stoull(j.at("xcr0").get<std::string>(), nullptr, 16);
    for (const auto &l : j.at("leaves"))
      c.leaves.push_back({hex32(l.at("leaf")), hex32(l.at("subleaf")), hex32(l.at("eax")), hex32(l.at("ebx")),
                          hex32(l.at("ecx")), hex32(l.at("edx"))});
    const auto &e = j.at("expected");
    c.features_reliable = e.value("features_reliable", false);
    c.rows_set = e.value("rows_set", std::vector<std::string>{});
    c.rows_clear = e.value("rows_clear", std::vector<std::string>{});
    if (e.contains("cache") && e.at("cache").is_object()) {
      for (const auto &[level, v] : e.at("cache").items())
        c.cache[level] = {count(v, "kb"), count(v, "ways"), count(v, "line")};
    }
    if (e.contains("cache_source") && e.at("cache_source").is_string()) c.cache_source = e.at("cache_source");
    // hybrid is read from the top level, not from expected, and defaults to false.
    c.hybrid = j.value("hybrid", false);
    out.push_back(std::move(c));
  }
  return out;
}

void reset_indicators() {
  __atomic_store_n(&__qalto_cpu_feature_indicator[0], 0, __ATOMIC_RELAXED);
  __atomic_store_n(&__qalto_cpu_feature_indicator[1], 0, __ATOMIC_RELAXED);
  __atomic_store_n(&__qalto_cpu_feature_indicator_x[0], 0, __ATOMIC_RELAXED);
  __atomic_store_n(&__qalto_cpu_feature_indicator_x[1], 0, __ATOMIC_RELAXED);
}

environ_file::environ_file(const std::vector<std::string> &entries) {
  std::string bytes;
  for (const std::string &e : entries) {
    bytes += e;
    // Each entry ends with a NUL byte, as in /proc/self/environ.
    bytes += '\0';
  }
  write(bytes);
}

// Raw bytes allow contents that do not split cleanly into entries.
environ_file::environ_file(const std::string &raw_bytes) { write(raw_bytes); }

void environ_file::write(const std::string &bytes) {
  char name[] = "/tmp/morvat-environ-XXXXXX";
  // mkstemp replaces the XXXXXX in name, so path_ holds the name of the file actually created.
  int fd = mkstemp(name);
  if (fd < 0) throw std::runtime_error("mkstemp");
  path_ = name;
  if (::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) throw std::runtime_error("write");
  close(fd);
}

environ_file::~environ_file() { unlink(path_.c_str()); }

}  // namespace morvat_test
