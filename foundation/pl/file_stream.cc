// Stream files through the C runtime, the same on every system: the handle
// of the platform layer's file calls is a FILE*.
#include <stdio.h>

#include "foundation/pl/file.h"

namespace pl {
namespace file {

namespace {

FILE* Stream(unsigned long* f) { return reinterpret_cast<FILE*>(f); }

}  // namespace

int close(unsigned long* f) {
  if (!f) return EOF;
  ::fflush(Stream(f));
  return ::fclose(Stream(f));
}

int closefile(unsigned long* f) { return close(f); }

size_t read(void* dst, size_t size, size_t count, unsigned long* f) {
  return f ? ::fread(dst, size, count, Stream(f)) : 0;
}

size_t write(const void* src, size_t size, size_t count, unsigned long* f) {
  return f ? ::fwrite(src, size, count, Stream(f)) : 0;
}

void flush(unsigned long* f) {
  if (f) ::fflush(Stream(f));
}

int seek(unsigned long* f, int32_t offset, int whence) {
  return f ? ::fseek(Stream(f), offset, whence) : -1;
}

int tell(unsigned long* f) { return f ? static_cast<int>(::ftell(Stream(f))) : -1; }

int error(unsigned long* f) { return f ? ::ferror(Stream(f)) : -1; }

char* gets(char* buf, int n, unsigned long* f) { return f ? ::fgets(buf, n, Stream(f)) : nullptr; }

}  // namespace file
}  // namespace pl
