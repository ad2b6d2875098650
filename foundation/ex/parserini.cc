/*
 * Reads an INI file into sections of key/value entries and answers lookups from them. ReadIniFile
 * loads the whole file through ex::File, splits it into lines and fills sections_, keeping each
 * section's entries in file order, duplicates included. The getters go through Entries, which
 * reads the file again while no section is held, and they use the first entry whose key matches.
 * Hex values convert through ConvertWhole32, which mimics a 32-bit strtol/strtoul and reports
 * whether the whole text was used.
 */
#include "foundation/ex/parserini.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "foundation/ex/file.h"
#include "foundation/ex/string.h"
#include "foundation/utils/conv.h"

namespace ex {

namespace {

// strtol (is_signed) or strtoul over the whole text with a 32-bit long, as the
// target platform's runtime does: out-of-range values saturate, and a negative
// unsigned value wraps in 32 bits. Returns true when the conversion consumed
// every byte of text (an empty text converts to 0).
bool ConvertWhole32(std::string const& text, int base, bool is_signed, int64_t* out) {
  const char* start = text.c_str();
  const char* p = start;
  // Leading blanks and one sign are consumed here so the check below can refuse a second sign or a
  // blank, which strtoull would otherwise accept.
  while (std::isspace(static_cast<unsigned char>(*p))) {
    ++p;
  }
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = (*p == '-');
    ++p;
  }
  // end stays at start when no digit is read, so any non-empty text without a number returns
  // false, while an empty text returns true with 0.
  const char* end = start;
  unsigned long long magnitude = 0;
  bool overflow = false;
  // A second sign or a blank after the sign is no number.
  if (*p != '+' && *p != '-' && !std::isspace(static_cast<unsigned char>(*p))) {
    char* stop = nullptr;
    errno = 0;
    magnitude = std::strtoull(p, &stop, base);
    if (stop != p) {
      end = stop;
      // A magnitude that does not fit in 32 bits counts as overflow, for example hex 100000000.
      overflow = (errno == ERANGE) || magnitude > 0xFFFFFFFFull;
    } else {
      magnitude = 0;
    }
  }
  if (is_signed) {
    // Negative values may reach 2^31, so hex -80000000 gives INT32_MIN exactly; anything larger,
    // or any overflow, saturates.
    if (negative) {
      *out = (overflow || magnitude > 0x80000000ull) ? INT32_MIN : -static_cast<int64_t>(magnitude);
    } else {
      *out = (overflow || magnitude > 0x7FFFFFFFull) ? INT32_MAX : static_cast<int64_t>(magnitude);
    }
  } else {
    uint32_t v = overflow ? UINT32_MAX : static_cast<uint32_t>(magnitude);
    // A negative unsigned value wraps as strtoul does with a 32-bit long, so -1 gives 0xFFFFFFFF;
    // an overflowing one stays UINT32_MAX.
    if (negative && !overflow) {
      v = 0u - v;
    }
    *out = v;
  }
  // *out is set even when this returns false. Trailing text makes the result false: "1Fz" stops
  // after two of its three bytes.
  return static_cast<size_t>(end - start) == text.size();
}

bool StartsWithHexPrefix(std::string const& value) {
  // Only a lower-case x with at least one character after it counts, so "0X1F" and "0x" are not
  // treated as hex-prefixed.
  return value.size() >= 3 && value[0] == '0' && value[1] == 'x';
}

}  // namespace

ParserINI::ParserINI(std::string const& file_name) {
  if (!file_name.empty()) {
    SetFileName(file_name);
  }
}

void ParserINI::SetFileName(std::string const& name) {
  if (name != file_name_) {
    file_name_ = name;
  }
  // The file is read again even when the name is unchanged, so calling this reloads it.
  ReadIniFile();
}

void ParserINI::ReadIniFile() {
  if (file_name_.empty()) {
    return;
  }
  // Sections are dropped before reading, so an unreadable file, which Str returns as "", leaves
  // the parser empty.
  sections_.clear();

  const std::string text = ex::File(file_name_).Str();
  const std::string& ws = ex::string::trim::WHITESPACE;

  std::string current;
  size_t pos = 0;
  while (pos < text.size()) {
    // A line ends at either \r or \n, so a \r\n pair yields an empty line, which is skipped below.
    size_t eol = text.find_first_of("\r\n", pos);
    if (eol == std::string::npos) {
      eol = text.size();
    }
    // Only the left side is trimmed here, so comment and section markers are still recognised
    // after indentation.
    const std::string line = ex::string::trim::Left(text.substr(pos, eol - pos), ws);
    pos = eol + 1;

    if (line.empty() || line[0] == ';' || line[0] == '#') {
      continue;
    }
    if (line[0] == '[') {
      const size_t close = line.find(']');
      // A '[' line without ']' is ignored and keeps the current section. "[]" makes the section
      // name empty, so the entries after it are dropped until the next header.
      if (close != std::string::npos) {
        current = ex::string::trim::BothSide(line.substr(1, close - 1), ws);
      }
      continue;
    }
    // Entries before the first section header are dropped.
    if (current.empty()) {
      continue;
    }
    // The line is split at the first '=', so the value may itself contain '=': "a = b=c" gives key
    // a and value b=c.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
      continue;
    }
    Data entry;
    entry.key = ex::string::trim::BothSide(line.substr(0, eq), ws);
    entry.value = ex::string::trim::BothSide(line.substr(eq + 1), ws);
    // Duplicate keys and repeated section headers append to the same list, and the getters return
    // the first match.
    sections_[current].push_back(entry);
  }
}

std::string ParserINI::GetFileName() const { return file_name_; }

const std::vector<ParserINI::Data>* ParserINI::Entries(std::string const& section,
                                                       std::string const& key) {
  if (section.empty() || key.empty()) {
    return nullptr;
  }
  // An empty map triggers another read on each lookup, so a file that appears after construction
  // is picked up then.
  if (sections_.empty()) {
    ReadIniFile();
  }
  const auto it = sections_.find(section);
  return it == sections_.end() ? nullptr : &it->second;
}

std::string ParserINI::GetStr(std::string const& section, std::string const& key,
                              std::string const& def) {
  const std::vector<Data>* entries = Entries(section, key);
  if (entries == nullptr) {
    return def;
  }
  for (const Data& entry : *entries) {
    // A key found with an empty value gives "", not def.
    if (entry.key == key) {
      return entry.value;
    }
  }
  return def;
}

int32_t ParserINI::GetInt(std::string const& section, std::string const& key, int32_t def) {
  const std::vector<Data>* entries = Entries(section, key);
  if (entries == nullptr) {
    return def;
  }
  for (const Data& entry : *entries) {
    if (entry.key != key) {
      continue;
    }
    if (!StartsWithHexPrefix(entry.value)) {
      // A value without the 0x prefix is settled here: the first matching entry returns the ToLong
      // result, without trying later duplicates or def.
      return static_cast<int32_t>(utils::conv::ToLong(entry.value));
    }
    int64_t v = 0;
    // Hex text saturates as a signed 32-bit value, so 0xFFFFFFFF gives INT32_MAX, not -1. A failed
    // conversion, such as 0x1G, moves on to the next entry with this key.
    if (ConvertWhole32(entry.value.substr(2), 16, true, &v)) {
      return static_cast<int32_t>(v);
    }
  }
  return def;
}

uint32_t ParserINI::GetHex(std::string const& section, std::string const& key, uint32_t def) {
  const std::vector<Data>* entries = Entries(section, key);
  if (entries == nullptr) {
    return def;
  }
  for (const Data& entry : *entries) {
    if (entry.key != key) {
      continue;
    }
    // The prefix is optional here, so ff and 0xff both give 255, and -1 wraps to 0xFFFFFFFF.
    const std::string digits =
        StartsWithHexPrefix(entry.value) ? entry.value.substr(2) : entry.value;
    int64_t v = 0;
    if (ConvertWhole32(digits, 16, false, &v)) {
      return static_cast<uint32_t>(v);
    }
  }
  return def;
}

bool ParserINI::IsSectionExist(std::string const& section) const {
  // Unlike the getters, this does not read the file again when the map is empty.
  return !section.empty() && sections_.count(section) != 0;
}

void ParserINI::GetSection(std::string const& section, std::vector<Data>* out) const {
  if (out == nullptr || section.empty()) {
    return;
  }
  const auto it = sections_.find(section);
  // out is left unchanged, not cleared, when the section is missing.
  if (it != sections_.end()) {
    *out = it->second;
  }
}

void ParserINI::GetSections(std::vector<std::string>* out) const {
  if (out == nullptr) {
    return;
  }
  out->clear();
  for (const auto& section : sections_) {
    out->push_back(section.first);
  }
}

bool ParserINI::IsKeysExist(std::string const& section, std::vector<std::string> const& keys) {
  if (!IsSectionExist(section)) {
    return false;
  }
  for (const std::string& key : keys) {
    // Returns true as soon as one listed key has a non-empty value; an empty list gives false.
    if (!GetStr(section, key, std::string()).empty()) {
      return true;
    }
  }
  return false;
}

}  // namespace ex
