// The registry on POSIX systems: a text file stands in for it. Each key is a
// "[place\key path]" heading (place HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT or
// HKEY_CURRENT_USER) followed by its "Name=value" lines; headings and names
// compare without regard to case, as in the registry. The file is
// TILLGATE_REGISTRY when that is set and not empty, else
// /etc/tillgate/registry.ini; no file means no key. Every open reads the file
// again.
#include "legacy/registry_platform.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/ex/parserini.h"
#include "foundation/ex/string.h"

namespace pos_ecr {
namespace reg {

namespace {

const char kFileVariable[] = "TILLGATE_REGISTRY";
const char kDefaultFile[] = "/etc/tillgate/registry.ini";

const char* RootName(Root root) {
  switch (root) {
    case kLocalMachine:
      return "HKEY_LOCAL_MACHINE";
    case kClassesRoot:
      return "HKEY_CLASSES_ROOT";
    case kCurrentUser:
      return "HKEY_CURRENT_USER";
  }
  return "";
}

// The values of one open key, as the file held them when it was opened.
struct FileKey {
  std::vector<ex::ParserINI::Data> values;
};

class FileStore : public Store {
 public:
  KeyHandle Open(Root root, std::string const& path) override {
    const char* env = std::getenv(kFileVariable);
    ex::ParserINI file(env != nullptr && env[0] != '\0' ? env : kDefaultFile);
    std::string const wanted = ex::string::Upper(std::string(RootName(root)) + "\\" + path);
    std::vector<std::string> headings;
    file.GetSections(&headings);
    for (std::string const& heading : headings) {
      if (ex::string::Upper(heading) != wanted) continue;
      FileKey* key = new FileKey;
      file.GetSection(heading, &key->values);
      return key;
    }
    return nullptr;
  }

  QueryResult Query(KeyHandle handle, std::string const& name, void* data,
                    uint32_t* size) override {
    FileKey const* key = static_cast<FileKey const*>(handle);
    if (key == nullptr || size == nullptr) return kMissing;
    std::string const wanted = ex::string::Upper(name);
    for (ex::ParserINI::Data const& value : key->values) {
      if (ex::string::Upper(value.key) != wanted) continue;
      // A string value: the text and its NUL.
      uint64_t const needed = static_cast<uint64_t>(value.value.size()) + 1;
      if (needed > *size || data == nullptr) {
        *size = needed > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(needed);
        return kTooLong;
      }
      std::memcpy(data, value.value.c_str(), static_cast<size_t>(needed));
      *size = static_cast<uint32_t>(needed);
      return kOk;
    }
    return kMissing;
  }

  void Close(KeyHandle handle) override { delete static_cast<FileKey*>(handle); }
};

}  // namespace

Store& SystemStore() {
  static FileStore store;
  return store;
}

// Folders are separated by "\" where the registry and the legacy files come
// from; here "\" is no separator, so it becomes "/".
std::string LocalPath(std::string const& path) { return ex::string::Replace(path, '\\', '/'); }

}  // namespace reg
}  // namespace pos_ecr
