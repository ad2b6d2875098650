#ifndef TILLGATE_FOUNDATION_EX_PARSERINI_H
#define TILLGATE_FOUNDATION_EX_PARSERINI_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ex {

// Reads "[section]" headers and "key = value" lines into memory and answers
// lookups with defaults. Never writes the file, logs nothing, throws nothing of
// its own. Not locked: one thread at a time.
class ParserINI {
 public:
  struct Data {
    std::string key;
    std::string value;
  };

  // Keeps the name; a non-empty name is read at once. Paths are relative to
  // the current directory unless absolute.
  ParserINI(std::string const& file_name);

  // Stores the name and reads the file again in any case.
  void SetFileName(std::string const& name);
  // Replaces the sections by the file's content (an empty name keeps them).
  void ReadIniFile();
  std::string GetFileName() const;

  // GetStr, GetInt and GetHex read the file first while no section is loaded.
  // All three return def for an empty section or key, or a missing entry.
  std::string GetStr(std::string const& section, std::string const& key, std::string const& def);
  // "0x..." is hexadecimal, anything else the decimal value of its leading
  // digits. 32-bit signed result, saturating like a 32-bit strtol/atol.
  int32_t GetInt(std::string const& section, std::string const& key, int32_t def);
  // Every value hexadecimal ("0x" optional), 32-bit unsigned result.
  uint32_t GetHex(std::string const& section, std::string const& key, uint32_t def);

  // These do not read the file.
  bool IsSectionExist(std::string const& section) const;
  // *out = copy of the section's entries in file order; untouched when the
  // section is missing or out is null.
  void GetSection(std::string const& section, std::vector<Data>* out) const;
  // *out = all section names in ascending byte order.
  void GetSections(std::vector<std::string>* out) const;
  // Section exists and at least one key has a non-empty value there.
  bool IsKeysExist(std::string const& section, std::vector<std::string> const& keys);

 private:
  // The entries of section (the file read first while nothing is loaded);
  // null for an empty section or key name or a missing section.
  const std::vector<Data>* Entries(std::string const& section, std::string const& key);

  std::string file_name_;
  std::map<std::string, std::vector<Data>> sections_;
};

}  // namespace ex

#endif
