/*
 * Implements the byte-string helpers as free functions that work on copies of their input. Implode
 * appends to the caller's out, while Explode and MakeMap clear theirs first. Case changes and the
 * space test pass only bytes below 0x80 to <cctype>, and SplitString and BothSide build on the
 * trim functions.
 */
#include "foundation/ex/string.h"

#include <cctype>
#include <cstdio>

#include "foundation/tlv/tlvbuff.h"

namespace ex {
namespace string {

namespace {

// Bytes >= 0x80 are never passed to the <cctype> functions.
bool IsAscii(char c) { return static_cast<unsigned char>(c) < 0x80; }

}  // namespace

namespace trim {

std::string Left(std::string const& s, std::string const& chars) {
  size_t pos = s.find_first_not_of(chars);
  return pos == std::string::npos ? std::string() : s.substr(pos);
}

std::string Right(std::string const& s, std::string const& chars) {
  size_t pos = s.find_last_not_of(chars);
  // pos is the last kept index, so the length is pos + 1: "ab  " with WHITESPACE gives pos 1 and
  // "ab"; npos means every byte was in chars.
  return pos == std::string::npos ? std::string() : s.substr(0, pos + 1);
}

std::string BothSide(std::string const& s, std::string const& chars) {
  return Right(Left(s, chars), chars);
}

}  // namespace trim

bool StartWith(std::string const& s, std::string const& prefix) {
  // The size test comes first, so a prefix longer than s answers false without comparing.
  return prefix.size() <= s.size() && s.compare(0, prefix.size(), prefix) == 0;
}

std::string Lower(std::string const& s) {
  std::string r(s);
  for (char& c : r) {
    if (IsAscii(c)) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return r;
}

std::string Upper(std::string const& s) {
  std::string r(s);
  for (char& c : r) {
    if (IsAscii(c)) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return r;
}

std::string Replace(std::string const& s, std::string const& from, std::string const& to) {
  std::string r(s);
  if (from.empty()) return r;
  size_t pos = 0;
  while ((pos = r.find(from, pos)) != std::string::npos) {
    r.replace(pos, from.size(), to);
    // Skipping past the inserted text keeps a to that contains from from being matched again:
    // replacing "a" by "aa" in "aa" gives "aaaa" and stops.
    pos += to.size();
  }
  return r;
}

std::string Replace(std::string const& s, char from, char to) {
  std::string r(s);
  for (char& c : r) {
    if (c == from) c = to;
  }
  return r;
}

void Implode(std::vector<std::string> const& elements, std::string const& separator,
             std::string& out) {
  for (std::string const& e : elements) {
    if (!out.empty()) out += separator;
    out += e;
  }
}

std::string FromHEX(std::string const& s) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string r;
  r.reserve(s.size() * 2);
  for (char c : s) {
    unsigned char b = static_cast<unsigned char>(c);
    // High nibble first: byte 0x4F gives "4F".
    r += kDigits[b >> 4];
    r += kDigits[b & 0x0F];
  }
  return r;
}

std::string AddPadding(std::string const& s, char const& fill, size_t width, JUSTIFIED::type side) {
  if (s.size() >= width) return s;
  std::string pad(width - s.size(), fill);
  // "7" with fill '0', width 3 and RIGHT gives "007"; LEFT gives "700".
  return side == JUSTIFIED::RIGHT ? pad + s : s + pad;
}

bool IsNumber(std::string const& s) {
  if (s.empty()) return false;
  for (char c : s) {
    // No sign, point or blank is accepted, so "-1" and " 1" are false.
    if (c < '0' || c > '9') return false;
  }
  return true;
}

void Explode(std::string const& s, std::string const& delimiter, std::vector<std::string>& out) {
  out.clear();
  if (delimiter.empty()) {
    if (!s.empty()) out.push_back(s);
    return;
  }
  size_t pos = 0;
  for (;;) {
    size_t match = s.find(delimiter, pos);
    if (match == std::string::npos) {
      // pos equals s.size() right after a trailing delimiter, so "a,,b," with "," gives "a", "",
      // "b".
      if (pos < s.size()) out.push_back(s.substr(pos));
      return;
    }
    out.push_back(s.substr(pos, match - pos));
    pos = match + delimiter.size();
  }
}

std::string FromContext(TlvBuffView const& view) {
  if (view.empty()) return std::string();
  // The length-based copy keeps embedded zero bytes.
  return std::string(reinterpret_cast<const char*>(view.getdata()), view.getlength());
}

std::string FormatAmount(std::string s, int decimals, bool group) {
  if (decimals < 0) decimals = 0;
  while (static_cast<size_t>(decimals) >= s.size()) s.insert(0, "0");
  if (decimals != 0) {
    char buf[32];
    // The zero padding above leaves at least one integer digit: "5" with 2 decimals became "005",
    // so whole is 1 and the result is "0.05".
    int whole = static_cast<int>(s.size()) - decimals;
    std::snprintf(buf, sizeof buf, "%.*s.%.*s", whole, s.c_str(), decimals, s.c_str() + whole);
    s = buf;
  }
  if (group) {
    size_t pos = s.find('.');
    if (pos != std::string::npos) {
      // A blank goes in every three digits left of the point while more than three remain:
      // "1234567.89" gets one at 4, then at 1, giving "1 234 567.89". Text without a point, as
      // with 0 decimals, is never grouped.
      while (pos >= 4) {
        pos -= 3;
        s.insert(pos, " ");
      }
    }
  }
  return s;
}

std::vector<std::string> SplitString(std::string const& s, std::string const& delimiter) {
  std::vector<std::string> out;
  if (s.empty()) return out;
  if (delimiter.empty()) {
    out.push_back(trim::Right(s, trim::WHITESPACE));
    return out;
  }
  size_t pos = 0;
  for (;;) {
    size_t match = s.find(delimiter, pos);
    if (match == std::string::npos) {
      out.push_back(trim::Right(s.substr(pos), trim::WHITESPACE));
      return out;
    }
    out.push_back(trim::Right(s.substr(pos, match - pos), trim::WHITESPACE));
    // Resumes one byte after the match's start, whatever the delimiter's length.
    pos = match + 1;
  }
}

void MakeMap(std::string const& s, std::string const& pair_delimiter,
             std::string const& kv_delimiter, std::map<std::string, std::string>& out) {
  out.clear();
  size_t pos = 0;
  if (!pair_delimiter.empty()) {
    size_t pair;
    while ((pair = s.find(pair_delimiter, pos)) != std::string::npos) {
      size_t kv = s.find(kv_delimiter, pos);
      // kv is searched from pos and used only when it lies before this pair's end, so a pair
      // without it is skipped. "a=1;b=2" with ";" and "=" stores "a" as "1" here, and "b" as "2"
      // from the tail below.
      if (kv < pair) out[s.substr(pos, kv - pos)] = s.substr(kv + 1, pair - kv - 1);
      pos = pair + pair_delimiter.size();
    }
  }
  // The text after the last pair delimiter, or all of s when pair_delimiter is empty, is taken as
  // a final pair.
  if (pos < s.size()) {
    size_t kv = s.find(kv_delimiter, pos);
    if (kv != std::string::npos) {
      out[s.substr(pos, kv - pos)] = s.substr(kv + 1);
    }
  }
}

std::string RemoveSpaces(std::string const& s) {
  std::string r;
  r.reserve(s.size());
  for (char c : s) {
    if (IsAscii(c) && std::isspace(static_cast<unsigned char>(c))) continue;
    r += c;
  }
  return r;
}

}  // namespace string
}  // namespace ex
