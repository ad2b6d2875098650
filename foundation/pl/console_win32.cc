#include "foundation/pl/console.h"

#include <stdio.h>

namespace pl {
namespace console {

// The C runtime's purge: what it has buffered of standard input is dropped.
// Keys waiting in a console's own input buffer stay.
void PurgeInput() { ::fflush(stdin); }

}  // namespace console
}  // namespace pl
