/* A C program linked against the shared object, as compiled programs are.
 * Built both as a position-dependent executable, where the indicator pairs
 * are copied into the program's own data, and as a PIE: in both the program
 * must see what the library's detector stores. */
#include <stdio.h>

#include "morvat.h"

int main(void) {
  if (__qalto_cpu_feature_indicator_x[0] != 0) {
    puts("indicator set before detection");
    return 1;
  }
  if (__qalto_cpu_features_init_x() != 0) {
    puts("detector failed");
    return 1;
  }
  if ((__qalto_cpu_feature_indicator_x[0] & 1) == 0) {
    puts("the program does not see the pair the library stored");
    return 1;
  }
  if (((unsigned long)__qalto_cpu_feature_indicator_x & 15) != 0 ||
      ((unsigned long)__qalto_cpu_feature_indicator & 15) != 0) {
    puts("indicator pairs not aligned to 16");
    return 1;
  }
  __qalto_cpu_features_init();
  if ((__qalto_cpu_feature_indicator[0] & 1) == 0) {
    puts("mode 1 stored nothing the program sees");
    return 1;
  }
  puts("ok");
  return 0;
}
