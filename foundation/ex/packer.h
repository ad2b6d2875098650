// JSON values with value semantics: Packer holds one JSON value (normally an
// object), Packer::PackerValue any single JSON value. Copies are deep. Nothing
// here throws for bad input: a value that cannot be made is JSON null, a packer
// whose text or copy fails an empty object. Strings must be valid UTF-8; all
// numbers are doubles.
//
// Serialised form: the compact form has no white space; the pretty form puts
// each member or element on a line of its own, indented by four spaces a level,
// with ": " after a key. "/" is written as "\/"; control characters other than
// \b \t \n \f \r as \u00xx with lower-case hex; numbers as "%1.17g" prints them.
// Members keep their insertion order, also when replaced.
#ifndef TILLGATE_FOUNDATION_EX_PACKER_H
#define TILLGATE_FOUNDATION_EX_PACKER_H

#include <cstddef>
#include <string>
#include <vector>

struct json_t;

namespace ex {

// Allocation hooks of the JSON library: they forward to pl::mem.
void* parson_malloc(size_t n);
void parson_free(void* p);
// Installs the two hooks. The first constructor of either class calls it.
void parson_set_allocation_func();

class Packer {
 public:
  class PackerValue {
   public:
    // JSON null.
    PackerValue();
    // JSON string; JSON null for a null s or text that is not valid UTF-8.
    PackerValue(const char* s);
    // The same from s's characters up to the first NUL.
    PackerValue(std::string const& s);
    PackerValue(int const& v);
    PackerValue(bool const& v);
    // Array of deep copies in order (failed copies left out); an empty vector
    // gives JSON null, not [].
    PackerValue(std::vector<PackerValue> const& v);
    // Deep copy of the library value at p (as given by operator void*).
    PackerValue(void* const& p);
    // p in the pretty form, parsed again.
    PackerValue(Packer const& p);
    // Any other type would convert silently to int or bool: refused.
    template <typename T>
    PackerValue(T const&) = delete;

    PackerValue(PackerValue const& v);
    PackerValue& operator=(PackerValue const& v);
    ~PackerValue();

    // -1 no value, 1 null, 2 string, 3 number, 4 object, 5 array, 6 boolean.
    int GetType() const;

    // The library value, still owned by this object.
    operator void*() const;
    // The number cut toward zero; 0 for other types. A number outside the
    // range of the result gives its lowest value (INT_MIN, LLONG_MIN).
    operator int() const;
    operator long long() const;
    // True only for JSON true.
    operator bool() const;
    // The string's characters, owned by this object; "" for other types.
    operator const char*() const;
    std::string as_string() const;
    // Deep copies of the elements; empty for other types.
    std::vector<PackerValue> as_array() const;
    operator Packer() const;

   private:
    json_t* value_;
  };

  // Empty object.
  Packer();
  // Parsed text; an empty object when it does not parse.
  Packer(const char* text);
  Packer(std::string const& text);
  // Deep copy of v's value, whatever its type.
  Packer(PackerValue const& v);
  Packer(Packer const& p);
  Packer& operator=(Packer const& p);
  ~Packer();

  // Replaces the value by the parsed text: 0, or -1 when it does not parse
  // (the packer then holds an empty object). Any JSON value is accepted.
  int ParseJson(std::string const& text);
  // The serialised value; "" when it cannot be serialised.
  std::string MakeJson(bool pretty) const;

  // The member operations find nothing when the value is not an object.

  // Removes every member: 0, or -1 when the value is not an object.
  int Clear();
  bool Empty() const;
  // Stores a deep copy under key, in the existing member's place or at the end.
  // The key is taken literally.
  void Set(std::string const& key, PackerValue const& v);
  // Stores an array of deep copies ([] for an empty vector): 0, or -1.
  int Set(std::string const& key, std::vector<PackerValue> const& v);
  // A copy of the member under key, else a copy of def.
  PackerValue Get(std::string const& key, PackerValue const& def) const;
  // Appends the member names in order to keys; returns the number of members.
  size_t GetKeys(std::vector<std::string>& keys) const;

 private:
  json_t* value_;
};

}  // namespace ex

#endif  // TILLGATE_FOUNDATION_EX_PACKER_H
