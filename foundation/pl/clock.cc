/*
 * Measures milliseconds passed since a GetTickCount reading.
 */
#include "foundation/pl/clock.h"

namespace pl {

unsigned long long GetTickElapsed(unsigned long long start_ms) { return GetTickCount() - start_ms; }

}  // namespace pl
