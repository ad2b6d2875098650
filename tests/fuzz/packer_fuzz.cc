// Parses arbitrary bytes as JSON; whatever parses must serialise, in both
// forms, to text that parses back to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/ex/packer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ex::Packer packer;
  // A failed parse must leave the packer empty, so it serialises as {}.
  if (packer.ParseJson(text) != 0) {
    if (packer.MakeJson(false) != "{}") std::abort();
    return 0;
  }
  const std::string compact = packer.MakeJson(false);
  const std::string pretty = packer.MakeJson(true);
  // std::abort is how a broken property is reported to the fuzzer.
  if (compact.empty() || pretty.empty()) std::abort();
  // Parsing either form again must give the same compact text, so the compact form is a fixed
  // point.
  for (const std::string& form : {compact, pretty}) {
    ex::Packer again;
    if (again.ParseJson(form) != 0 || again.MakeJson(false) != compact) std::abort();
  }

  std::vector<std::string> keys;
  packer.GetKeys(keys);
  // Every conversion is tried on every top-level value, and the results are discarded.
  for (const std::string& key : keys) {
    const ex::Packer::PackerValue v = packer.Get(key, ex::Packer::PackerValue());
    static_cast<void>(static_cast<int>(v));
    static_cast<void>(static_cast<long long>(v));
    static_cast<void>(v.as_string());
    static_cast<void>(v.as_array());
  }
  return 0;
}
