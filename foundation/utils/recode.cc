#include "foundation/utils/recode.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>

#include "foundation/pl/thread.h"
#include "foundation/utils/charset_sys.h"

namespace utils {
namespace conv {

namespace {

// Results of a converter, after the conventions of GNU libiconv's converter
// functions: a positive byte count, or one of these.
constexpr int RET_ILSEQ = -1;     // invalid input, or the code point has no encoding
constexpr int RET_TOOFEW = -2;    // the input ends inside a character
constexpr int RET_TOOSMALL = -3;  // not enough output space

constexpr uint32_t kMaxCodePoint = 0x10FFFF;
constexpr uint32_t kReplacement = 0xFFFD;
// No character of the supported sets is longer.
constexpr size_t kMaxCharBytes = 4;
constexpr size_t kChunkBytes = 64;
// The Unicode form exchanged with the C library's converters.
constexpr char kUnicodeName[] = "UCS-4BE";

// A code point in that form, and back.
void PutUnicode(uint32_t wc, unsigned char* out) {
  out[0] = static_cast<unsigned char>(wc >> 24);
  out[1] = static_cast<unsigned char>(wc >> 16);
  out[2] = static_cast<unsigned char>(wc >> 8);
  out[3] = static_cast<unsigned char>(wc);
}

uint32_t GetUnicode(const unsigned char* in) {
  return static_cast<uint32_t>(in[0]) << 24 | static_cast<uint32_t>(in[1]) << 16 |
         static_cast<uint32_t>(in[2]) << 8 | in[3];
}

bool IsTagCharacter(uint32_t wc) { return wc >= 0xE0000 && wc <= 0xE007F; }

// Decodes one character at s (n bytes left) into *pwc: bytes consumed, or
// RET_ILSEQ / RET_TOOFEW. cd is the call's descriptor, null for our own sets.
typedef int (*mbtowc_fn)(void* cd, uint32_t* pwc, const unsigned char* s, size_t n);
// Encodes wc at r (n bytes of space): bytes written, or RET_ILSEQ /
// RET_TOOSMALL.
typedef int (*wctomb_fn)(void* cd, unsigned char* r, uint32_t wc, size_t n);

// x_vemic bytes 0x80..0xFF -> code points; 0 for an unlisted byte.
const uint16_t x_vemic_2uni[128] = {
    // 0x80..0x9F
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,  //
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,  //
    // 0xA0..0xBF
    0x0411,
    0x0413,
    0x0401,
    0x0416,
    0x0417,
    0x0418,
    0x0419,
    0x041B,  //
    0x041F,
    0x0423,
    0x0424,
    0x0427,
    0x0428,
    0x042A,
    0x042B,
    0x042D,  //
    0x042E,
    0x042F,
    0x0431,
    0x0432,
    0x0433,
    0x0451,
    0x0436,
    0x0437,  //
    0x0438,
    0x0439,
    0x043A,
    0x043B,
    0x043C,
    0x043D,
    0x043F,
    0x0442,  //
    // 0xC0..0xDF
    0x0447,
    0x0448,
    0x044A,
    0x044B,
    0x044C,
    0x044D,
    0x044E,
    0x044F,  //
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    // 0xE0..0xFF
    0x0414,
    0x0426,
    0x0429,
    0x0434,
    0x0444,
    0x0446,
    0x0449,
    0,  //
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
};

// x_vemic bytes of U+0410..U+044F. Letters with a Latin look-alike take the
// Latin letter; U+042C shares the byte of U+044C.
const unsigned char x_vemic_page410[64] = {
    0x41, 0xA0, 0x42, 0xA1, 0xE0, 0x45, 0xA3, 0xA4,  // U+0410
    0xA5, 0xA6, 0x4B, 0xA7, 0x4D, 0x48, 0x4F, 0xA8,  // U+0418
    0x50, 0x43, 0x54, 0xA9, 0xAA, 0x58, 0xE1, 0xAB,  // U+0420
    0xAC, 0xE2, 0xAD, 0xAE, 0xC4, 0xAF, 0xB0, 0xB1,  // U+0428
    0x61, 0xB2, 0xB3, 0xB4, 0xE3, 0x65, 0xB6, 0xB7,  // U+0430
    0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0x6F, 0xBE,  // U+0438
    0x70, 0x63, 0xBF, 0x79, 0xE4, 0x78, 0xE5, 0xC0,  // U+0440
    0xC1, 0xE6, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7,  // U+0448
};

int x_vemic_mbtowc(void*, uint32_t* pwc, const unsigned char* s, size_t n) {
  if (n == 0) return RET_TOOFEW;
  *pwc = s[0] < 0x80 ? s[0] : x_vemic_2uni[s[0] - 0x80];
  return 1;
}

int x_vemic_wctomb(void*, unsigned char* r, uint32_t wc, size_t n) {
  unsigned char c = 0;
  if (wc <= 0x9F) {
    c = static_cast<unsigned char>(wc);
  } else if (wc == 0x0401) {
    c = 0xA2;
  } else if (wc == 0x0451) {
    c = 0xB5;
  } else if (wc >= 0x0410 && wc <= 0x044F) {
    c = x_vemic_page410[wc - 0x0410];
  } else {
    return RET_ILSEQ;
  }
  if (n < 1) return RET_TOOSMALL;
  r[0] = c;
  return 1;
}

// UTF-8 after RFC 3629, done here: the receipts are UTF-8, and a call into
// the C library per character costs more than the rest of their printing.
// Overlong forms, surrogates and code points beyond U+10FFFF are invalid.
int utf8_mbtowc(void*, uint32_t* pwc, const unsigned char* s, size_t n) {
  if (n == 0) return RET_TOOFEW;
  const unsigned char lead = s[0];
  if (lead < 0x80) {
    *pwc = lead;
    return 1;
  }
  size_t len = 0;
  uint32_t wc = 0, least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2;
    wc = lead & 0x1Fu;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3;
    wc = lead & 0x0Fu;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4;
    wc = lead & 0x07u;
    least = 0x10000;
  } else {
    return RET_ILSEQ;
  }
  for (size_t i = 1; i < len; ++i) {
    if (i == n) return RET_TOOFEW;
    if ((s[i] & 0xC0) != 0x80) return RET_ILSEQ;
    wc = wc << 6 | (s[i] & 0x3Fu);
  }
  if (wc < least || wc > kMaxCodePoint || (wc >= 0xD800 && wc <= 0xDFFF)) return RET_ILSEQ;
  *pwc = wc;
  return static_cast<int>(len);
}

int utf8_wctomb(void*, unsigned char* r, uint32_t wc, size_t n) {
  if (wc > kMaxCodePoint || (wc >= 0xD800 && wc <= 0xDFFF)) return RET_ILSEQ;
  const size_t len = wc < 0x80 ? 1 : wc < 0x800 ? 2 : wc < 0x10000 ? 3 : 4;
  if (n < len) return RET_TOOSMALL;
  if (len == 1) {
    r[0] = static_cast<unsigned char>(wc);
    return 1;
  }
  static const unsigned char kLeadMark[5] = {0, 0, 0xC0, 0xE0, 0xF0};
  for (size_t i = len - 1; i > 0; --i, wc >>= 6)
    r[i] = static_cast<unsigned char>(0x80 | (wc & 0x3F));
  r[0] = static_cast<unsigned char>(kLeadMark[len] | wc);
  return static_cast<int>(len);
}

// A converter of the C library, with the encodings it has already given:
// the sets here keep no shift state, so a code point always gives the same
// result, and each one seen again is answered from here.
struct IconvConverter {
  static constexpr uint32_t kNone = 0xFFFFFFFF;  // no code point
  struct Known {
    uint32_t wc = kNone;
    int result = 0;  // bytes, or RET_ILSEQ
    unsigned char bytes[kMaxCharBytes];
  };

  explicit IconvConverter(sys::Converter c) : cd(c) {}
  ~IconvConverter() { sys::Close(cd); }
  IconvConverter(IconvConverter const&) = delete;
  IconvConverter& operator=(IconvConverter const&) = delete;

  sys::Converter cd;
  Known known[256];  // by the code point's low byte
};

// The C library's converters, driven one character at a time; cd is an
// IconvConverter. The decoder is offered at most one character's worth of
// bytes and room for one code point, so one call converts exactly one
// character; the sets here keep no shift state, so no call needs a reset.
int iconv_mbtowc(void* cd, uint32_t* pwc, const unsigned char* s, size_t n) {
  const size_t offered = n < kMaxCharBytes ? n : kMaxCharBytes;
  unsigned char out[4];
  char* in_p = const_cast<char*>(reinterpret_cast<const char*>(s));
  size_t in_left = offered;
  char* out_p = reinterpret_cast<char*>(out);
  size_t out_left = sizeof out;
  const size_t r =
      sys::Convert(static_cast<IconvConverter*>(cd)->cd, &in_p, &in_left, &out_p, &out_left);
  if (out_left == 0) {
    // One code point, whatever stopped the call after it.
    const size_t consumed = offered - in_left;
    const uint32_t wc = GetUnicode(out);
    // Nothing beyond Unicode is a character here.
    if (consumed == 0 || wc > kMaxCodePoint) return RET_ILSEQ;
    *pwc = wc;
    return static_cast<int>(consumed);
  }
  // Nothing converted: the bytes end inside a character, or do not form one.
  if (r == static_cast<size_t>(-1) && errno == EINVAL && offered == n) return RET_TOOFEW;
  return RET_ILSEQ;
}

int iconv_wctomb(void* cd, unsigned char* r, uint32_t wc, size_t n) {
  IconvConverter& c = *static_cast<IconvConverter*>(cd);
  IconvConverter::Known& k = c.known[wc & 0xFF];
  if (k.wc != wc) {
    unsigned char in[4], out[kMaxCharBytes];
    PutUnicode(wc, in);
    char* in_p = reinterpret_cast<char*>(in);
    size_t in_left = sizeof in;
    char* out_p = reinterpret_cast<char*>(out);
    size_t out_left = sizeof out;
    const size_t res = sys::Convert(c.cd, &in_p, &in_left, &out_p, &out_left);
    const bool failed = res == static_cast<size_t>(-1);
    // Any failure but an unencodable code point says nothing lasting of it.
    if (failed && errno != EILSEQ) return RET_ILSEQ;
    k.wc = wc;
    // Success may write nothing: some targets drop tag characters themselves.
    k.result = failed ? RET_ILSEQ : static_cast<int>(sizeof out - out_left);
    std::memcpy(k.bytes, out, sizeof out - out_left);
  }
  if (k.result < 0) return k.result;
  if (static_cast<size_t>(k.result) > n) return RET_TOOSMALL;
  std::memcpy(r, k.bytes, static_cast<size_t>(k.result));
  return k.result;
}

struct convertion_map {
  // The converter pair of one set.
  struct conversion {
    const char* name;  // the C library's name of the set; null for a set of our own
    mbtowc_fn mbtowc;
    wctomb_fn wctomb;
  };
};

std::map<charset, convertion_map::conversion> const& Conversions() {
  typedef convertion_map::conversion C;
  static const std::map<charset, C> conv_m = {
      {utf8, C{nullptr, utf8_mbtowc, utf8_wctomb}},
      {ucs2be, C{"UCS-2BE", iconv_mbtowc, iconv_wctomb}},
      {cp1251, C{"CP1251", iconv_mbtowc, iconv_wctomb}},
      {ascii, C{"ASCII", iconv_mbtowc, iconv_wctomb}},
      {x_vemic, C{nullptr, x_vemic_mbtowc, x_vemic_wctomb}},
      {iso8859_1, C{"ISO-8859-1", iconv_mbtowc, iconv_wctomb}},
      {iso8859_2, C{"ISO-8859-2", iconv_mbtowc, iconv_wctomb}},
      {iso8859_3, C{"ISO-8859-3", iconv_mbtowc, iconv_wctomb}},
      {iso8859_4, C{"ISO-8859-4", iconv_mbtowc, iconv_wctomb}},
      {iso8859_5, C{"ISO-8859-5", iconv_mbtowc, iconv_wctomb}},
      {iso8859_6, C{"ISO-8859-6", iconv_mbtowc, iconv_wctomb}},
      {iso8859_7, C{"ISO-8859-7", iconv_mbtowc, iconv_wctomb}},
      {iso8859_8, C{"ISO-8859-8", iconv_mbtowc, iconv_wctomb}},
      {iso8859_9, C{"ISO-8859-9", iconv_mbtowc, iconv_wctomb}},
      {iso8859_10, C{"ISO-8859-10", iconv_mbtowc, iconv_wctomb}},
  };
  return conv_m;
}

constexpr int kSets = iso8859_10 + 1;

// The C library's converters of one thread, opened on first use and closed
// when the thread ends: a converter keeps state, so none is shared between
// threads. Our own sets need none.
class ThreadConverters {
 public:
  // The converter from the set to Unicode (decode) or back, in its initial
  // state, in *cd; null for a set of our own. False when it cannot be opened.
  bool Get(charset set, convertion_map::conversion const& c, bool decode, void** cd) {
    *cd = nullptr;
    if (c.name == nullptr) return true;
    std::unique_ptr<IconvConverter>& slot = converters_[set][decode ? 0 : 1];
    if (!slot) {
      sys::Converter opened =
          decode ? sys::Open(kUnicodeName, c.name) : sys::Open(c.name, kUnicodeName);
      if (opened == nullptr) return false;
      slot.reset(new IconvConverter(opened));
    } else {
      sys::Convert(slot->cd, nullptr, nullptr, nullptr, nullptr);
    }
    *cd = slot.get();
    return true;
  }

 private:
  std::unique_ptr<IconvConverter> converters_[kSets][2];
};

void ReleaseConverters(void* converters) { delete static_cast<ThreadConverters*>(converters); }

}  // namespace

std::string recode(std::string const& s, charset from, charset to) {
  std::map<charset, convertion_map::conversion> const& m = Conversions();
  auto f = m.find(from);
  auto t = m.find(to);
  if (f == m.end() || t == m.end()) return std::string();
  const convertion_map::conversion& dec = f->second;
  const convertion_map::conversion& enc = t->second;

  static pl::ThreadSlot thread_converters(ReleaseConverters);
  ThreadConverters* converters = static_cast<ThreadConverters*>(thread_converters.get());
  std::unique_ptr<ThreadConverters> unkept;  // once the slot keeps nothing
  if (converters == nullptr) {
    converters = new ThreadConverters;
    if (!thread_converters.set(converters)) unkept.reset(converters);
  }
  void* dec_cd = nullptr;
  void* enc_cd = nullptr;
  if (!converters->Get(from, dec, true, &dec_cd) || !converters->Get(to, enc, false, &enc_cd))
    return std::string();

  // The character's bytes at the chunk's end, U+FFFD for one the target
  // cannot hold, nothing for a tag character it cannot hold.
  auto encode = [&](uint32_t wc, unsigned char* at, size_t room) {
    int written = enc.wctomb(enc_cd, at, wc, room);
    if (written == RET_ILSEQ)
      written = IsTagCharacter(wc) ? 0 : enc.wctomb(enc_cd, at, kReplacement, room);
    return written;
  };

  std::string result;
  unsigned char chunk[kChunkBytes];
  size_t used = 0;
  const unsigned char* in = reinterpret_cast<const unsigned char*>(s.data());
  size_t left = s.size();
  while (left > 0) {
    uint32_t wc = 0;
    const int consumed = dec.mbtowc(dec_cd, &wc, in, left);
    if (consumed <= 0) break;
    int written = used < kChunkBytes ? encode(wc, chunk + used, kChunkBytes - used) : RET_TOOSMALL;
    if (written == RET_TOOSMALL && used > 0) {
      // The chunk is full: it goes out, and the character starts a new one.
      result.append(reinterpret_cast<const char*>(chunk), used);
      used = 0;
      written = encode(wc, chunk, kChunkBytes);
    }
    if (written < 0) break;
    used += static_cast<size_t>(written);
    in += consumed;
    left -= static_cast<size_t>(consumed);
  }
  result.append(reinterpret_cast<const char*>(chunk), used);
  return result;
}

}  // namespace conv
}  // namespace utils
