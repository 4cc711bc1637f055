// The environment reader over /proc/self/environ-shaped files: its window,
// refills and cuts.

#include <gtest/gtest.h>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <string>

#include "child.h"
#include "cpu/cpu_feature_disp.h"
#include "simcpu.h"

namespace morvat_test {
namespace {

// Reads `name` from a file with the given bytes, into a buffer of `size`
// bytes that starts out full of junk.
std::string read_from(const std::string &bytes, const char *name, size_t size = 512) {
  environ_file f(bytes);
  sim_processor cpu;
  cpu.set_environ_path(f.path());
  sim_scope scope(cpu);
  std::string out(size, '#');
  __libkvr_libc_getenv_from_proc(name, out.data(), size);
  return std::string(out.c_str());
}

std::string entries(std::initializer_list<std::string> list) {
  std::string s;
  for (const std::string &e : list) s += e + '\0';
  return s;
}

const char kName[] = "QALTO_ISA_DISABLE";

TEST(EnvReader, FindsTheVariableWhereverItStands) {
  const std::string pad(1000, 'p');
  struct {
    int line;
    std::string bytes, expected;
  } cases[] = {
      {__LINE__, entries({"QALTO_ISA_DISABLE=avx2"}), "avx2"},
      {__LINE__, entries({"A=1", "QALTO_ISA_DISABLE=avx2", "B=2"}), "avx2"},
      {__LINE__, entries({"A=1", "QALTO_ISA_DISABLE="}), ""},
      // The first entry whose name matches wins.
      {__LINE__, entries({"QALTO_ISA_DISABLE=first", "QALTO_ISA_DISABLE=second"}), "first"},
      // Only the whole name followed by "=" matches.
      {__LINE__, entries({"QALTO_ISA_DISABLE_X=no", "XQALTO_ISA_DISABLE=no", "QALTO_ISA_DISABL=no"}), ""},
      {__LINE__, entries({"QALTO_ISA_DISABLE"}), ""},
      // Entries longer than the window before it.
      {__LINE__, entries({"LONG=" + std::string(5000, 'v'), "QALTO_ISA_DISABLE=sse4"}), "sse4"},
      // The entry straddles the end of the first window, at every few bytes.
      {__LINE__, entries({"P=" + pad.substr(0, 1000), "QALTO_ISA_DISABLE=ssse3"}), "ssse3"},
      {__LINE__, entries({"P=" + pad.substr(0, 1010), "QALTO_ISA_DISABLE=ssse3"}), "ssse3"},
      {__LINE__, entries({"P=" + pad.substr(0, 1014), "QALTO_ISA_DISABLE=ssse3"}), "ssse3"},
      {__LINE__, entries({"P=" + pad.substr(0, 1019), "QALTO_ISA_DISABLE=ssse3"}), "ssse3"},
      {__LINE__, entries({"P=" + pad.substr(0, 1021), "QALTO_ISA_DISABLE=ssse3"}), "ssse3"},
      // A file that ends without the entry's zero byte.
      {__LINE__, "A=1" + std::string(1, '\0') + "QALTO_ISA_DISABLE=avx", "avx"},
      {__LINE__, "", ""},
      {__LINE__, std::string(3000, '\0'), ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "table line " << c.line);
    EXPECT_EQ(read_from(c.bytes, kName), c.expected);
  }
}

TEST(EnvReader, ValueIsCutToTheBuffer) {
  const std::string value(600, 'a');
  EXPECT_EQ(read_from(entries({"QALTO_ISA_DISABLE=" + value}), kName, 512), value.substr(0, 511));
  EXPECT_EQ(read_from(entries({"QALTO_ISA_DISABLE=abc"}), kName, 3), "ab");
  EXPECT_EQ(read_from(entries({"QALTO_ISA_DISABLE=abc"}), kName, 1), "");
  // A value is never longer than the window.
  EXPECT_EQ(read_from(entries({"QALTO_ISA_DISABLE=" + std::string(3000, 'b')}), kName, 2048).size(), 1024u);
}

TEST(EnvReader, UnreadableEnvironmentGivesEmptyText) {
  for (const char *path : {"/nonexistent/environ", "/"}) {  // missing; read error
    SCOPED_TRACE(path);
    sim_processor cpu;
    cpu.set_environ_path(path);
    sim_scope scope(cpu);
    char out[16] = "junk";
    __libkvr_libc_getenv_from_proc(kName, out, sizeof out);
    EXPECT_STREQ(out, "");
  }
}

// Makes the legacy open system call fail with EPERM from now on in this
// process, as a sandbox that allows only what the C library uses does.
bool forbid_legacy_open() {
  struct sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_open, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog prog = {static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

TEST(EnvReader, WorksWhereTheLegacyOpenCallIsForbidden) {
  environ_file f(entries({"A=1", "QALTO_ISA_DISABLE=avx2"}));
  const std::string path = f.path();
  auto r = run_in_child([&] {
    if (!forbid_legacy_open()) std::_Exit(2);
    sim_processor cpu;
    cpu.set_environ_path(path);
    sim_scope scope(cpu);
    char out[16] = "junk";
    __libkvr_libc_getenv_from_proc(kName, out, sizeof out);
    std::_Exit(std::string(out) == "avx2" ? 0 : 1);
  });
  if (r.exited && r.status == 2) GTEST_SKIP() << "no seccomp filters here";
  EXPECT_TRUE(r.exited && r.status == 0) << r.status << r.err;
}

TEST(EnvReader, SmallRoutines) {
  EXPECT_EQ(__libkvr_libc_strlen(""), 0u);
  EXPECT_EQ(__libkvr_libc_strlen("avx512f"), 7u);
  EXPECT_EQ(__libkvr_libc_strncmp("abc", "abd", 2), 0);
  EXPECT_LT(__libkvr_libc_strncmp("abc", "abd", 3), 0);
  EXPECT_GT(__libkvr_libc_strncmp("\xff", "a", 1), 0);       // bytes compare unsigned
  EXPECT_EQ(__libkvr_libc_strncmp("ab\0x", "ab\0y", 4), 0);  // stops at the zero
  char buf[8] = "1234567";
  __libkvr_libc_memset(buf + 1, 'z', 3);
  EXPECT_STREQ(buf, "1zzz567");
  memcpy_forward(buf, buf + 1, 5);  // forward order: an overlapping shift left works
  EXPECT_STREQ(buf, "zzz5667");
}

}  // namespace
}  // namespace morvat_test
