// The registry on Windows. The system registry is not read here yet: no key
// opens, so the lookup finds none, as on a machine without the legacy
// installation.
#include "legacy/registry_platform.h"

namespace pos_ecr {
namespace reg {

namespace {

class NoStore : public Store {
 public:
  KeyHandle Open(Root, std::string const&) override { return nullptr; }
  QueryResult Query(KeyHandle, std::string const&, void*, uint32_t*) override { return kMissing; }
  void Close(KeyHandle) override {}
};

}  // namespace

Store& SystemStore() {
  static NoStore store;
  return store;
}

// "\" separates folders on Windows as "/" does: paths stay as written.
std::string LocalPath(std::string const& path) { return path; }

}  // namespace reg
}  // namespace pos_ecr
