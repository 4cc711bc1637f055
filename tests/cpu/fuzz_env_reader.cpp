// Fuzzing the environment reader: the input is a variable name (up to the
// first newline) and the environment file's bytes. What it reads must be
// a prefix of the value of the first entry with that name, and terminated
// inside the buffer.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/processor.h"
#include "cpu/cpu_feature_disp.h"

morvat::processor_sim *morvat::g_processor_sim = nullptr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const uint8_t *nl = static_cast<const uint8_t *>(std::memchr(data, '\n', size));
  if (nl == nullptr || nl == data || nl - data > 64) return 0;
  const std::string name(reinterpret_cast<const char *>(data), size_t(nl - data));
  if (name.find('=') != std::string::npos || name.find('\0') != std::string::npos) return 0;
  const std::string file(reinterpret_cast<const char *>(nl + 1), size - size_t(nl - data) - 1);

  int fd = memfd_create("environ", 0);
  if (fd < 0) return 0;
  if (write(fd, file.data(), file.size()) != ssize_t(file.size())) {
    close(fd);
    return 0;
  }
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  morvat::processor_sim sim{};
  sim.environ_path = path;
  morvat::g_processor_sim = &sim;
  const size_t out_size = 1 + file.size() % 700;
  std::string out(out_size + 1, '#');
  __libkvr_libc_getenv_from_proc(name.c_str(), out.data(), out_size);
  morvat::g_processor_sim = nullptr;
  close(fd);

  if (out[out_size] != '#' || std::memchr(out.data(), 0, out_size) == nullptr) std::abort();
  const std::string got(out.c_str());
  std::string want;
  for (size_t at = 0; at < file.size();) {
    size_t end = file.find('\0', at);
    if (end == std::string::npos) end = file.size();
    if (file.compare(at, name.size() + 1, name + "=") == 0 && end - at > name.size()) {
      want = file.substr(at + name.size() + 1, end - at - name.size() - 1);
      break;
    }
    at = end + 1;
  }
  if (want.compare(0, got.size(), got) != 0) std::abort();
  return 0;
}
