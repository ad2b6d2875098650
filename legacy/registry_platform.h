// The registry as the platform keeps it: open a key, read its string values,
// close it. The legacy lookup reaches the platform only through this header.
#ifndef TILLGATE_LEGACY_REGISTRY_PLATFORM_H
#define TILLGATE_LEGACY_REGISTRY_PLATFORM_H

#include <cstdint>
#include <string>

namespace pos_ecr {
namespace reg {

// The places a key path is looked up in.
enum Root { kLocalMachine, kClassesRoot, kCurrentUser };

enum QueryResult {
  kOk,       // the data was copied
  kMissing,  // the key has no value of that name
  kTooLong,  // the data does not fit; nothing was copied
};

// An open key, null for none. Only the store that opened it reads and closes it.
typedef void* KeyHandle;

// A registry read-only. Not locked: one thread at a time.
class Store {
 public:
  virtual ~Store() = default;

  // Opens root\path for reading; null when there is no such key.
  virtual KeyHandle Open(Root root, std::string const& path) = 0;
  // The data of the value called name. On entry *size is the capacity of data
  // in bytes; on kOk and kTooLong it is set to the size of the value's data. A
  // string value's data is its text followed by one NUL.
  virtual QueryResult Query(KeyHandle key, std::string const& name, void* data, uint32_t* size) = 0;
  // Releases a key that Open returned; null is ignored.
  virtual void Close(KeyHandle key) = 0;
};

// The platform's registry, built on first use and kept for the process.
Store& SystemStore();

// A file path as the registry and the legacy files write it, with "\" between
// folders, made a path of this platform.
std::string LocalPath(std::string const& path);

}  // namespace reg
}  // namespace pos_ecr

#endif  // TILLGATE_LEGACY_REGISTRY_PLATFORM_H
