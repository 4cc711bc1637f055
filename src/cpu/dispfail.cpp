// Called by a program's own dispatch when it finds no variant it can run:
// nothing sensible can follow, so the process ends at once, silently.

#include <cstdlib>

#include "morvat.h"

extern "C" MORVAT_API void __qalto_cpu_dispatch_fail() { std::abort(); }
