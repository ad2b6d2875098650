// The registry on POSIX systems: a text file stands in for it. Each key is a
// "[place\key path]" heading (place HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT or
// HKEY_CURRENT_USER) followed by its "Name=value" lines, if any; headings and
// names compare without regard to case, as in the registry. The file is
// TILLGATE_REGISTRY when that is set and not empty, else
// /etc/tillgate/registry.ini; no file means no key. Every open reads the file
// again.
#include "legacy/registry_platform.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ex/file.h"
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

// One "Name=value" line of a key.
struct Value {
  std::string name;
  std::string text;
};

// The values of one open key, as the file held them when it was opened.
struct FileKey {
  std::vector<Value> values;
};

// The key whose heading, upper-cased, is wanted, with its values in file order
// (a heading that occurs twice gives the values of both places); null when no
// heading names it. A heading without values is a key all the same. Lines are
// read as the INI files of the engine are: blanks in front dropped, ";" or "#"
// first is a comment, blanks around names and values dropped.
FileKey* ReadKey(std::string const& path, std::string const& wanted) {
  std::string const text = ex::File(path).Str();
  std::string const& blanks = ex::string::trim::WHITESPACE;
  std::unique_ptr<FileKey> key;
  bool inside = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find_first_of("\r\n", pos);
    if (eol == std::string::npos) eol = text.size();
    std::string const line = ex::string::trim::Left(text.substr(pos, eol - pos), blanks);
    pos = eol + 1;
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      size_t const close = line.find(']');
      if (close == std::string::npos) continue;
      std::string const heading = ex::string::trim::BothSide(line.substr(1, close - 1), blanks);
      inside = ex::string::Upper(heading) == wanted;
      if (inside && !key) key.reset(new FileKey);
      continue;
    }
    size_t const eq = line.find('=');
    if (!inside || eq == std::string::npos) continue;
    key->values.push_back(Value{ex::string::trim::BothSide(line.substr(0, eq), blanks),
                                ex::string::trim::BothSide(line.substr(eq + 1), blanks)});
  }
  return key.release();
}

class FileStore : public Store {
 public:
  KeyHandle Open(Root root, std::string const& path) override {
    const char* env = std::getenv(kFileVariable);
    return ReadKey(env != nullptr && env[0] != '\0' ? env : kDefaultFile,
                   ex::string::Upper(std::string(RootName(root)) + "\\" + path));
  }

  QueryResult Query(KeyHandle handle, std::string const& name, void* data,
                    uint32_t* size) override {
    FileKey const* key = static_cast<FileKey const*>(handle);
    if (key == nullptr || size == nullptr) return kMissing;
    std::string const wanted = ex::string::Upper(name);
    for (Value const& value : key->values) {
      if (ex::string::Upper(value.name) != wanted) continue;
      // A string value: the text and its NUL.
      uint64_t const needed = static_cast<uint64_t>(value.text.size()) + 1;
      if (needed > *size || data == nullptr) {
        *size = needed > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(needed);
        return kTooLong;
      }
      std::memcpy(data, value.text.c_str(), static_cast<size_t>(needed));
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
