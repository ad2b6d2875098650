// The platform layer: include this one.
#ifndef TILLGATE_FOUNDATION_PL_PL_H
#define TILLGATE_FOUNDATION_PL_PL_H

#include "foundation/pl/clock.h"
#include "foundation/pl/datetime.h"
#include "foundation/pl/dir.h"
#include "foundation/pl/file.h"
#include "foundation/pl/mem.h"
#include "foundation/pl/sync.h"
#include "foundation/pl/system.h"
#include "foundation/pl/thread.h"
#include "foundation/pl/update.h"

#endif  // TILLGATE_FOUNDATION_PL_PL_H
