// Loads arbitrary bytes as a message catalogue and looks texts up in it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/locale/gettext.h"

namespace {

// Plain buffers, so they outlive the clean-up at exit.
char dir[] = "/tmp/tg_mo_fuzz_XXXXXX";
char file[sizeof dir + 16];

void RemoveFiles() {
  std::remove(file);
  std::remove(dir);
}

bool MakeDir() {
  if (mkdtemp(dir) == nullptr) return false;
  std::snprintf(file, sizeof file, "%s/input.mo", dir);
  std::atexit(RemoveFiles);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = MakeDir();
  if (!ready) std::abort();

  FILE* f = std::fopen(file, "wb");
  if (f == nullptr) return 0;
  if (size != 0 && std::fwrite(data, 1, size, f) != size) {
    std::fclose(f);
    return 0;
  }
  std::fclose(f);

  pos_locale::ctextdomain catalogue("input", dir);
  catalogue.gettext("");
  // The NUL-separated pieces of the input are likely source texts.
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  for (int pieces = 0; pieces < 16 && start < bytes.size(); ++pieces) {
    size_t end = bytes.find('\0', start);
    if (end == std::string::npos) end = bytes.size();
    const std::string msgid = bytes.substr(start, end - start);
    catalogue.gettext(msgid.c_str());
    start = end + 1;
  }
  return 0;
}
