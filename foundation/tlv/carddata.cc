#include "foundation/tlv/carddata.h"

#include <algorithm>
#include <cstdarg>

#include "foundation/tlv/bertlv.h"
#include "foundation/utils/format.h"

namespace carddata {

namespace {

// Digits shown at each end of a card number.
constexpr size_t kShownHead = 6;
constexpr size_t kShownTail = 4;

// Bytes in one row of a hex dump.
constexpr size_t kDumpRowBytes = 20;

// Bytes of an amount: 12 packed digits.
constexpr size_t kAmountBytes = 6;

// Longest cardholder name of track 1 (between its two "^").
constexpr size_t kTrackNameMax = 26;

// Elements inside element values are looked into this many levels deep; a
// value that still holds elements below that is hidden whole.
constexpr int kMaxNesting = 8;

struct Entry {
  uint32_t tag;
  Kind kind;
};

// The card data of the terminal protocol: the EMV elements, and the system's
// own elements for the card number as text, its hashed form, the card as the
// terminal gives it and the host data of the link requests; and the amounts,
// whose 12 packed digits are no card number.
constexpr Entry kCardData[] = {
    {0x5A, kPackedPan},   // application card number
    {0x1F8034, kPan},     // card number of the result, as text
    {0x1F8059, kPan},     // hashed card number
    {0x1F805A, kText},    // card data of the result, in the terminal's own form
    {0x56, kSecret},      // track 1
    {0x57, kSecret},      // track 2 equivalent
    {0x9F6B, kSecret},    // track 2
    {0x5F20, kSecret},    // cardholder name
    {0x9F0B, kSecret},    // cardholder name extended
    {0x5F24, kSecret},    // expiry date
    {0x9F1F, kSecret},    // track 1 discretionary data
    {0x9F20, kSecret},    // track 2 discretionary data
    {0x1F32, kHostData},  // host data the terminal sends over a link
    {0x1F33, kHostData},  // host data received for the terminal
    {0x9F02, kAmount},    // amount authorised
    {0x9F03, kAmount},    // amount other (cash back)
    {0x1F8026, kAmount},  // amount of the operation
    {0x1F8055, kAmount},  // amount of the certificate
};

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Between the digits of a card number as it is printed.
bool IsSeparator(unsigned char c) { return c == ' ' || c == '-'; }

bool IsContinuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

// Bytes of the UTF-8 character that starts with c; 0 when c starts none.
size_t Utf8Length(unsigned char c) {
  if (c >= 0xC2 && c <= 0xDF) return 2;
  if (c >= 0xE0 && c <= 0xEF) return 3;
  if (c >= 0xF0 && c <= 0xF4) return 4;
  return 0;
}

// Works out the hidden nibbles of one byte range, looking into the elements
// it holds.
class Masker {
 public:
  Masker(const unsigned char* p, size_t n) : p_(p), hidden_(n, 0) {}

  void Mark(Kind kind, size_t b, size_t e, int depth) {
    switch (kind) {
      case kNone:
        Elements(b, e, true, depth);
        break;
      case kPan:
        for (size_t i = b; i < e; ++i)
          if (Hidden(i - b, e - b)) hidden_[i] = 0x11;
        break;
      case kPackedPan:
        PackedPan(b, e);
        break;
      case kSecret:
        std::fill(hidden_.begin() + b, hidden_.begin() + e, 0x11);
        break;
      case kHostData:
        TextRuns(b, e);
        PackedRuns(b, e, true);
        if (Whole(b, e))
          Elements(b, e, true, depth);
        else
          LooseElements(b, e);
        break;
      case kBroken:
        TextRuns(b, e);
        PackedRuns(b, e, true);
        Elements(b, e, false, depth);
        LooseElements(b, e);
        break;
      case kText:
        // A value of elements is masked element by element, down to the
        // texts in it; packed runs across their headers would shift the
        // mask. A text may read as elements by chance, its digits as their
        // headers: digit runs as text count across the whole.
        TextRuns(b, e);
        if (Whole(b, e))
          Elements(b, e, true, depth);
        else
          PackedRuns(b, e, false);
        break;
      case kAmount:
        if (e - b != kAmountBytes) Mark(kText, b, e, depth);
        break;
    }
  }

  std::vector<unsigned char>& hidden() { return hidden_; }

 private:
  unsigned Nibble(size_t k) const { return k % 2 == 0 ? p_[k / 2] >> 4 : p_[k / 2] & 0x0F; }
  void HideNibble(size_t k) { hidden_[k / 2] |= k % 2 == 0 ? 0x10 : 0x01; }

  // Nibble i is digit i; trailing F nibbles are padding, not digits.
  void PackedPan(size_t b, size_t e) {
    size_t digits = 2 * (e - b);
    while (digits > 0 && Nibble(2 * b + digits - 1) == 0x0F) --digits;
    for (size_t i = 0; i < digits; ++i)
      if (Hidden(i, digits)) HideNibble(2 * b + i);
  }

  // Every run of kDigitRun or more digits as text, masked like a card
  // number. Single blanks or hyphens may stand between its digits, as card
  // numbers are printed ("4000 1234 5678 9010"). A run followed by "^" is
  // the card number of track 1: the cardholder name after it, up to the
  // next "^", is hidden.
  void TextRuns(size_t b, size_t e) {
    for (size_t i = b; i < e;) {
      if (!IsDigit(p_[i])) {
        ++i;
        continue;
      }
      size_t count = 0;
      size_t j = i;
      while (j < e && IsDigit(p_[j])) {
        ++count;
        ++j;
        if (j + 1 < e && IsSeparator(p_[j]) && IsDigit(p_[j + 1])) ++j;
      }
      if (count >= kDigitRun) {
        for (size_t k = i, d = 0; k < j; ++k) {
          if (!IsDigit(p_[k])) continue;
          if (Hidden(d++, count)) hidden_[k] = 0x11;
        }
        if (j < e && p_[j] == '^') TrackName(j + 1, e);
      }
      i = j;
    }
  }

  // The name that starts at b, when a "^" ends it within its longest length.
  void TrackName(size_t b, size_t e) {
    const size_t end = std::min(e, b + kTrackNameMax + 1);
    for (size_t i = b; i < end; ++i) {
      if (p_[i] != '^') continue;
      std::fill(hidden_.begin() + b, hidden_.begin() + i, 0x11);
      return;
    }
  }

  // Every run of kDigitRun or more packed digits, masked like a card number;
  // unless every: only those with a byte that is no character of a text, so
  // that words (whose letters A to I and P to Y read as digits) stay.
  void PackedRuns(size_t b, size_t e, bool every) {
    for (size_t k = 2 * b; k < 2 * e;) {
      size_t m = k;
      while (m < 2 * e && Nibble(m) <= 9) ++m;
      if (m - k >= kDigitRun && (every || HoldsNoCharacter(k, m, b, e))) {
        for (size_t i = k; i < m; ++i)
          if (Hidden(i - k, m - k)) HideNibble(i);
      }
      k = m > k ? m : k + 1;
    }
  }

  // True when a byte whose nibbles both lie in [k, m) is no character of a
  // text in [b, e): a control byte other than a tab, or a byte above 0x7F
  // that is not part of a UTF-8 character.
  bool HoldsNoCharacter(size_t k, size_t m, size_t b, size_t e) const {
    for (size_t j = (k + 1) / 2; j < m / 2; ++j) {
      const unsigned char c = p_[j];
      if (c < 0x80 ? (c < 0x20 && c != '\t') || c == 0x7F : !InUtf8Character(j, b, e)) return true;
    }
    return false;
  }

  bool InUtf8Character(size_t j, size_t b, size_t e) const {
    size_t s = j;
    while (s > b && j - s < 3 && IsContinuation(p_[s])) --s;
    const size_t n = Utf8Length(p_[s]);
    if (n == 0 || s + n <= j || s + n > e) return false;
    for (size_t i = s + 1; i < s + n; ++i)
      if (!IsContinuation(p_[i])) return false;
    return true;
  }

  // True when [b, e) is one whole sequence of elements.
  bool Whole(size_t b, size_t e) const {
    bertlv::header h;
    for (size_t pos = b; pos < e;) {
      const size_t s = bertlv::decodeheader(p_ + pos, e - pos, &h);
      if (s == 0) return false;
      pos += s;
    }
    return true;
  }

  // Card data elements wherever they start in bytes that are not one whole
  // sequence (a host message behind its length or a frame byte): every tag
  // of two bytes or more of the table whose value fits, masked by its kind.
  // One-byte tags are left to the digit runs: as letters they are too common.
  // The search goes on after the value found, so no byte is marked twice.
  void LooseElements(size_t b, size_t e) {
    for (size_t pos = b; pos < e;) {
      const size_t at = pos++;
      if ((p_[at] & 0x1F) != 0x1F) continue;
      uint32_t tag = 0;
      const size_t ts = bertlv::decodetag(p_ + at, e - at, &tag);
      if (ts == 0) continue;
      const Kind kind = KindOf(tag);
      if (kind != kPan && kind != kPackedPan && kind != kSecret) continue;
      size_t len = 0;
      const size_t ls = bertlv::decodelen(p_ + at + ts, e - at - ts, &len);
      if (ls == 0 || len > e - at - ts - ls) continue;
      const size_t vb = at + ts + ls;
      Mark(kind, vb, vb + len, 0);
      pos = std::max(pos, vb + len);
    }
  }

  // The elements of [b, e), each value masked by its kind. whole: only when
  // they fill the range exactly; otherwise as far as they decode, the last
  // one cut off at e.
  void Elements(size_t b, size_t e, bool whole, int depth) {
    if (b >= e) return;
    if (whole && !Whole(b, e)) return;
    if (depth >= kMaxNesting) {
      Mark(kSecret, b, e, depth);
      return;
    }
    for (size_t pos = b; pos < e;) {
      uint32_t tag = 0;
      const size_t ts = bertlv::decodetag(p_ + pos, e - pos, &tag);
      if (ts == 0) return;
      size_t len = 0;
      const size_t ls = bertlv::decodelen(p_ + pos + ts, e - pos - ts, &len);
      if (ls == 0) return;
      const size_t vb = pos + ts + ls;
      const size_t ve = vb + std::min(len, e - vb);
      if (bertlv::constructed(tag) && KindOf(tag) == kNone)
        Elements(vb, ve, false, depth + 1);
      else
        Mark(ValueKind(tag), vb, ve, depth + 1);
      if (len > e - vb) return;
      pos = vb + len;
    }
  }

  const unsigned char* p_;
  std::vector<unsigned char> hidden_;
};

}  // namespace

Kind KindOf(uint32_t tag) {
  for (const Entry& e : kCardData) {
    if (e.tag == tag) return e.kind;
  }
  return kNone;
}

Kind ValueKind(uint32_t tag) {
  const Kind kind = KindOf(tag);
  return kind == kNone ? kText : kind;
}

bool Hidden(size_t i, size_t count) {
  return count > kShownHead + kShownTail && i >= kShownHead && i < count - kShownTail;
}

std::string Mask(Kind kind, std::string const& text) {
  std::string shown = text;
  if (kind == kHostData || kind == kBroken || kind == kText || kind == kAmount) {
    const std::vector<unsigned char> hidden =
        HiddenNibbles(kind, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    for (size_t i = 0; i < shown.size(); ++i)
      if (hidden[i] != 0) shown[i] = '*';
    return shown;
  }
  for (size_t i = 0; i < shown.size(); ++i) {
    if (kind == kSecret || ((kind == kPan || kind == kPackedPan) && Hidden(i, shown.size())))
      shown[i] = '*';
  }
  return shown;
}

void Write(tracelog::LEVEL level, const char* fmt, ...) {
  if (tracelog::GetLevel() < level) return;
  std::string text;
  va_list args;
  va_start(args, fmt);
  try {
    text = utils::VFormat(fmt, args);
  } catch (...) {
    text.clear();
  }
  va_end(args);
  tracelog::Write(level, "%s", Mask(kText, text).c_str());
}

std::vector<unsigned char> HiddenNibbles(Kind kind, const unsigned char* value, size_t n) {
  if (value == nullptr) return std::vector<unsigned char>(n, 0);
  Masker m(value, n);
  m.Mark(kind, 0, n, 0);
  return std::move(m.hidden());
}

void Dump(tracelog::LEVEL level, Kind kind, const void* p, size_t n, unsigned indent) {
  if (tracelog::GetLevel() < level || p == nullptr || n == 0) return;
  const unsigned char* bytes = static_cast<const unsigned char*>(p);
  const std::vector<unsigned char> hidden = HiddenNibbles(kind, bytes, n);
  if (std::all_of(hidden.begin(), hidden.end(), [](unsigned char h) { return h == 0; })) {
    // Rows are 20 bytes, so chunks of a multiple of 20 print the same rows.
    const size_t chunk = kDumpRowBytes * 100000u;
    for (size_t offset = 0; offset < n; offset += chunk) {
      const size_t part = std::min(chunk, n - offset);
      tracelog::Dump(level, bytes + offset, static_cast<unsigned>(part), indent, nullptr);
    }
    return;
  }
  static const char kHex[] = "0123456789ABCDEF";
  for (size_t offset = 0; offset < n; offset += kDumpRowBytes) {
    const size_t count = std::min(kDumpRowBytes, n - offset);
    std::string hex(indent, ' ');
    std::string chars;
    for (size_t i = offset; i < offset + count; ++i) {
      const unsigned char b = bytes[i];
      hex += hidden[i] & 0x10 ? '*' : kHex[b >> 4];
      hex += hidden[i] & 0x01 ? '*' : kHex[b & 0x0F];
      hex += ' ';
      chars += hidden[i] != 0 ? '*' : (b >= 0x20 && b <= 0x7E) ? static_cast<char>(b) : '.';
    }
    tracelog::Write(level, "%-70s%s", hex.c_str(), chars.c_str());
  }
}

}  // namespace carddata
