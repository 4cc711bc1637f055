# The MATMUL benchmark beside its peers: gfortran's MATMUL (a small Fortran
# object built at -O2 that calls its own run-time library) and
# single-threaded OpenBLAS. Either peer is left out when it is not installed.
include(CheckLanguage)
check_language(Fortran)
find_library(MORVAT_BENCH_OPENBLAS openblas)
set(matmul_peer_sources)
if(CMAKE_Fortran_COMPILER)
  enable_language(Fortran)
  set(CMAKE_Fortran_FLAGS_RELEASE "-O2")
  list(APPEND matmul_peer_sources matmul_peer.f90)
endif()
morvat_add_bench(matmul_bench matmul_bench.cc matmul_peak.cc ${matmul_peer_sources})
target_include_directories(matmul_bench PRIVATE ${PROJECT_SOURCE_DIR}/include)
if(CMAKE_Fortran_COMPILER)
  target_compile_definitions(matmul_bench PRIVATE MORVAT_HAVE_GFORTRAN=1)
endif()
if(MORVAT_BENCH_OPENBLAS)
  target_compile_definitions(matmul_bench PRIVATE MORVAT_HAVE_OPENBLAS=1)
  target_link_libraries(matmul_bench PRIVATE ${MORVAT_BENCH_OPENBLAS})
endif()
if(MORVAT_BUILD_TESTS)
  # The smoke run keeps to the small sizes.
  set_tests_properties(matmul_bench_runs PROPERTIES ENVIRONMENT MORVAT_BENCH_SMOKE=1)
endif()
# The peak probe counts separate multiplies and adds: none may be fused.
set_source_files_properties(matmul_peak.cc PROPERTIES COMPILE_OPTIONS -ffp-contract=off)
