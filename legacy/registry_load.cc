// The registry lookup that runs once when the library is loaded; its fields
// are never read. It sits in an object of its own that only the library takes
// in, so programs linking the legacy code do not run it.
#include "legacy/registry.h"

// The file store trims with the set defined here; including it first gets it
// initialised before the lookup below.
#include "foundation/ex/string.h"

namespace {

pos_ecr::Registry registry;

}  // namespace
