// morvat-tracegen on programs and a shared object built by the C compiler:
// after the tool, the library maps every return address of a real stack
// walk to the file and line that addr2line gives for the call (the address
// before the return address) in the original file, and to the routine that
// DWARF says holds it. And the files the tool refuses.
#include <elf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>
#include <random>

#include "elf_file.h"
#include "tool_util.h"

namespace tracegen_test {
namespace {

const std::string fixtures = TRACEGEN_FIXTURES;

using layout = tracegen::placement;

struct variant {
  const char *name;
  std::vector<std::string> flags;  // of the program
  bool pie;
  const char *library_opt = nullptr;  // the shared object's optimisation, if any
  // The program header table has no entry to spare: the property segment's
  // type is made unknown before the tool runs.
  bool no_spare_entry = false;
  layout program_layout = layout::spare_entry;
  bool strip_after = false;  // strip --strip-debug after the tool
  // No symbol table (so no telling padding from routines without line
  // tables, such as the start-up code).
  bool drop_symtab = false;
};

// (A shared object without a property segment grows its last segment.)
const variant variants[] = {
    {"O0-pie", {"-O0", "-fPIE", "-pie"}, true},
    {"O2-pie", {"-O2", "-fPIE", "-pie"}, true},
    {"O0-nopie", {"-O0", "-fno-pie", "-no-pie"}, false},
    {"O2-nopie", {"-O2", "-fno-pie", "-no-pie"}, false},
    {"O0-pie-lib", {"-O0", "-fPIE", "-pie", "-DWITH_LIB"}, true, "-O2", false, layout::spare_entry, true},
    {"O2-nopie-lib", {"-O2", "-fno-pie", "-no-pie", "-DWITH_LIB"}, false, "-O0"},
    // The older DWARF version, and compressed DWARF sections.
    {"O2-pie-dwarf4", {"-O2", "-fPIE", "-pie", "-gdwarf-4"}, true},
    {"O0-nopie-gz", {"-O0", "-fno-pie", "-no-pie", "-gz"}, false},
    {"O2-pie-nosymtab", {"-O2", "-fPIE", "-pie"}, true, nullptr, false, layout::spare_entry, false, true},
    {"O2-pie-grown", {"-O2", "-fPIE", "-pie"}, true, nullptr, true, layout::grown_segment},
    {"O0-nopie-grown", {"-O0", "-fno-pie", "-no-pie"}, false, nullptr, true, layout::grown_segment, true},
    // A large zero-initialised area and no spare entry: the table moves (and
    // the file does not grow by the area).
    {"O0-pie-bss", {"-O0", "-fPIE", "-pie", "-DBIG_BSS"}, true, nullptr, true, layout::moved_table},
};

// Makes the property segment's entry one of a type nobody reads.
void hide_property_segment(const std::string &file) {
  std::vector<uint8_t> b = read_file(file);
  const Elf64_Ehdr *h = reinterpret_cast<const Elf64_Ehdr *>(b.data());
  Elf64_Phdr *p = reinterpret_cast<Elf64_Phdr *>(b.data() + h->e_phoff);
  for (int i = 0; i < h->e_phnum; ++i)
    if (p[i].p_type == PT_GNU_PROPERTY) p[i].p_type = PT_HIOS;
  write_file(file, b);
}

struct built {
  std::string dir, program, library;
};

// Builds a variant: the program (and shared object), copies of both as
// built ("*.orig"), then runs the tool on each.
built build(const variant &v) {
  built b;
  b.dir = fresh_dir(v.name);
  b.program = b.dir + "/walk";
  std::vector<std::string> args = v.flags;
  args.insert(args.end(), {fixtures + "/walk_main.c", "-o", b.program});
  if (v.library_opt) {
    b.library = b.dir + "/libwalk.so";
    if (!compile({v.library_opt, "-fPIC", "-shared", fixtures + "/walk_lib.c", "-o", b.library})) return {};
    args.insert(args.end(), {"-L" + b.dir, "-lwalk", "-Wl,-rpath," + b.dir});
  }
  args.insert(args.end(), {"-L" TRACEGEN_LIBDIR, "-Wl,-rpath," TRACEGEN_LIBDIR, "-lmorvat",
                           "-Wl,--no-as-needed", "-lgcc_s"});
  if (!compile(args)) return {};
  for (const std::string &f : {b.program, b.library}) {
    if (f.empty()) continue;
    write_file(f + ".orig", read_file(f));
    morvat_test::child_result r;
    if (v.no_spare_entry) hide_property_segment(f);
    if (v.drop_symtab) {
      r = run({TRACEGEN_STRIP, "--strip-all", "--keep-section=.debug_*", f});
      EXPECT_TRUE(r.exited && r.status == 0) << r.err;
    }
    r = tool({f});
    EXPECT_TRUE(r.exited && r.status == 0) << r.err;
    // Quiet, but for the one layout that later tools cannot rewrite.
    EXPECT_EQ(r.err.find("note: the program header table moved") != std::string::npos,
              f == b.program && v.program_layout == layout::moved_table)
        << r.err;
    if (v.strip_after) {
      r = run({TRACEGEN_STRIP, "--strip-debug", f});
      EXPECT_TRUE(r.exited && r.status == 0) << r.err;
    }
  }
  return b;
}

size_t loads(const tracegen::elf_image &image) {
  size_t n = 0;
  for (const Elf64_Phdr &p : image.segments) n += p.p_type == PT_LOAD;
  return n;
}

struct frame {
  uint64_t pc, load;
  std::string routine, file, line;
};

// The program's output: load bases by image, then the frames.
struct walk_output {
  std::map<std::string, uint64_t> bases;
  std::vector<frame> frames;
};

walk_output run_walk(const std::string &program) {
  walk_output w;
  morvat_test::child_result r = run({program});
  EXPECT_TRUE(r.exited && r.status == 0) << r.err;
  for (const std::string &l : split(r.out, '\n')) {
    std::vector<std::string> f = split(l, '|');
    if (f.size() == 2) w.bases[f[0]] = std::stoull(f[1], nullptr, 16);
    if (f.size() == 5)
      w.frames.push_back({std::stoull(f[0], nullptr, 16), std::stoull(f[1], nullptr, 16), f[2], f[3], f[4]});
  }
  return w;
}

// Compares the frames of one image with addr2line on its original file;
// returns how many frames it compared.
size_t compare_image(const walk_output &w, const std::string &image, const std::string &file,
                     bool relocated) {
  auto base = w.bases.find(image);
  if (base == w.bases.end()) {
    ADD_FAILURE() << "no load base for " << image;
    return 0;
  }
  std::vector<const frame *> mine;
  std::vector<uint64_t> addrs;
  for (const frame &f : w.frames) {
    if (f.load != base->second) continue;
    mine.push_back(&f);
    addrs.push_back(f.pc - 1 - (relocated ? f.load : 0));
  }
  if (mine.empty()) return 0;
  std::vector<source_place> want = addr2line(file, addrs);
  EXPECT_EQ(want.size(), mine.size());
  for (size_t i = 0; i < mine.size() && i < want.size(); ++i) {
    SCOPED_TRACE(image + " frame at " + std::to_string(addrs[i]));
    if (want[i].file == "??") {  // no line table (the start-up code)
      EXPECT_EQ(mine[i]->file + mine[i]->line, "UnknownUnknown");
      continue;
    }
    EXPECT_EQ(mine[i]->file, want[i].file);
    EXPECT_EQ(mine[i]->line, want[i].line);
    EXPECT_EQ(mine[i]->routine, want[i].routine);
  }
  return mine.size();
}

TEST(Tracegen, WalkMatchesAddr2line) {
  for (const variant &v : variants) {
    SCOPED_TRACE(v.name);
    built b = build(v);
    if (b.dir.empty()) continue;
    walk_output w = run_walk(b.program);
    // walk, level3, level2 (the header's call), level1, main, the start.
    EXPECT_GE(compare_image(w, "program", b.program + ".orig", v.pie), 6u);
    if (v.library_opt) {  // lib_inner, lib_entry
      EXPECT_GE(compare_image(w, "library", b.library + ".orig", true), 2u);
    }
    // The layout the case is meant to reach.
    tracegen::elf_image before, after;
    std::string error;
    ASSERT_TRUE(tracegen::parse_elf(read_file(b.program + ".orig"), &before, &error));
    ASSERT_TRUE(tracegen::parse_elf(read_file(b.program), &after, &error));
    const size_t loads_before = loads(before), loads_after = loads(after);
    EXPECT_EQ(after.header.e_phoff != before.header.e_phoff, v.program_layout == layout::moved_table);
    EXPECT_EQ(loads_after == loads_before, v.program_layout == layout::grown_segment);
    EXPECT_LT(after.bytes.size(), before.bytes.size() + (1 << 20));
  }
}

// The header routine's call is in the header: its own routine at -O0, a
// file switch inside level2 at -O2.
TEST(Tracegen, HeaderRoutineKeepsTheHeaderFile) {
  for (const variant *v : {&variants[0], &variants[1]}) {
    SCOPED_TRACE(v->name);
    built b = build(*v);
    ASSERT_FALSE(b.dir.empty());
    walk_output w = run_walk(b.program);
    const std::string holder = v == &variants[0] ? "through_header" : "level2";
    size_t seen = 0;
    for (const frame &f : w.frames)
      if (f.routine == holder) {
        EXPECT_NE(f.file.find("walk_inline.h"), std::string::npos) << f.file;
        EXPECT_EQ(f.line, "5");
        ++seen;
      }
    EXPECT_EQ(seen, 1u);
  }
}

// A file that has .trace is refused, unless --replace; in place (through a
// link) and --output; files the tool cannot use; usage errors.
TEST(Tracegen, OutputReplaceAndRefusals) {
  built b = build(variants[0]);
  ASSERT_FALSE(b.dir.empty());
  const std::string again = b.dir + "/again";
  const std::vector<uint8_t> traced = read_file(b.program);

  morvat_test::child_result r = tool({b.program});
  EXPECT_TRUE(r.exited && r.status == 1);
  EXPECT_EQ(r.err, "morvat-tracegen: " + b.program +
                       ": already has a .trace section (--replace writes a new one)\n");
  EXPECT_EQ(read_file(b.program), traced);

  // In place through a symbolic link: the link stays, its file changes.
  const std::string link = b.dir + "/link", linked = b.dir + "/linked";
  ASSERT_EQ(symlink(linked.c_str(), link.c_str()), 0);
  write_file(linked, read_file(b.program + ".orig"));
  r = tool({link});
  EXPECT_TRUE(r.exited && r.status == 0) << r.err;
  struct stat lst;
  ASSERT_EQ(lstat(link.c_str(), &lst), 0);
  EXPECT_TRUE(S_ISLNK(lst.st_mode));
  EXPECT_EQ(read_file(linked), traced);

  // --output leaves the input alone; the new file keeps its mode.
  r = tool({"--replace", "--output", again, b.program});
  EXPECT_TRUE(r.exited && r.status == 0) << r.err;
  EXPECT_EQ(read_file(b.program), traced);
  struct stat st;
  ASSERT_EQ(stat(again.c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);

  // The replaced file: one .trace section, the old one renamed; the walk
  // still matches.
  {
    tracegen::elf_image image;
    std::string error;
    ASSERT_TRUE(tracegen::parse_elf(read_file(again), &image, &error)) << error;
    std::vector<size_t> t = tracegen::trace_sections(image);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0], image.sections.size() - 1);
    size_t renamed = 0;
    for (const std::string &n : image.names) renamed += n == ".replaced.trace";
    EXPECT_EQ(renamed, 1u);
  }
  walk_output w = run_walk(again);
  EXPECT_GE(compare_image(w, "program", b.program + ".orig", true), 6u);

  // Files the tool cannot use: status 1, the reason, the file untouched.
  const std::string text = b.dir + "/text", nodebug = b.dir + "/nodebug";
  write_file(text, {'h', 'e', 'l', 'l', 'o', '\n'});
  ASSERT_TRUE(compile({"-g0", "-O1", "-shared", "-fPIC", fixtures + "/walk_lib.c", "-o", nodebug}));
  struct refusal {
    std::vector<std::string> args;
    std::string file, why;
  } refusals[] = {
      {{b.dir + "/missing"}, b.dir + "/missing", "cannot read: No such file or directory"},
      {{b.dir}, b.dir, "cannot read: Invalid argument"},
      {{text}, text, "not an ELF file"},
      {{nodebug}, nodebug, "no DWARF"},
      {{b.program + ".orig", "--output", b.dir + "/none/x"},
       b.dir + "/none/x",
       "cannot create the output: No such file or directory"},
  };
  for (const refusal &c : refusals) {
    SCOPED_TRACE(c.why);
    r = tool(c.args);
    EXPECT_TRUE(r.exited && r.status == 1);
    // The reason, or for libdw's own words its start.
    const std::string want = "morvat-tracegen: " + c.file + ": " + c.why;
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.substr(0, want.size()), want);
    EXPECT_EQ(r.err.back(), '\n');
  }
  EXPECT_EQ(read_file(text), (std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', '\n'}));
  // Usage errors.
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"--output"}, {"-x", "f"}, {"a", "b"}}) {
    r = tool(args);
    EXPECT_TRUE(r.exited && r.status == 2);
    EXPECT_NE(r.err.find("usage: morvat-tracegen"), std::string::npos);
  }
  r = tool({"--help"});
  EXPECT_TRUE(r.exited && r.status == 0);
  EXPECT_EQ(r.out.rfind("usage: morvat-tracegen", 0), 0u);
}

// Damaged headers and tables: the documented reason, never a crash or a
// read outside the file.
TEST(Tracegen, MalformedFiles) {
  const std::string dir = fresh_dir("malformed");
  const std::string program = dir + "/p";
  ASSERT_TRUE(compile({"-O2", "-shared", "-fPIC", fixtures + "/walk_lib.c", "-o", program}));
  const std::vector<uint8_t> good = read_file(program);
  using bytes = std::vector<uint8_t>;
  auto header = [](bytes &b) { return reinterpret_cast<Elf64_Ehdr *>(b.data()); };
  auto section = [&](bytes &b, size_t i) {
    return reinterpret_cast<Elf64_Shdr *>(b.data() + header(b)->e_shoff) + i;
  };
  auto segment = [&](bytes &b, uint32_t type) -> Elf64_Phdr * {
    Elf64_Phdr *p = reinterpret_cast<Elf64_Phdr *>(b.data() + header(b)->e_phoff);
    for (int i = 0; i < header(b)->e_phnum; ++i)
      if (p[i].p_type == type) return &p[i];
    return nullptr;
  };
  // The dynamic table's entry with `tag`.
  auto dynamic = [&](bytes &b, int64_t tag) -> Elf64_Dyn * {
    Elf64_Phdr *d = segment(b, PT_DYNAMIC);
    Elf64_Dyn *e = reinterpret_cast<Elf64_Dyn *>(b.data() + d->p_offset);
    for (; e->d_tag != DT_NULL; ++e)
      if (e->d_tag == tag) return e;
    return nullptr;
  };
  // The section named `name`.
  auto named = [&](bytes &b, const char *name) -> Elf64_Shdr * {
    const Elf64_Shdr *names = section(b, header(b)->e_shstrndx);
    for (size_t i = 0; i < header(b)->e_shnum; ++i)
      if (std::strcmp(reinterpret_cast<const char *>(b.data() + names->sh_offset + section(b, i)->sh_name),
                      name) == 0)
        return section(b, i);
    return nullptr;
  };
  auto every_load = [&](bytes &b, const std::function<void(Elf64_Phdr &)> &f) {
    Elf64_Phdr *p = reinterpret_cast<Elf64_Phdr *>(b.data() + header(b)->e_phoff);
    for (int i = 0; i < header(b)->e_phnum; ++i)
      if (p[i].p_type == PT_LOAD) f(p[i]);
  };
  // Loaded segments aligned to 1 GiB, and a spare entry (the stack's) for
  // a new segment.
  auto huge_alignment = [&](bytes &b) {
    every_load(b, [](Elf64_Phdr &p) { p.p_align = 1u << 30; });
    segment(b, PT_GNU_STACK)->p_type = PT_NULL;
  };
  struct damage {
    int line;
    std::function<void(bytes &)> apply;
    const char *why;  // of parse_elf, or of add_trace_section when parsing passes
  } cases[] = {
      {__LINE__, [](bytes &b) { b.resize(63); }, "not an ELF file"},
      {__LINE__, [](bytes &b) { b[1] = 'X'; }, "not an ELF file"},
      {__LINE__, [](bytes &b) { b[EI_CLASS] = ELFCLASS32; }, "not an x86-64 ELF64 file"},
      {__LINE__, [](bytes &b) { b[EI_DATA] = ELFDATA2MSB; }, "not an x86-64 ELF64 file"},
      {__LINE__, [&](bytes &b) { header(b)->e_machine = EM_AARCH64; }, "not an x86-64 ELF64 file"},
      {__LINE__, [&](bytes &b) { header(b)->e_type = ET_REL; }, "not an executable or shared object"},
      {__LINE__, [&](bytes &b) { header(b)->e_phoff = ~0ull - 8; }, "malformed program header table"},
      {__LINE__, [&](bytes &b) { header(b)->e_phnum = 0; }, "malformed program header table"},
      {__LINE__, [&](bytes &b) { header(b)->e_phnum = 0xFFFF; }, "malformed program header table"},
      {__LINE__, [&](bytes &b) { header(b)->e_phentsize = 32; }, "malformed program header table"},
      {__LINE__, [&](bytes &b) { header(b)->e_shoff = b.size() - 8; },
       "malformed or missing section header table"},
      {__LINE__, [&](bytes &b) { header(b)->e_shnum = 0; }, "malformed or missing section header table"},
      {__LINE__, [&](bytes &b) { header(b)->e_shentsize = 40; }, "malformed or missing section header table"},
      {__LINE__, [&](bytes &b) { header(b)->e_shstrndx = 0; }, "no section name table"},
      {__LINE__, [&](bytes &b) { header(b)->e_shstrndx = header(b)->e_shnum; }, "no section name table"},
      {__LINE__, [&](bytes &b) { segment(b, PT_LOAD)->p_filesz = ~0ull >> 1; }, "malformed loaded segment"},
      {__LINE__, [&](bytes &b) { segment(b, PT_LOAD)->p_vaddr = ~0ull - 4; }, "malformed loaded segment"},
      {__LINE__,
       [&](bytes &b) {
         while (Elf64_Phdr *p = segment(b, PT_LOAD)) p->p_type = PT_NOTE;
       },
       "no loaded segment"},
      {__LINE__, [&](bytes &b) { section(b, header(b)->e_shstrndx)->sh_offset = b.size(); },
       "malformed section name table"},
      {__LINE__, [&](bytes &b) { section(b, header(b)->e_shstrndx)->sh_size = 0; },
       "malformed section name table"},
      {__LINE__, [&](bytes &b) { section(b, 1)->sh_name = 0xFFFFFFF0; },
       "section name outside the name table"},
      {__LINE__,
       [&](bytes &b) {
         Elf64_Shdr *s = section(b, header(b)->e_shstrndx);
         b[s->sh_offset + s->sh_size - 1] = 'x';
       },
       "section name not terminated"},
      {__LINE__, [&](bytes &b) { section(b, 2)->sh_size = b.size(); }, "section outside the file"},
      {__LINE__, [&](bytes &b) { dynamic(b, DT_RELA)->d_tag = DT_DEBUG; },
       "position-independent file without a relocation table (DT_RELA)"},
      {__LINE__, [&](bytes &b) { dynamic(b, DT_RELAENT)->d_un.d_val = 16; },
       "unexpected relocation entry size"},
      {__LINE__, [&](bytes &b) { dynamic(b, DT_RELA)->d_un.d_ptr = ~0ull - 16; },
       "relocation table outside the loaded segments"},
      {__LINE__, [&](bytes &b) { segment(b, PT_DYNAMIC)->p_offset = b.size(); },
       "position-independent file without a dynamic section"},
      {__LINE__, [&](bytes &b) { named(b, ".bss")->sh_size += 1 << 20; },
       "zero-initialised section larger than its segment"},
      {__LINE__, [&](bytes &b) { named(b, ".bss")->sh_size = ~0ull - 64; },
       "zero-initialised section larger than its segment"},
      // Loaded segments that leave no address for a new one (in a program:
      // no relocations to move).
      {__LINE__,
       [&](bytes &b) {
         header(b)->e_type = ET_EXEC;
         every_load(b, [](Elf64_Phdr &p) { p.p_vaddr = p.p_filesz = p.p_memsz = 0; });
       },
       "no address for a new segment after the loaded ones"},
      {__LINE__,
       [&](bytes &b) {
         header(b)->e_type = ET_EXEC;
         every_load(b, [](Elf64_Phdr &p) {
           p.p_vaddr = ~0ull - 0xff;  // ends at the top of the address space
           p.p_filesz = p.p_memsz = 0xff;
         });
       },
       "no address for a new segment after the loaded ones"},
      // A new segment padded to the alignment: a file of gigabytes.
      {__LINE__, huge_alignment, "the output would be far larger than the input (segment alignment)"},
  };
  for (const damage &c : cases) {
    SCOPED_TRACE(c.line);
    bytes b = good;
    c.apply(b);
    tracegen::elf_image image;
    std::string error;
    if (tracegen::parse_elf(b, &image, &error)) {
      bytes out;
      tracegen::placement where;
      EXPECT_FALSE(tracegen::add_trace_section(image, bytes(64, 0), {26, 40}, &out, &where, &error));
    }
    EXPECT_EQ(error, c.why);
  }
  // The tool in place on such files: status 1, the file as it was.
  for (auto apply : std::vector<std::function<void(bytes &)>>{
           [&](bytes &b) { named(b, ".bss")->sh_size += 1 << 20; }, huge_alignment}) {
    bytes b = good;
    apply(b);
    const std::string damaged = dir + "/layout";
    write_file(damaged, b);
    morvat_test::child_result r = tool({damaged});
    EXPECT_TRUE(r.exited && r.status == 1) << r.err;
    EXPECT_EQ(read_file(damaged), b);
  }
  // Every cut of the file: the section headers at its end go first.
  for (size_t cut = 0; cut < good.size(); cut += 1 + cut / 8) {
    tracegen::elf_image image;
    std::string error;
    EXPECT_FALSE(tracegen::parse_elf(bytes(good.begin(), good.begin() + long(cut)), &image, &error)) << cut;
  }
  // Damaged DWARF: libdw's reason or a section, never a crash. (The tool
  // reads DWARF only through libdw, which checks its own bounds.)
  tracegen::elf_image image;
  std::string error;
  ASSERT_TRUE(tracegen::parse_elf(good, &image, &error));
  std::mt19937 rng(7);
  for (size_t i = 0; i < image.sections.size(); ++i) {
    if (image.names[i].rfind(".debug_", 0) != 0) continue;
    for (int round = 0; round < 3; ++round) {
      bytes b = good;
      const Elf64_Shdr &s = image.sections[i];
      for (uint64_t k = 0; k < s.sh_size; ++k)
        if (rng() % 4 == 0 || round == 2) b[s.sh_offset + k] = uint8_t(round == 2 ? 0xFF : rng());
      const std::string damaged = dir + "/damaged";
      write_file(damaged, b);
      morvat_test::child_result r = tool({damaged});
      SCOPED_TRACE(image.names[i] + " " + std::to_string(round) + r.err);
      EXPECT_TRUE(r.exited && (r.status == 0 || r.status == 1));
      if (r.status == 1) {
        EXPECT_EQ(r.err.rfind("morvat-tracegen: " + damaged + ": ", 0), 0u);
      }
    }
  }
}

}  // namespace
}  // namespace tracegen_test
