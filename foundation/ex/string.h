// Byte-string helpers: trimming, case, splitting, replacing, hex, padding,
// amount formatting and key/value maps. Texts are plain bytes; no encoding is
// assumed. Nothing here logs or keeps state.
#ifndef TILLGATE_FOUNDATION_EX_STRING_H
#define TILLGATE_FOUNDATION_EX_STRING_H

#include <cstddef>
#include <map>
#include <string>
#include <vector>

class TlvBuffView;

namespace ex {
namespace string {

namespace trim {

// Default trim set: blank, line feed, carriage return, tab.
inline const std::string WHITESPACE = " \n\r\t";

// s without its leading characters that occur in chars.
std::string Left(std::string const& s, std::string const& chars);
// s without its trailing characters that occur in chars.
std::string Right(std::string const& s, std::string const& chars);
// Left, then Right.
std::string BothSide(std::string const& s, std::string const& chars);

}  // namespace trim

struct JUSTIFIED {
  // RIGHT (1) puts the padding in front of the text, any other value behind
  // it. Fixed underlying type: every int value is a valid side.
  enum type : int { LEFT = 0, RIGHT = 1 };
};

// True when s begins with prefix (always for an empty prefix).
bool StartWith(std::string const& s, std::string const& prefix);

// Copies with ASCII letters changed case; bytes >= 0x80 are left unchanged.
std::string Lower(std::string const& s);
std::string Upper(std::string const& s);

// Every occurrence of from replaced by to, left to right, without rescanning
// replaced text. An empty from leaves s unchanged.
std::string Replace(std::string const& s, std::string const& from, std::string const& to);
// Every byte equal to from set to to.
std::string Replace(std::string const& s, char from, char to);

// Appends the elements to out; a separator goes before an element whenever out
// is not empty at that moment (out is not emptied first).
void Implode(std::vector<std::string> const& elements, std::string const& separator,
             std::string& out);

// Upper-case hexadecimal text of the bytes of s, two digits per byte.
std::string FromHEX(std::string const& s);

// s padded with fill up to width characters; unchanged when already as long.
std::string AddPadding(std::string const& s, char const& fill, size_t width, JUSTIFIED::type side);

// True when s is not empty and holds only the digits 0 to 9.
bool IsNumber(std::string const& s);

// Empties out and fills it with the pieces of s between delimiters. Empty
// middle and leading pieces are kept; a trailing delimiter adds no piece; an
// empty s gives none. An empty delimiter gives s as the only piece.
void Explode(std::string const& s, std::string const& delimiter, std::vector<std::string>& out);

// The view's bytes as a binary string; "" for an empty view.
std::string FromContext(TlvBuffView const& view);

// Amount text with decimals digits after a "." (results longer than 31
// characters are cut to 31), and blanks between groups of three integer
// digits when group is set. A negative decimals count is taken as 0.
std::string FormatAmount(std::string s, int decimals, bool group);

// Pieces of s, each right-trimmed of WHITESPACE. The delimiter is taken as its
// first character only. A trailing delimiter gives an empty last piece; an
// empty s gives no piece; an empty delimiter gives s as the only piece.
std::vector<std::string> SplitString(std::string const& s, std::string const& delimiter);

// Empties out and fills it from "key<kv>value<pair>..." text; kv is taken as
// one character, pairs without it are skipped, later keys replace earlier ones.
// An empty pair delimiter takes the whole text as one pair.
void MakeMap(std::string const& s, std::string const& pair_delimiter,
             std::string const& kv_delimiter, std::map<std::string, std::string>& out);

// Copy without the ASCII white-space bytes (blank, \t, \n, \v, \f, \r).
std::string RemoveSpaces(std::string const& s);

}  // namespace string
}  // namespace ex

#endif  // TILLGATE_FOUNDATION_EX_STRING_H
