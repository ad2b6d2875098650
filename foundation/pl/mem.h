// Plain forwarding to the C runtime's allocator.
#ifndef TILLGATE_FOUNDATION_PL_MEM_H
#define TILLGATE_FOUNDATION_PL_MEM_H

#include <cstddef>

namespace pl {
namespace mem {

void* malloc(size_t n);
void* calloc(size_t count, size_t size);
void* realloc(void* p, size_t n);
void free(void* p);

}  // namespace mem
}  // namespace pl

#endif  // TILLGATE_FOUNDATION_PL_MEM_H
