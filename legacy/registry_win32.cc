// The registry on Windows: the system registry, read-only, through the
// registry API. The machine hive's "SOFTWARE\WOW6432Node\..." is the view that
// 32-bit programs have of "SOFTWARE\...": it is opened as that view
// (KEY_WOW64_32KEY), which is where a 64-bit Windows keeps it.
#include <windows.h>

#include <cstring>

#include "legacy/registry_platform.h"

namespace pos_ecr {
namespace reg {

namespace {

const char kSoftware[] = "SOFTWARE\\";
const char kWow64Software[] = "SOFTWARE\\WOW6432Node\\";

bool StartsWith(std::string const& text, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return text.size() >= n && ::_strnicmp(text.c_str(), prefix, n) == 0;
}

HKEY RootKey(Root root) {
  switch (root) {
    case kLocalMachine:
      return HKEY_LOCAL_MACHINE;
    case kClassesRoot:
      return HKEY_CLASSES_ROOT;
    case kCurrentUser:
      return HKEY_CURRENT_USER;
  }
  return nullptr;
}

class SystemRegistry : public Store {
 public:
  KeyHandle Open(Root root, std::string const& path) override {
    HKEY parent = RootKey(root);
    if (parent == nullptr) return nullptr;
    std::string sub = path;
    REGSAM access = KEY_READ;
    if (root == kLocalMachine && StartsWith(path, kWow64Software)) {
      sub = kSoftware + path.substr(std::strlen(kWow64Software));
      access |= KEY_WOW64_32KEY;
    }
    HKEY key = nullptr;
    if (::RegOpenKeyExA(parent, sub.c_str(), 0, access, &key) != ERROR_SUCCESS) return nullptr;
    return key;
  }

  QueryResult Query(KeyHandle key, std::string const& name, void* data, uint32_t* size) override {
    if (key == nullptr || size == nullptr) return kMissing;
    DWORD n = *size;
    const LONG rc = ::RegQueryValueExA(static_cast<HKEY>(key), name.c_str(), nullptr, nullptr,
                                       static_cast<BYTE*>(data), &n);
    if (rc == ERROR_SUCCESS) {
      *size = n;
      return kOk;
    }
    if (rc == ERROR_MORE_DATA) {
      *size = n;
      return kTooLong;
    }
    return kMissing;
  }

  void Close(KeyHandle key) override {
    if (key != nullptr) ::RegCloseKey(static_cast<HKEY>(key));
  }
};

}  // namespace

Store& SystemStore() {
  static SystemRegistry store;
  return store;
}

// "\" separates folders on Windows as "/" does: paths stay as written.
std::string LocalPath(std::string const& path) { return path; }

}  // namespace reg
}  // namespace pos_ecr
