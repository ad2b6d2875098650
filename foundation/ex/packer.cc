/*
 * Wraps jansson values in two deep-copying classes and converts them to and from text. Every
 * constructor first calls InitParson, so the library allocates through pl::mem before any value
 * exists. Parse reads text as any JSON value with numbers as doubles. Serialise writes with fixed
 * flags and then passes the text through Normalise to get the number and escape forms the header
 * describes. Each object releases its own json_t with json_decref, and values passed between
 * objects through operator void*, Get, Set or as_array are deep-copied rather than shared.
 */
#include "foundation/ex/packer.h"

#include <jansson.h>

#include <atomic>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "foundation/pl/mem.h"

namespace ex {

namespace {

// Set while the allocation hooks are not yet installed.
std::atomic<bool> init_parson{true};

void InitParson() {
  // Every constructor calls this before it creates a library value, so the first object installs
  // the hooks and later calls only read the flag.
  if (init_parson.load(std::memory_order_relaxed)) parson_set_allocation_func();
}

// All numbers are read as doubles, and any JSON value is accepted.
const size_t kParseFlags = JSON_DECODE_ANY | JSON_DECODE_INT_AS_REAL;

json_t* Parse(const char* text) {
  if (text == nullptr) return nullptr;
  json_error_t error;
  // The error details are dropped: a failed parse shows up only as nullptr, which each caller
  // replaces with JSON null or an empty object.
  return json_loads(text, kParseFlags, &error);
}

// A new empty object; JSON null when even that cannot be made.
json_t* EmptyObject() {
  json_t* object = json_object();
  return object != nullptr ? object : json_null();
}

json_t* CopyOrNull(const json_t* value) {
  json_t* copy = value != nullptr ? json_deep_copy(value) : nullptr;
  return copy != nullptr ? copy : json_null();
}

json_t* CopyOrEmptyObject(const json_t* value) {
  json_t* copy = value != nullptr ? json_deep_copy(value) : nullptr;
  return copy != nullptr ? copy : EmptyObject();
}

// An array of deep copies; failed copies are left out. Null when the array
// cannot be made.
json_t* MakeArray(std::vector<Packer::PackerValue> const& v) {
  json_t* array = json_array();
  if (array == nullptr) return nullptr;
  for (const Packer::PackerValue& element : v) {
    // An element's value is read through its operator void*, and a copy is made here so the array
    // never shares a json_t with the caller's vector.
    const json_t* value = static_cast<const json_t*>(static_cast<void*>(element));
    if (value == nullptr) continue;
    json_t* copy = json_deep_copy(value);
    // json_array_append_new takes over the reference to copy, so nothing is released here.
    if (copy != nullptr) json_array_append_new(array, copy);
  }
  return array;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsNumberChar(char c) {
  return IsDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// The library writes numbers with "%.17g" but appends ".0" to whole numbers
// and shortens exponents ("1e20"), and writes \u escapes in upper-case hex.
// Rewrites each number as "%1.17g" prints it (locale-independent) and the hex
// digits of each \u escape in lower case.
std::string Normalise(const char* text) {
  const size_t n = std::strlen(text);
  std::string out;
  out.reserve(n);
  bool in_string = false;
  size_t i = 0;
  // in_string records whether the scan is inside a quoted string, so digits and minus signs in
  // keys and string values are never treated as numbers.
  while (i < n) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\' && i + 1 < n) {
        out += c;
        out += text[i + 1];
        i += 2;
        if (text[i - 1] == 'u') {
          for (size_t k = 0; k < 4 && i < n; ++k, ++i) {
            const char h = text[i];
            out += (h >= 'A' && h <= 'F') ? static_cast<char>(h - 'A' + 'a') : h;
          }
        }
        continue;
      }
      if (c == '"') in_string = false;
      out += c;
      ++i;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '-' || IsDigit(c)) {
      size_t end = i;
      while (end < n && IsNumberChar(text[end])) ++end;
      double value = 0;
      const std::from_chars_result read = std::from_chars(text + i, text + end, value);
      // 32 bytes hold the longest 17-digit general form, such as -1.2345678901234567e-308.
      char buf[32];
      const std::to_chars_result written =
          std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 17);
      // When the run does not parse as a whole, or printing fails, the original characters are
      // kept unchanged.
      if (read.ec == std::errc() && read.ptr == text + end && written.ec == std::errc()) {
        out.append(buf, written.ptr);
      } else {
        out.append(text + i, end - i);
      }
      i = end;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

std::string Serialise(const json_t* value, bool pretty) {
  if (value == nullptr) return "";
  // JSON_ENCODE_ANY lets a packer hold a top-level value that is not a container, and
  // JSON_ESCAPE_SLASH gives the \/ form; 17-digit reals keep each double exact before Normalise
  // rewrites the number.
  const size_t flags = JSON_ENCODE_ANY | JSON_ESCAPE_SLASH | JSON_REAL_PRECISION(17) |
                       (pretty ? JSON_INDENT(4) : JSON_COMPACT);
  char* text = json_dumps(value, flags);
  if (text == nullptr) return "";
  std::string result = Normalise(text);
  // The library allocated the text through the installed hooks, so it is released through
  // parson_free once result holds its copy.
  parson_free(text);
  return result;
}

}  // namespace

void* parson_malloc(size_t n) { return pl::mem::malloc(n); }

void parson_free(void* p) { pl::mem::free(p); }

void parson_set_allocation_func() {
  json_set_alloc_funcs(parson_malloc, parson_free);
  // Clearing the flag makes InitParson skip the installation from now on.
  init_parson.store(false, std::memory_order_relaxed);
}

// PackerValue

Packer::PackerValue::PackerValue() : value_(nullptr) {
  InitParson();
  value_ = json_null();
}

Packer::PackerValue::PackerValue(const char* s) : value_(nullptr) {
  InitParson();
  value_ = s != nullptr ? json_string(s) : nullptr;
  // json_string yields nullptr for text that is not valid UTF-8, and that is replaced by JSON null
  // just like a null s.
  if (value_ == nullptr) value_ = json_null();
}

Packer::PackerValue::PackerValue(std::string const& s) : PackerValue(s.c_str()) {}

Packer::PackerValue::PackerValue(int const& v) : value_(nullptr) {
  InitParson();
  // Stored as a real, so an int reads back the same way as a parsed number.
  value_ = json_real(static_cast<double>(v));
  if (value_ == nullptr) value_ = json_null();
}

Packer::PackerValue::PackerValue(bool const& v) : value_(nullptr) {
  InitParson();
  value_ = json_boolean(v);
}

Packer::PackerValue::PackerValue(std::vector<PackerValue> const& v) : value_(nullptr) {
  InitParson();
  // An empty vector skips MakeArray and becomes null; Packer::Set with a vector stores [] instead.
  value_ = v.empty() ? nullptr : MakeArray(v);
  if (value_ == nullptr) value_ = json_null();
}

Packer::PackerValue::PackerValue(void* const& p) : value_(nullptr) {
  InitParson();
  // p is only read, never released; this object owns its own deep copy.
  value_ = CopyOrNull(static_cast<const json_t*>(p));
}

Packer::PackerValue::PackerValue(Packer const& p) : value_(nullptr) {
  InitParson();
  // The round trip goes through the text form, and Normalise's 17 digits let each double parse
  // back to the same value. A packer that cannot be serialised gives "", which does not parse, so
  // the result is JSON null.
  value_ = Parse(p.MakeJson(true).c_str());
  if (value_ == nullptr) value_ = json_null();
}

Packer::PackerValue::PackerValue(PackerValue const& v) : value_(nullptr) {
  InitParson();
  value_ = CopyOrNull(v.value_);
}

Packer::PackerValue& Packer::PackerValue::operator=(PackerValue const& v) {
  // Without this check the decref below could free v's value before it is copied.
  if (this == &v) return *this;
  json_decref(value_);
  value_ = CopyOrNull(v.value_);
  return *this;
}

Packer::PackerValue::~PackerValue() { json_decref(value_); }

int Packer::PackerValue::GetType() const {
  if (value_ == nullptr) return -1;
  switch (json_typeof(value_)) {
    case JSON_NULL:
      return 1;
    case JSON_STRING:
      return 2;
    case JSON_INTEGER:
    case JSON_REAL:
      // Both library number kinds count as one type; parsing and the int constructor only ever
      // make reals.
      return 3;
    case JSON_OBJECT:
      return 4;
    case JSON_ARRAY:
      return 5;
    case JSON_TRUE:
    case JSON_FALSE:
      return 6;
  }
  return -1;
}

Packer::PackerValue::operator void*() const { return value_; }

Packer::PackerValue::operator int() const {
  if (!json_is_number(value_)) return 0;
  // Out of range: INT_MIN, what the target's conversion instruction gives.
  const double d = json_number_value(value_);
  // The cast is done only inside the open interval, because converting a double outside int's
  // range is undefined. So -2147483648.9 truncates to INT_MIN and 2147483647.9 to INT_MAX, while
  // 2147483648.0, or NaN, which fails both comparisons, gives INT_MIN.
  return d > -2147483649.0 && d < 2147483648.0 ? static_cast<int>(d) : INT_MIN;
}

Packer::PackerValue::operator long long() const {
  if (!json_is_number(value_)) return 0;
  // -2^63 and 2^63 are exact doubles; out of range gives LLONG_MIN as above.
  const double d = json_number_value(value_);
  // The lower bound is inclusive because -2^63 converts exactly; NaN fails both comparisons and
  // gives LLONG_MIN.
  return d >= -9223372036854775808.0 && d < 9223372036854775808.0 ? static_cast<long long>(d)
                                                                  : LLONG_MIN;
}

Packer::PackerValue::operator bool() const { return json_is_true(value_); }

Packer::PackerValue::operator const char*() const {
  const char* s = json_string_value(value_);
  // The pointer stays valid only while this object keeps its value, that is, until it is assigned
  // or destroyed.
  return s != nullptr ? s : "";
}

std::string Packer::PackerValue::as_string() const {
  return std::string(static_cast<const char*>(*this));
}

std::vector<Packer::PackerValue> Packer::PackerValue::as_array() const {
  std::vector<PackerValue> elements;
  // json_array_size gives 0 for any value that is not an array, so the loop then makes nothing.
  const size_t n = json_array_size(value_);
  elements.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    void* element = json_array_get(value_, i);
    // The element is borrowed from the array; the void* constructor deep-copies it.
    elements.push_back(PackerValue(element));
  }
  return elements;
}

Packer::PackerValue::operator Packer() const { return Packer(*this); }

// Packer

Packer::Packer() : value_(nullptr) {
  InitParson();
  value_ = EmptyObject();
}

Packer::Packer(const char* text) : value_(nullptr) {
  InitParson();
  value_ = Parse(text);
  if (value_ == nullptr) value_ = EmptyObject();
}

Packer::Packer(std::string const& text) : Packer(text.c_str()) {}

Packer::Packer(PackerValue const& v) : value_(nullptr) {
  InitParson();
  value_ = CopyOrEmptyObject(static_cast<const json_t*>(static_cast<void*>(v)));
}

Packer::Packer(Packer const& p) : value_(nullptr) {
  InitParson();
  value_ = CopyOrEmptyObject(p.value_);
}

Packer& Packer::operator=(Packer const& p) {
  if (this == &p) return *this;
  json_decref(value_);
  value_ = CopyOrEmptyObject(p.value_);
  return *this;
}

Packer::~Packer() { json_decref(value_); }

int Packer::ParseJson(std::string const& text) {
  // The old value is released before parsing, so a failed parse does not keep it: the packer falls
  // back to an empty object.
  json_decref(value_);
  value_ = Parse(text.c_str());
  if (value_ != nullptr) return 0;
  value_ = EmptyObject();
  return -1;
}

std::string Packer::MakeJson(bool pretty) const { return Serialise(value_, pretty); }

// json_object_clear fails for a value that is not an object, which gives -1.
int Packer::Clear() { return json_object_clear(value_) == 0 ? 0 : -1; }

// json_object_size gives 0 for a value that is not an object, so a packer holding an array or a
// number counts as empty.
bool Packer::Empty() const { return json_object_size(value_) == 0; }

void Packer::Set(std::string const& key, PackerValue const& v) {
  const json_t* value = static_cast<const json_t*>(static_cast<void*>(v));
  // A packer that is not an object ignores the call silently, whereas the vector overload reports
  // -1.
  if (!json_is_object(value_) || value == nullptr) return;
  json_t* copy = json_deep_copy(value);
  // Takes the copy over, also when it fails.
  if (copy != nullptr) json_object_set_new(value_, key.c_str(), copy);
}

int Packer::Set(std::string const& key, std::vector<PackerValue> const& v) {
  if (!json_is_object(value_)) return -1;
  // Unlike the PackerValue vector constructor, an empty vector here stores [].
  json_t* array = MakeArray(v);
  if (array == nullptr) return -1;
  return json_object_set_new(value_, key.c_str(), array) == 0 ? 0 : -1;
}

Packer::PackerValue Packer::Get(std::string const& key, PackerValue const& def) const {
  // json_object_get finds nothing for a packer that is not an object or for a missing key. A found
  // member is borrowed, so the PackerValue made from it deep-copies it.
  void* member = json_object_get(value_, key.c_str());
  if (member == nullptr) return def;
  return PackerValue(member);
}

size_t Packer::GetKeys(std::vector<std::string>& keys) const {
  if (!json_is_object(value_)) return 0;
  for (void* it = json_object_iter(value_); it != nullptr; it = json_object_iter_next(value_, it)) {
    keys.push_back(json_object_iter_key(it));
  }
  // keys is not cleared first, so names from earlier calls stay in front; the returned count
  // covers only this packer's members.
  return json_object_size(value_);
}

}  // namespace ex
