#!/usr/bin/env bash
# Long fuzzing runs of the parsers that read what this library did not
# write (CI runs two of them for two seconds each; this is for the hours in
# between). Each target is built with clang's libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer, then run for the given time from its seed
# corpus; what it finds is written under build/fuzz/findings/.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#
# SECONDS per target (default 60). Targets (default all):
#   reader     the .trace record walk
#   elf        the traceback's ELF header and section table reader
#   catalogue  the message catalogue check, catopen on what it accepts, and
#              the conversion check of catalogue texts
#   environ    the detector's environment reader
#   tracegen   morvat-tracegen's whole pipeline on mutated ELF files (libdw)
#
# Exit status: 0 when no target found anything, 1 otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(reader elf catalogue environ tracegen)

cxx=${CLANGXX:-$(command -v clang++ || command -v clang++-14 || true)}
if [ -z "$cxx" ]; then
  echo "fuzz.sh: clang++ is needed (scripts/install-deps.sh installs it)" >&2
  exit 2
fi

out=build/fuzz
mkdir -p "$out/findings"
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
       -Isrc -Iinclude)
tracegen_dir=tools/morvat-tracegen

build() {  # target
  local exe=$out/fuzz_$1
  case $1 in
    reader)
      "$cxx" "${flags[@]}" tests/traceback/fuzz_reader.cpp src/traceback/trace_reader.cpp -o "$exe" ;;
    elf)
      "$cxx" "${flags[@]}" tests/traceback/fuzz_elf.cpp src/traceback/tbk_section.cpp -o "$exe" ;;
    catalogue)
      "$cxx" "${flags[@]}" tests/msg/fuzz_catalogue.cpp src/msg/kvr_msg.cpp -o "$exe" ;;
    environ)
      "$cxx" "${flags[@]}" tests/cpu/fuzz_env_reader.cpp src/cpu/libkvr_libc_impl.cpp -o "$exe" ;;
    tracegen)
      "$cxx" "${flags[@]}" -I"$tracegen_dir" tests/tracegen/fuzz_tracegen.cpp \
        "$tracegen_dir"/elf_file.cpp "$tracegen_dir"/dwarf_units.cpp "$tracegen_dir"/lines.cpp \
        src/traceback/trace_writer.cpp src/traceback/trace_reader.cpp src/traceback/tbk_section.cpp \
        -ldw -o "$exe" ;;
    *)
      echo "fuzz.sh: unknown target $1" >&2
      return 2 ;;
  esac
}

seeds() {  # target
  case $1 in
    reader|elf) echo tests/traceback/fuzz_seeds/$1 ;;
    *) echo tests/data/fuzz/$1 ;;
  esac
}

status=0
for t in "${targets[@]}"; do
  echo "=== $t: building"
  build "$t"
  corpus=$out/corpus/$t
  mkdir -p "$corpus"
  echo "=== $t: $seconds s"
  # The working corpus grows from run to run; the seeds stay as they are.
  if ! "$out/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -max_len=65536 \
       -print_final_stats=1 -artifact_prefix="$out/findings/$t-" "$corpus" "$(seeds "$t")"; then
    echo "=== $t: found something, see $out/findings/" >&2
    status=1
  fi
done
exit $status
