/* Which message catalogue does the library open? A start-up check that
 * always fails looks its messages up, prints its report and exits; an exit
 * handler then prints the path of the catalogue file that the C library
 * mapped, or "none". */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The failing variant of a start-up check, called directly. */
extern void failing_check(int flags) __asm__("__qalto_new_proc_init_B.A");

static void name_catalogue(void) {
  const char *found = "none";
  char line[4096];
  FILE *maps = fopen("/proc/self/maps", "r");
  while (maps && fgets(line, sizeof line, maps)) {
    char *path = strchr(line, '/');
    if (path && strstr(path, "kvr_msg.cat")) {
      path[strcspn(path, "\n")] = 0;
      found = path;
      break;
    }
  }
  printf("catalogue: %s\n", found);
  fflush(stdout);
  if (maps) fclose(maps);
}

int main(void) {
  atexit(name_catalogue);
  failing_check(0);
  puts("the failing check returned");
  return 0;
}
