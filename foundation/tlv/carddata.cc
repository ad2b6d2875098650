#include "foundation/tlv/carddata.h"

#include <algorithm>

#include "foundation/tlv/bertlv.h"

namespace carddata {

namespace {

// Digits shown at each end of a card number.
constexpr size_t kShownHead = 6;
constexpr size_t kShownTail = 4;

// Bytes in one row of a hex dump.
constexpr size_t kDumpRowBytes = 20;

// Elements inside element values are looked into this many levels deep; a
// value that still holds elements below that is hidden whole.
constexpr int kMaxNesting = 8;

struct Entry {
  uint32_t tag;
  Kind kind;
};

// The card data of the terminal protocol: the EMV elements, and the system's
// own elements for the card number as text, its hashed form and the host
// data of the link requests.
constexpr Entry kCardData[] = {
    {0x5A, kPackedPan},   // application card number
    {0x1F8034, kPan},     // card number of the result, as text
    {0x1F8059, kPan},     // hashed card number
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
};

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
        DigitRuns(b, e);
        Elements(b, e, true, depth);
        break;
      case kBroken:
        DigitRuns(b, e);
        Elements(b, e, false, depth);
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

  // Every run of kDigitRun or more digits, as text and as packed digits,
  // masked like a card number.
  void DigitRuns(size_t b, size_t e) {
    for (size_t i = b; i < e;) {
      size_t j = i;
      while (j < e && p_[j] >= '0' && p_[j] <= '9') ++j;
      if (j - i >= kDigitRun) Mark(kPan, i, j, 0);
      i = j > i ? j : i + 1;
    }
    for (size_t k = 2 * b; k < 2 * e;) {
      size_t m = k;
      while (m < 2 * e && Nibble(m) <= 9) ++m;
      if (m - k >= kDigitRun) {
        for (size_t i = k; i < m; ++i)
          if (Hidden(i - k, m - k)) HideNibble(i);
      }
      k = m > k ? m : k + 1;
    }
  }

  // The elements of [b, e), each value masked by its kind. whole: only when
  // they fill the range exactly; otherwise as far as they decode, the last
  // one cut off at e.
  void Elements(size_t b, size_t e, bool whole, int depth) {
    if (b >= e) return;
    if (whole) {
      size_t pos = b;
      bertlv::header h;
      while (pos < e) {
        const size_t s = bertlv::decodeheader(p_ + pos, e - pos, &h);
        if (s == 0) return;
        pos += s;
      }
    }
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
      const Kind kind = KindOf(tag);
      if (kind != kNone)
        Mark(kind, vb, ve, depth + 1);
      else
        Elements(vb, ve, !bertlv::constructed(tag), depth + 1);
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

bool Hidden(size_t i, size_t count) {
  return count > kShownHead + kShownTail && i >= kShownHead && i < count - kShownTail;
}

std::string Mask(Kind kind, std::string const& text) {
  std::string shown = text;
  if (kind == kHostData || kind == kBroken) {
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
