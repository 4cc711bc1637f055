// The two fatal reports of the start-up checks.

#include <cstdlib>
#include <cstring>

#include "cpu/proc_init.h"
#include "msg/kvr_msg.h"

extern "C" {

// "This program was not built to run on the processor in your system",
// naming the processors it was built for.
void __bad_processor_detected(int msg) {
  char allowed[512];
  std::strncpy(allowed, kvr_ptr_msg(msg), sizeof allowed - 1);
  allowed[sizeof allowed - 1] = '\0';
  __libkvr_print(1, 0, 0);
  __libkvr_print(1, 23, 0);
  __libkvr_print(1, 24, 1, allowed);
  __libkvr_print(1, 0, 0);
  std::exit(1);
}

// "This program was not built to run in your system", naming what the
// processor and the operating system must both support.
void __bad_processor_or_os(int msg) {
  __libkvr_print(1, 0, 0);
  __libkvr_print(1, 49, 0);
  __libkvr_print(1, msg, 0);
  __libkvr_print(1, 0, 0);
  std::exit(1);
}

}  // extern "C"
