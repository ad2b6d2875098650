// Heap memory through the C runtime, the same on every system.
#include "foundation/pl/mem.h"

#include <stdlib.h>

namespace pl {
namespace mem {

void* malloc(size_t n) { return ::malloc(n); }
void* calloc(size_t count, size_t size) { return ::calloc(count, size); }
void* realloc(void* p, size_t n) { return ::realloc(p, n); }
void free(void* p) { ::free(p); }

}  // namespace mem
}  // namespace pl
