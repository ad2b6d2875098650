#include "legacy/registry.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace pos_ecr {

reg::KeyHandle HKLMSAA = nullptr;

namespace {

const struct {
  reg::Root root;
  const char* path;
} kPlaces[] = {
    {reg::kLocalMachine, "SOFTWARE\\Tovrin\\Pelkor Auth Library"},
    {reg::kLocalMachine, "SOFTWARE\\WOW6432Node\\Tovrin\\Pelkor Auth Library"},
    {reg::kClassesRoot,
     "VirtualStore\\MACHINE\\SOFTWARE\\WOW6432Node\\Tovrin\\Pelkor Auth Library"},
    {reg::kCurrentUser,
     "SOFTWARE\\Classes\\VirtualStore\\MACHINE\\SOFTWARE\\WOW6432Node\\Tovrin\\Pelkor Auth "
     "Library"},
};

// Values longer than this many bytes are skipped.
constexpr uint32_t kValueLimit = 260;

// Reads one value of the open key into field; a directory gets a trailing "\"
// unless empty. A missing or too long value leaves field as it was.
void ReadValue(reg::Store& store, const char* name, bool directory, std::string& field) {
  char data[kValueLimit + 1] = {};
  uint32_t size = kValueLimit;
  if (store.Query(HKLMSAA, name, data, &size) != reg::kOk) return;
  if (size > kValueLimit) size = kValueLimit;
  // The text ends at its NUL terminator; data without one is text to the end.
  std::string text(data, ::strnlen(data, size));
  if (directory && !text.empty() && text[text.size() - 1] != '\\') text += '\\';
  field = text;
}

}  // namespace

Registry::Registry() : Registry(reg::SystemStore()) {}

Registry::Registry(reg::Store& store) : store_(&store) {
  for (auto const& place : kPlaces) {
    HKLMSAA = store_->Open(place.root, place.path);
    if (HKLMSAA != nullptr) break;
  }
  if (HKLMSAA == nullptr) {
    std::fputs("---\n", stdout);
    return;
  }
  ReadDir();
}

void Registry::ReadDir() {
  if (HKLMSAA == nullptr) return;
  ReadValue(*store_, "IniPath", true, install_dir);
  ReadValue(*store_, "DialogsPath", false, dialogs_path);
  if (dialogs_path.empty()) dialogs_path = "dialogs.dll";
  ReadValue(*store_, "WorkPath", true, work_dir);
  ReadValue(*store_, "ExchangePath", true, exchange_dir);
  store_->Close(HKLMSAA);
  HKLMSAA = nullptr;
}

}  // namespace pos_ecr
