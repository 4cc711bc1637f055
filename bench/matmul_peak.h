// The measured limit of separate multiplies and adds on this core (GFLOP/s).
#pragma once
double nofma_peak_gflops();
