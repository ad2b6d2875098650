// The operating system's local time, as its clock and time-zone rules give it
// (not the offset of "timezone.cfg"). The legacy adapter names its log after it.
#ifndef TILLGATE_LEGACY_LOCAL_TIME_H
#define TILLGATE_LEGACY_LOCAL_TIME_H

#include "foundation/pl/datetime.h"

namespace pos_ecr {
namespace clock {

// The current local date and time; false (out zeroed) when the system cannot
// give it.
bool LocalNow(pl::time::DateTime* out);

}  // namespace clock
}  // namespace pos_ecr

#endif  // TILLGATE_LEGACY_LOCAL_TIME_H
