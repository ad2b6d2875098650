// Plain forwarding to the C runtime's allocator.
#pragma once

#include <cstddef>

namespace pl {
namespace mem {

void* malloc(size_t n);
void* calloc(size_t count, size_t size);
void* realloc(void* p, size_t n);
void free(void* p);

}  // namespace mem
}  // namespace pl
