// Program counter to image, routine, file and line on real images: this
// position-independent test program (its .trace section written at run
// time), a shared object whose hand-written record the loader relocated, one
// without any .trace section, and a program loaded at its link address.

#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child.h"
#include "morvat.h"
#include "tbk_test_util.h"
#include "traceback/tbk_internal.h"

namespace {

using namespace tbk_test;

std::string module_of(uint64_t pc, uint64_t *base = nullptr, size_t size = 255) {
  char image[256];
  std::memset(image, 'x', sizeof image);
  image[255] = '\0';
  tbk_getModuleName(pc, image, size, base);
  return image;
}

bool main_program_is_pie() {
  FILE *f = std::fopen("/proc/self/exe", "r");
  Elf64_Ehdr eh{};
  bool ok = f && std::fread(&eh, sizeof eh, 1, f) == 1;
  if (f) std::fclose(f);
  return ok && eh.e_type == ET_DYN;
}

std::string exe_name() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n < 0) return "";
  path[n] = '\0';
  return tbk::base_name(path);
}

class MainProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!main_program_is_pie()) GTEST_SKIP() << "the test program is not position-independent";
    fixture_routine(s);
  }
  void TearDown() override { install_trace({}); }
  site s[2];
};

TEST_F(MainProgram, RelocatedRecordsByEveryImageName) {
  install_trace(trace_writer::encode(fixture_record(s)));
  const std::string want0 = "fixture_routine|tests/traceback/tbk_test_util.cpp|" + std::to_string(s[0].line);
  const std::string want1 = "fixture_routine|tests/traceback/tbk_test_util.cpp|" + std::to_string(s[1].line);
  // No exported symbol and a load address far from the file's entry point:
  // the image is not known by name, the memory map supplies it.
  uint64_t base = 7;
  EXPECT_EQ(module_of(s[0].ret, &base), "Unknown");
  EXPECT_EQ(base, 0u);
  const std::string exe = exe_name();
  for (const char *image : {"Unknown", exe.c_str(), static_cast<const char *>(nullptr)}) {
    SCOPED_TRACE(image ? image : "(null)");
    base = 0;
    // A return address right after a call is the end of the call's row.
    EXPECT_EQ(info_of(s[0].ret, &base, image), want0);
    EXPECT_EQ(info_of(s[0].ret - 1, &base, image), want0);
    EXPECT_EQ(info_of(s[0].ret + 1, &base, image), want1);
    EXPECT_EQ(info_of(s[1].ret, &base, image), want1);
  }
  // The same by value.
  static char info[8213];
  tbk_get_pc_info(info, s[1].ret, 0, nullptr);
  EXPECT_EQ(std::string(info + 8192), std::to_string(s[1].line));
}

TEST_F(MainProgram, UnrelocatedRecordsMovedByTheAuxiliaryVectorBias) {
  const uint64_t bias = main_load_base();
  ASSERT_NE(bias, 0u);
  install_trace(trace_writer::encode(fixture_record(s, bias)));
  uint64_t base = 0;
  EXPECT_EQ(info_of(s[1].ret, &base, nullptr),
            "fixture_routine|tests/traceback/tbk_test_util.cpp|" + std::to_string(s[1].line));
  EXPECT_EQ(base, bias);  // AT_ENTRY minus the header's entry point
  // Looked up by name the search reports no bias: only relocated records
  // describe the main program then.
  EXPECT_EQ(info_of(s[1].ret, &base, "Unknown"), "Unknown|Unknown|Unknown");
  EXPECT_EQ(base, 0u);
}

TEST_F(MainProgram, NamesAreCutToTheirFields) {
  trace_writer::record r = fixture_record(s);
  r.routines[0].name = std::string(5000, 'r');
  r.files[0] = std::string(4096, 'f');
  install_trace(trace_writer::encode(r));
  uint64_t base = 0;
  EXPECT_EQ(info_of(s[0].ret, &base, nullptr),
            std::string(4095, 'r') + "|" + std::string(4095, 'f') + "|" + std::to_string(s[0].line));
  EXPECT_EQ(module_of(s[0].ret, nullptr, 4), "Unk");
  EXPECT_EQ(module_of(s[0].ret, nullptr, 0), std::string(255, 'x'));
}

TEST_F(MainProgram, MalformedSectionGivesUnknown) {
  std::vector<uint8_t> b = trace_writer::encode(fixture_record(s));
  b[0] = 0x0B;  // not a record tag
  install_trace(b);
  uint64_t base = 0;
  EXPECT_EQ(info_of(s[0].ret, &base, nullptr), "Unknown|Unknown|Unknown");
  install_trace({});
  EXPECT_EQ(info_of(s[0].ret, &base, nullptr), "Unknown|Unknown|Unknown");
}

TEST(PcInfo, AddressesOutsideEveryImage) {
  void *anon = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(anon, MAP_FAILED);
  const uint64_t pc = uint64_t(uintptr_t(anon)) + 16;
  uint64_t base = 3;
  EXPECT_EQ(module_of(pc, &base), "Unknown");
  EXPECT_EQ(info_of(pc, &base, "Unknown"), "Unknown|Unknown|Unknown");
  EXPECT_EQ(info_of(pc, &base, "no-such-image.so"), "Unknown|Unknown|Unknown");
  EXPECT_EQ(info_of(16, &base, nullptr), "Unknown|Unknown|Unknown");
  munmap(anon, 4096);
  EXPECT_EQ(tbk_get_pc_info_pie(nullptr, pc, &base, nullptr), 0);
}

uint64_t asm_return;
void capture_return() {
  asm_return = uint64_t(uintptr_t(__builtin_return_address(0)));
  __asm__ volatile("" ::: "memory");
}

TEST(PcInfo, SharedObjectWithLoaderRelocatedRecord) {
  void *lib = dlopen(TBK_FIXTURE_LIB, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto routine = reinterpret_cast<void (*)(void (*)())>(dlsym(lib, "tbk_asm_routine"));
  auto line = static_cast<const int *>(dlsym(lib, "tbk_asm_call_line"));
  ASSERT_TRUE(routine && line);
  routine(capture_return);
  Dl_info dl;
  ASSERT_NE(dladdr(reinterpret_cast<void *>(routine), &dl), 0);
  uint64_t base = 0;
  const std::string image = module_of(asm_return, &base);
  EXPECT_EQ(image, "libtbk_fixture.so");
  EXPECT_EQ(base, uint64_t(uintptr_t(dl.dli_fbase)));
  const std::string file = "tbk_asm_routine|tests/traceback/fixture_trace.S|";
  EXPECT_EQ(info_of(asm_return, &base, image.c_str()), file + std::to_string(*line));
  EXPECT_EQ(base, 0u);  // the record was relocated in memory: no bias
  EXPECT_EQ(info_of(asm_return + 1, &base, image.c_str()), file + std::to_string(*line + 1));
  EXPECT_EQ(info_of(asm_return, &base, "Unknown"), file + std::to_string(*line));
  dlclose(lib);
}

// Two loaded copies of one object under one file name in different
// folders: each PC is looked up in the copy whose mapping holds it.
TEST(PcInfo, SameFileNameInTwoFolders) {
  char tmpl[] = "/tmp/morvat-same-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string root = tmpl;
  std::vector<void *> libs;
  for (const char *dir : {"/a", "/b"}) {
    ASSERT_EQ(mkdir((root + dir).c_str(), 0700), 0);
    const std::string path = root + dir + "/libtbk_same.so";
    {
      std::ifstream in(TBK_FIXTURE_LIB, std::ios::binary);
      std::ofstream(path, std::ios::binary) << in.rdbuf();
    }
    libs.push_back(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
    ASSERT_NE(libs.back(), nullptr) << dlerror();
  }
  ASSERT_NE(libs[0], libs[1]);
  for (void *lib : libs) {
    auto routine = reinterpret_cast<void (*)(void (*)())>(dlsym(lib, "tbk_asm_routine"));
    auto line = static_cast<const int *>(dlsym(lib, "tbk_asm_call_line"));
    ASSERT_TRUE(routine && line);
    routine(capture_return);
    uint64_t base = 0;
    const std::string image = module_of(asm_return, &base);
    EXPECT_EQ(image, "libtbk_same.so");
    EXPECT_EQ(info_of(asm_return, &base, image.c_str()),
              "tbk_asm_routine|tests/traceback/fixture_trace.S|" + std::to_string(*line));
  }
  for (void *lib : libs) dlclose(lib);
  std::filesystem::remove_all(root);
}

TEST(PcInfo, DynamicSymbolWithoutTraceSection) {
  void *lib = dlopen(TBK_PLAIN_LIB, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto fn = reinterpret_cast<uint64_t (*)()>(dlsym(lib, "tbk_fixture_uncovered"));
  ASSERT_NE(fn, nullptr);
  const uint64_t pc = uint64_t(uintptr_t(fn)) + 1;
  uint64_t base = 0;
  const std::string image = module_of(pc, &base);
  EXPECT_EQ(image, "libtbk_plain.so");
  EXPECT_EQ(info_of(pc, &base, image.c_str()), "tbk_fixture_uncovered|Unknown|Unknown");
  dlclose(lib);
}

// Each line the program prints as "key=value".
std::string field(const std::string &out, const std::string &key) {
  size_t at = out.find(key + "=");
  if (at == std::string::npos) return "(missing)";
  at += key.size() + 1;
  return out.substr(at, out.find('\n', at) - at);
}

TEST(PcInfo, ProgramAtItsLinkAddress) {
  auto r = morvat_test::run_program({TBK_FIXTURE_NOPIE}, {});
  ASSERT_TRUE(r.exited && r.status == 0) << r.err;
  const std::string want = field(r.out, "want");
  EXPECT_EQ(field(r.out, "image"), "tbk_fixture_nopie base=0");
  EXPECT_EQ(field(r.out, "info"), "tbk_asm_routine|tests/traceback/fixture_trace.S|" + want);
  // Table form: the image cut to 17 characters, the source's base name.
  char row[256];
  std::snprintf(row, sizeof row, "%-17.17s  %16.16lX  %-17.17s  %10.10s  %s\n", "tbk_fixture_nopie",
                std::stoul(field(r.out, "pc"), nullptr, 16), "tbk_asm_routine", want.c_str(),
                "fixture_trace.S");
  EXPECT_NE(r.out.find(row), std::string::npos) << row << r.out;
  // Framed form: the full source path.
  EXPECT_NE(r.out.find("Routine name:  tbk_asm_routine\nSource file:   "
                       "tests/traceback/fixture_trace.S\nLine number:   " +
                       want + "\n"),
            std::string::npos)
      << r.out;
  // Measured size, then exactly that: the whole trace, no overflow notice.
  EXPECT_EQ(r.out.find("overflow"), std::string::npos);
  EXPECT_EQ(std::stoul(field(r.out, "need")), std::stoul(r.out.substr(r.out.find("used=") + 5)) + 59);
}

TEST(PcInfo, ProgramWithoutAnyUnwinder) {
  auto r = morvat_test::run_program({TBK_FIXTURE_NOUNWIND}, {});
  ASSERT_TRUE(r.exited && r.status == 0) << r.err;
  if (r.out == "unwinder present\n") GTEST_SKIP() << "this build's run time brings an unwinder";
  const std::string msg = "You must link with libunwind to use traceback functionality";
  EXPECT_EQ(r.out, "status=1 frames=0 error=" + msg + "\n" + "text=" + std::to_string(msg.size() + 1) + "[" +
                       msg + "]\n" + "need=" + std::to_string(msg.size() + 1 + 59) + "\n");
}

}  // namespace

namespace {

TEST(PcInfo, MorvatInfoSection) {
  auto r = morvat_test::run_program({MORVAT_INFO_TOOL, "--json"}, {});
  ASSERT_TRUE(r.exited && r.status == 0) << r.err;
  EXPECT_NE(r.out.find("\"traceback\": {"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"trace_section\": \"none\""), std::string::npos) << r.out;
}

}  // namespace
