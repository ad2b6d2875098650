/*
 * Implements BER-TLV sequences in three layers. TlvBuffView checks at construction that its bytes
 * split exactly into elements, answers lookups by walking top-level headers, and feeds another
 * buffer's setters through copyto and appendto. TlvBuff owns its bytes in storage, with data
 * pointing into storage and length the used part. For an insert or value change, TlvBuff finds the
 * path of offsets to the element and plans the length-field growth of every enclosing element. It
 * then grows storage once, moves the bytes, and rewrites the enclosing length fields innermost
 * first; an erase moves the tail and shrinks those lengths. CtxBuilder drives one TlvBuff and
 * keeps a cursor descriptor that it finds again after each nested append.
 */
#include "foundation/tlv/tlvbuff.h"

#include <cstring>
#include <limits>

#include "foundation/tlv/carddata.h"
#include "foundation/tracelog/tracelog.h"

namespace {

// Largest sequence a buffer holds; an edit that would pass it writes nothing.
constexpr size_t kMaxLength = std::numeric_limits<size_t>::max() / 16;

// The trace log drops messages of this many characters or more.
constexpr size_t kLogLineLimit = 512;

// Bytes kept aside when the source of a copy lies inside the buffer it edits.
struct Source {
  const void* p;
  size_t n;
  std::vector<unsigned char> aside;
  // When inside is true, the bytes are copied before any resize or memmove of the storage can move
  // or overwrite them, and p is redirected to the copy. Otherwise p stays the caller's pointer and
  // nothing is copied.
  Source(const void* src, size_t count, bool inside) : p(src), n(count) {
    if (inside) {
      const unsigned char* b = static_cast<const unsigned char*>(src);
      aside.assign(b, b + count);
      p = aside.data();
    }
  }
};

}  // namespace

// ---------------------------------------------------------------- TlvBuffView

TlvBuffView::TlvBuffView() : data(nullptr), length(0) {}

TlvBuffView::TlvBuffView(const void* p, size_t n) : data(nullptr), length(0) {
  // check() returns how many bytes parse as whole elements, so equality with n rules out trailing
  // or broken bytes. For example, a 7-byte element followed by 2 stray bytes gives 7 and leaves
  // the view empty.
  if (p != nullptr && n != 0 && check(p, n) == n) {
    data = static_cast<const unsigned char*>(p);
    length = n;
  }
}

TlvBuffView::TlvBuffView(std::string const& s) : TlvBuffView(s.data(), s.size()) {}

TlvBuffView::TlvBuffView(std::vector<unsigned char>& v)
    : TlvBuffView(v.empty() ? nullptr : v.data(), v.size()) {}

// A primitive or null descriptor passes nullptr, which the delegated constructor turns into an
// empty view.
TlvBuffView::TlvBuffView(tlvtag_t const& e)
    : TlvBuffView(e && bertlv::constructed(e.tag) ? e.value() : nullptr, e.length) {}

size_t TlvBuffView::check(const void* p, size_t n) const {
  if (p == nullptr || n == 0) return 0;
  const unsigned char* b = static_cast<const unsigned char*>(p);
  size_t pos = 0;
  bertlv::header h;
  while (pos < n) {
    // Each step advances by the size decodeheader reports. A result of 0 ends the walk at the
    // first bytes that do not parse.
    const size_t s = bertlv::decodeheader(b + pos, n - pos, &h);
    if (s == 0) break;
    pos += s;
  }
  return pos;
}

bool TlvBuffView::overlaps(const void* p, size_t n, const unsigned char* base, size_t span) {
  if (p == nullptr || n == 0 || base == nullptr || span == 0) return false;
  const uintptr_t a = reinterpret_cast<uintptr_t>(p);
  const uintptr_t b = reinterpret_cast<uintptr_t>(base);
  // Half-open ranges overlap only when each starts before the other ends, so a range starting
  // exactly at base + span does not count.
  return a < b + span && b < a + n;
}

// Lookups decode headers only; the descriptor is filled once, for the match.
size_t TlvBuffView::find(uint32_t tag) const {
  // Tag 0 is never matched. Returning length gives the same not-found answer as an absent tag.
  if (tag == 0) return length;
  size_t pos = 0;
  bertlv::header h;
  while (pos < length) {
    const size_t s = bertlv::decodeheader(data + pos, length - pos, &h);
    if (s == 0) break;
    if (h.tag == tag) return pos;
    pos += s;
  }
  return length;
}

tlvtag_t TlvBuffView::findtag(uint32_t tag) const {
  tlvtag_t e;
  const size_t pos = find(tag);
  // parse fills the descriptor only for a match; when the tag is absent, e stays null.
  if (pos < length) e.parse(data + pos, length - pos);
  return e;
}

bool TlvBuffView::isset(uint32_t tag) const { return find(tag) < length; }

uint32_t TlvBuffView::isset(DOL const& list) const {
  for (const DOL::element& e : list) {
    // Returns on the first missing tag. An empty list gives 0, the same as when all tags are
    // present.
    if (!isset(e.tag)) return e.tag;
  }
  return 0;
}

void TlvBuffView::dump() const {
  if (tracelog::GetLevel() < tracelog::LEVEL_TRACE) return;
  const std::string rule(77, '=');
  tracelog::Trace("%s", rule.c_str());
  tracelog::Trace("Context dump (length: %lu): ", static_cast<unsigned long>(length));
  // Depth-first with an explicit stack: nesting depth comes from outside bytes.
  std::vector<tag_iterator> stack(1, iterator());
  std::string indent;
  while (!stack.empty()) {
    // Each level holds its own iterator. next() moves it to the following sibling, and a finished
    // level is popped so the walk resumes in its parent.
    tag_iterator& it = stack.back();
    if (!it.next()) {
      stack.pop_back();
      continue;
    }
    // depth is 0 for top-level elements, and each level indents by 4 spaces.
    const size_t depth = stack.size() - 1;
    if (depth * 4 < kLogLineLimit) {  // deeper lines would be dropped by the log anyway
      indent.assign(depth * 4, ' ');
      tracelog::Trace("%s%X (%lu):", indent.c_str(), static_cast<unsigned>(it->tag),
                      static_cast<unsigned long>(it->length));
    }
    if (it.constructed()) {
      // The child is copied out before push_back, because push_back may reallocate the stack and
      // leave it referring to freed memory.
      const tag_iterator child = it.child();
      stack.push_back(child);
    } else if ((depth + 1) * 4 < kLogLineLimit) {
      carddata::Dump(tracelog::LEVEL_TRACE, carddata::ValueKind(it->tag), it->value(), it->length,
                     static_cast<unsigned>((depth + 1) * 4));
    }
  }
  tracelog::Trace("%s", rule.c_str());
}

void TlvBuffView::dump(const char* header, const void* p, size_t n) {
  if (tracelog::GetLevel() < tracelog::LEVEL_TRACE) return;
  const TlvBuffView view(p, n);
  if (view.empty()) {
    // Not one whole sequence of elements: its bytes as rows under the
    // header, card data hidden as far as it can be found.
    tracelog::Dump(tracelog::LEVEL_TRACE, nullptr, 0, 0, "%s", header);
    carddata::Dump(tracelog::LEVEL_TRACE, carddata::kBroken, p, n, 4);
    return;
  }
  tracelog::Dump(tracelog::LEVEL_TRACE, nullptr, 0, 0, "%s", header);
  view.dump();
}

void TlvBuffView::copyto(TlvBuff& dst) const {
  if (empty()) return;
  // When the view's bytes lie inside dst's storage, each dst.set may move or reallocate them under
  // the iterator, so a private copy is walked instead. That copy's storage is separate from dst,
  // so the recursion stops after one level.
  if (dst.instorage(data, length)) {
    const TlvBuff aside(data, length);
    aside.copyto(dst);
    return;
  }
  tag_iterator it = iterator();
  while (it.next()) dst.set(*it);
}

tlvtag_t TlvBuffView::copyto(uint32_t tag, TlvBuff& dst) const {
  const tlvtag_t e = get(tag);
  if (!e) return tlvtag_t();
  // dst.set receives e's value pointer. A source lying inside dst is set aside by the setter
  // itself.
  return dst.set(e);
}

tlvtag_t TlvBuffView::copyto(uint32_t tag, uint32_t newtag, TlvBuff& dst) const {
  // Tag 0 is refused before the lookup, leaving dst untouched.
  if (newtag == 0) return tlvtag_t();
  const tlvtag_t e = get(tag);
  if (!e) return tlvtag_t();
  return dst.set(newtag, e.value(), e.length);
}

void TlvBuffView::copyto(DOL const& list, TlvBuff& dst) const {
  if (empty()) return;
  // Uses the same private copy as the whole-sequence copyto, for the same reason.
  if (dst.instorage(data, length)) {
    const TlvBuff aside(data, length);
    aside.copyto(list, dst);
    return;
  }
  // Each listed tag copies its first top-level element. Absent tags are skipped, and the length in
  // the list is not used.
  for (const DOL::element& l : list) {
    const tlvtag_t e = get(l.tag);
    if (e) dst.set(e);
  }
}

void TlvBuffView::appendto(TlvBuff& dst) const {
  if (empty()) return;
  // Written as a subtraction so the sum cannot overflow. For example, a dst.length of 10 accepts a
  // length up to kMaxLength - 10.
  if (length > kMaxLength - dst.length) return;
  // The source is set aside before the storage grows, because growing may reallocate it.
  const Source src(data, length, dst.instorage(data, length));
  dst.realloc_data_buffer(dst.length + length);
  // The validated sequence is copied raw behind dst's bytes, so no header needs rewriting.
  std::memcpy(dst.storage.data() + dst.length, src.p, length);
  dst.length += length;
}

tlvtag_t TlvBuffView::appendto(uint32_t tag, TlvBuff& dst) const {
  const tlvtag_t e = get(tag);
  if (!e) return tlvtag_t();
  return dst.append(e);
}

tlvtag_t TlvBuffView::appendto(uint32_t tag, uint32_t newtag, TlvBuff& dst) const {
  if (newtag == 0) return tlvtag_t();
  const tlvtag_t e = get(tag);
  if (!e) return tlvtag_t();
  return dst.append(newtag, e.value(), e.length);
}

void TlvBuffView::appendto(DOL const& list, TlvBuff& dst) const {
  if (empty()) return;
  if (dst.instorage(data, length)) {
    const TlvBuff aside(data, length);
    aside.appendto(list, dst);
    return;
  }
  for (const DOL::element& l : list) {
    const tlvtag_t e = get(l.tag);
    // Uses append, not set, so an element whose tag dst already holds is added again.
    if (e) dst.append(e);
  }
}

// -------------------------------------------------------------------- TlvBuff

TlvBuff::TlvBuff() {}

// data must point into the new object's own storage. length is copied separately because
// storage.size() is the rounded capacity, not the used bytes.
TlvBuff::TlvBuff(TlvBuff const& other) : TlvBuffView(), storage(other.storage) {
  data = storage.empty() ? nullptr : storage.data();
  length = other.length;
}

TlvBuff& TlvBuff::operator=(TlvBuff const& other) {
  if (this != &other) {
    storage = other.storage;
    data = storage.empty() ? nullptr : storage.data();
    length = other.length;
  }
  return *this;
}

// setdata validates and copies, so a view whose bytes do not form a whole sequence yields an empty
// buffer.
TlvBuff::TlvBuff(TlvBuffView const& v) { setdata(v.getdata(), v.getlength()); }

TlvBuff& TlvBuff::operator=(TlvBuffView const& v) {
  setdata(v.getdata(), v.getlength());
  return *this;
}

TlvBuff::TlvBuff(const void* p, size_t n) { setdata(p, n); }

TlvBuff::TlvBuff(tlvtag_t const& e) { setdata(e); }

// Calling append on the empty buffer writes one top-level element whose value is d's bytes.
TlvBuff::TlvBuff(uint32_t tag, data_buffer const& d) { append(tag, d.data, d.size); }

void TlvBuff::clear() {
  // Writes through a volatile pointer so the zeroing stores are kept, even though the storage is
  // released right after.
  volatile unsigned char* p = storage.data();
  for (size_t i = 0; i < storage.size(); ++i) p[i] = 0;
  // Swapping with an empty vector releases the memory, which resize or clear would keep.
  std::vector<unsigned char>().swap(storage);
  data = nullptr;
  length = 0;
}

void TlvBuff::setdata(const void* p, size_t n) {
  // The source is captured before clear(), because clear zeroes and frees the storage that may
  // hold it, as in setdata(getdata(), getlength()) on the same buffer.
  const Source src(p, n, instorage(p, n));
  clear();
  // Any failure leaves the buffer cleared: null or empty input, input over kMaxLength, or bytes
  // that do not split exactly into elements.
  if (src.p == nullptr || n == 0 || n > kMaxLength || check(src.p, n) != n) return;
  realloc_data_buffer(n);
  std::memcpy(storage.data(), src.p, n);
  length = n;
}

void TlvBuff::setdata(std::string const& s) { setdata(s.data(), s.size()); }

void TlvBuff::setdata(tlvtag_t const& e) {
  if (e && bertlv::constructed(e.tag)) {
    setdata(e.value(), e.length);
  } else {
    clear();
  }
}

void TlvBuff::move(TlvBuff& other) {
  // Swapping the vectors moves their heap blocks with them. Each swapped data pointer therefore
  // still points into the storage now owned by the same object.
  storage.swap(other.storage);
  std::swap(data, other.data);
  std::swap(length, other.length);
}

bool TlvBuff::instorage(const void* p, size_t n) const {
  return overlaps(p, n, storage.empty() ? nullptr : storage.data(), storage.size());
}

void TlvBuff::realloc_data_buffer(size_t need) {
  if (need == 0) return;
  // Rounds down to a multiple of 256 and then adds 256, so the result always exceeds need: 255
  // gives 256, 256 gives 512, and 300 gives 512.
  const size_t want = (need & ~static_cast<size_t>(255)) + 256;
  // Storage only grows, and the new bytes are zero. data is reset because resize may move the
  // bytes.
  if (want > storage.size()) {
    storage.resize(want, 0);
    data = storage.data();
  }
}

tlvtag_t TlvBuff::element_at(unsigned long long off) const {
  if (off >= length) return tlvtag_t();
  // calculate derives the descriptor from the bytes at off, limited to the rest of the used
  // length.
  return tlvtag_t::calculate(data + off, length - static_cast<size_t>(off));
}

TlvBuff::path_t TlvBuff::path(tlvtag_t const& e) const {
  path_t out;
  if (!e || e.raw == nullptr || length == 0 || e.size == 0) return out;
  const uintptr_t r = reinterpret_cast<uintptr_t>(e.raw);
  const uintptr_t b = reinterpret_cast<uintptr_t>(data);
  // e must start inside the used bytes and end no later than length. A descriptor into any other
  // memory gives an empty path.
  if (r < b || r - b >= length) return out;
  const size_t off = static_cast<size_t>(r - b);
  if (e.size > length - off) return out;
  const size_t eend = off + e.size;

  // Walks down from the top level. At each level, the first sibling that starts at or before e and
  // ends at or after e's end encloses e; its offset is recorded and the walk descends into its
  // value. Example: A at 0 with size 10 and a 2-byte header holds B at 2 and C at 6, both of size
  // 4. For C, the top level records 0, the next level skips B (it ends at 6, before 10) and
  // records 6, giving {0, 6}.
  size_t begin = 0;
  size_t end = length;
  for (;;) {
    size_t pos = begin;
    bool descended = false;
    while (pos < end) {
      const tlvtag_t s = tlvtag_t::calculate(data + pos, end - pos);
      if (!s) break;
      const size_t so = pos;
      const size_t se = pos + s.size;
      pos = se;
      if (so > off) break;      // siblings are in order: none later encloses e
      if (se < eend) continue;  // ends before e's end
      out.push_back(so);
      // A sibling with the same offset and size is e itself, so the path ends there.
      if (so == off && s.size == e.size) return out;
      // A primitive enclosing element cannot hold e, so e does not start on an element boundary.
      if (!bertlv::constructed(s.tag)) return path_t();
      // Descends: the next level is this element's value bytes.
      begin = so + s.tagsize + s.lensize;
      end = se;
      descended = true;
      break;
    }
    // No sibling at this level enclosed e.
    if (!descended) return path_t();
  }
}

tlvtag_t TlvBuff::find_parent(tlvtag_t const& e) const {
  const path_t p = path(e);
  // A top-level element has a one-entry path, so it has no parent.
  if (p.size() < 2) return tlvtag_t();
  return element_at(p[p.size() - 2]);
}

// Simulates adjust() without writing, innermost enclosing element first. Each length grows by c,
// and when its encoded length field changes size the difference is added to c for the next outer
// element. For example, a change of 10 with an innermost field growing from 1 to 2 bytes makes the
// next outer value grow by 11.
long long TlvBuff::calculateadjustment(path_t const& encl, size_t count, long long change,
                                       size_t* peak) const {
  long long c = change;
  size_t extent = static_cast<size_t>(static_cast<long long>(length) + change);
  // Tracks the largest extent reached so the caller can size storage for every step, not only the
  // final one.
  size_t top = extent > length ? extent : length;
  for (size_t i = count; i-- > 0;) {
    const size_t off = static_cast<size_t>(encl[i]);
    const size_t ts = bertlv::decodetag(data + off, length - off, nullptr);
    size_t len = 0;
    const size_t ls = bertlv::decodelen(data + off + ts, length - off - ts, &len);
    // Computes len + c in signed arithmetic, because c is negative for an erase or a shrinking
    // value.
    const size_t newlen = static_cast<size_t>(static_cast<long long>(len) + c);
    const long long diff =
        static_cast<long long>(bertlv::encodelen(newlen, nullptr, 0)) - static_cast<long long>(ls);
    c += diff;
    extent = static_cast<size_t>(static_cast<long long>(extent) + diff);
    if (extent > top) top = extent;
  }
  if (peak != nullptr) *peak = top;
  return c;
}

long long TlvBuff::adjust(path_t const& encl, size_t count, long long change, size_t end) {
  long long c = change;
  // Reads encl from the last entry backwards, innermost first. Each outer element's offset lies
  // before every byte moved, so it stays valid, and its new length already counts the header
  // growth of the elements inside it.
  unsigned char* st = storage.data();
  for (size_t i = count; i-- > 0;) {
    const size_t off = static_cast<size_t>(encl[i]);
    unsigned char* p = st + off;
    const size_t ts = bertlv::decodetag(p, end - off, nullptr);
    size_t len = 0;
    const size_t ls = bertlv::decodelen(p + ts, end - off - ts, &len);
    const size_t newlen = static_cast<size_t>(static_cast<long long>(len) + c);
    const size_t nls = bertlv::encodelen(newlen, nullptr, 0);
    // A resized length field shifts everything from the value start to end by nls - ls, keeping
    // the value right behind its new header.
    if (nls != ls) {
      const size_t vstart = off + ts + ls;
      std::memmove(p + ts + nls, p + ts + ls, end - vstart);
      end = end - ls + nls;
    }
    bertlv::encodelen(newlen, p + ts, nls);
    // The header growth carries outward into the next enclosing length.
    c += static_cast<long long>(nls) - static_cast<long long>(ls);
  }
  // Returns change plus all header growth, which is the net change of the used length.
  return c;
}

tlvtag_t TlvBuff::appendvalue(path_t const& encl, uint32_t tag, const void* p, size_t n) {
  // shape holds the sizes a tag with an n-byte value would take, without any bytes.
  const tlvtag_t shape = tlvtag_t::calculate(tag, n);
  // The size check is written as a subtraction so that length plus shape.size cannot overflow.
  if (!shape || shape.size > kMaxLength - length) return tlvtag_t();
  const size_t s = shape.size;
  const Source src(p, n, instorage(p, n));

  // The new element goes at the end of the buffer, or just after the last byte of the innermost
  // enclosing element, so it becomes that element's last child.
  size_t ins = length;
  if (!encl.empty()) {
    const tlvtag_t parent = element_at(encl.back());
    ins = static_cast<size_t>(encl.back()) + parent.size;
  }
  size_t peak = 0;
  const long long planned =
      calculateadjustment(encl, encl.size(), static_cast<long long>(s), &peak);
  const size_t after = static_cast<size_t>(static_cast<long long>(length) + planned);
  // Storage grows once, before any byte moves. storage.data() is read only afterwards, since the
  // growth may reallocate.
  realloc_data_buffer(peak > after ? peak : after);

  unsigned char* st = storage.data();
  // Opens a gap of s bytes by moving the tail; the tag, length and value are then written into
  // that gap.
  std::memmove(st + ins + s, st + ins, length - ins);
  bertlv::encodetag(tag, st + ins, shape.tagsize);
  bertlv::encodelen(n, st + ins + shape.tagsize, shape.lensize);
  if (src.p != nullptr && n != 0) std::memcpy(st + ins + shape.tagsize + shape.lensize, src.p, n);

  // Enclosing lengths are rewritten with end = length + s, the byte end after the insert.
  const long long total = adjust(encl, encl.size(), static_cast<long long>(s), length + s);
  length = static_cast<size_t>(static_cast<long long>(length) + total);
  // All enclosing length fields lie before ins, so their growth (total - s) moves the new element
  // right by that much. For example, s of 5 with a parent field growing by 1 gives total 6 and the
  // element at ins + 1.
  return element_at(static_cast<unsigned long long>(static_cast<long long>(ins) + total -
                                                    static_cast<long long>(s)));
}

tlvtag_t TlvBuff::setvalue(path_t const& epath, const void* p, size_t n) {
  // The last path entry is the element's own offset; the earlier entries are the elements
  // enclosing it.
  const size_t off = static_cast<size_t>(epath.back());
  const tlvtag_t e = element_at(off);
  // Keeps the same tag with the new value size, so the tag field stays and only the length and
  // value change.
  const tlvtag_t shape = tlvtag_t::calculate(e.tag, n);
  if (!e || !shape) return tlvtag_t();
  // Checked only when the element grows, written in the overflow-safe order.
  if (shape.size > e.size && shape.size - e.size > kMaxLength - length) return tlvtag_t();
  const Source src(p, n, instorage(p, n));
  const long long d = static_cast<long long>(shape.size) - static_cast<long long>(e.size);
  // e's own length field is written directly below, so only the enclosing elements go to adjust.
  const size_t count = epath.size() - 1;
  const size_t tagsize = e.tagsize;
  const size_t oldend = off + e.size;

  size_t peak = 0;
  const long long planned = calculateadjustment(epath, count, d, &peak);
  const size_t after = static_cast<size_t>(static_cast<long long>(length) + planned);
  realloc_data_buffer(peak > after ? peak : after);

  unsigned char* st = storage.data();
  const size_t newend = off + shape.size;
  // The bytes after e move first, to their place for the new size, so writing a longer value
  // cannot overwrite bytes not yet moved.
  if (d != 0) std::memmove(st + newend, st + oldend, length - oldend);
  bertlv::encodelen(n, st + off + tagsize, shape.lensize);
  if (src.p != nullptr && n != 0) std::memcpy(st + off + tagsize + shape.lensize, src.p, n);

  const long long total =
      adjust(epath, count, d, static_cast<size_t>(static_cast<long long>(length) + d));
  length = static_cast<size_t>(static_cast<long long>(length) + total);
  // The result is at off plus the enclosing header growth, all of which lies before e.
  return element_at(static_cast<unsigned long long>(static_cast<long long>(off) + total - d));
}

void TlvBuff::erasepath(path_t const& epath) {
  const size_t off = static_cast<size_t>(epath.back());
  const tlvtag_t e = element_at(off);
  if (!e) return;
  unsigned char* st = storage.data();
  // Closes the gap by moving the tail over e.
  std::memmove(st + off, st + off + e.size, length - off - e.size);
  const long long total =
      adjust(epath, epath.size() - 1, -static_cast<long long>(e.size), length - e.size);
  length = static_cast<size_t>(static_cast<long long>(length) + total);
}

tlvtag_t TlvBuff::set(uint32_t tag, const void* p, size_t n) {
  const tlvtag_t e = findtag(tag);
  // When the tag is absent at the top level, the element is appended at the end through an empty
  // path.
  if (!e) return appendvalue(path_t(), tag, p, n);
  // A one-entry path holds only the element itself, with no enclosing length to rewrite.
  return setvalue(path_t(1, static_cast<unsigned long long>(e.raw - data)), p, n);
}

tlvtag_t TlvBuff::set(tlvtag_t const& e) {
  if (!e) return tlvtag_t();
  return set(e.tag, e.value(), e.length);
}

tlvtag_t TlvBuff::set(tlvtag_t const& e, const void* p, size_t n) {
  const path_t epath = path(e);
  // When e is not an element of this buffer, nothing is written.
  if (epath.empty()) return tlvtag_t();
  return setvalue(epath, p, n);
}

tlvtag_t TlvBuff::set(tlvtag_t const& e, data_buffer const& d) { return set(e, d.data, d.size); }

tlvtag_t TlvBuff::set(tlvtag_t const& parent, uint32_t tag, const void* p, size_t n) {
  path_t ppath = path(parent);
  // Builds the path to parent; the child's offset is added only when a direct child matches.
  if (ppath.empty() || tag == 0) return tlvtag_t();
  const tlvtag_t pe = element_at(ppath.back());
  if (!bertlv::constructed(pe.tag)) return tlvtag_t();
  // Only direct children are checked, because the iterator walks the parent's value without
  // descending.
  tag_iterator it(pe.value(), pe.length);
  while (it.next()) {
    if (it->tag == tag) {
      ppath.push_back(static_cast<unsigned long long>(it->raw - data));
      return setvalue(ppath, p, n);
    }
  }
  return appendvalue(ppath, tag, p, n);
}

tlvtag_t TlvBuff::set(tlvtag_t const& parent, tlvtag_t const& e) {
  if (!e) return tlvtag_t();
  return set(parent, e.tag, e.value(), e.length);
}

tlvtag_t TlvBuff::set(tlvtag_t const& parent, uint32_t tag, data_buffer const& d) {
  return set(parent, tag, d.data, d.size);
}

template <>
tlvtag_t TlvBuff::set<std::string>(tag_type_w tag, std::string const& v) {
  return set(tag.tag, v.data(), v.size());
}

template <>
tlvtag_t TlvBuff::set<unsigned char>(tag_type_w tag, unsigned char const& v) {
  return set(tag.tag, &v, 1);
}

template <>
tlvtag_t TlvBuff::set<int>(tag_type_w tag, int const& v) {
  // Bytes go low first: 0x01020304 becomes 04 03 02 01, and -1 becomes FF FF FF FF.
  const uint32_t u = static_cast<uint32_t>(v);
  const unsigned char b[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                              static_cast<unsigned char>(u >> 16),
                              static_cast<unsigned char>(u >> 24)};
  return set(tag.tag, b, sizeof(b));
}

template <>
tlvtag_t TlvBuff::set<TlvBuff::data_buffer>(tag_type_w tag, data_buffer const& v) {
  return set(tag.tag, v.data, v.size);
}

tlvtag_t TlvBuff::append(uint32_t tag, const void* p, size_t n) {
  return appendvalue(path_t(), tag, p, n);
}

tlvtag_t TlvBuff::append(tlvtag_t const& e) {
  if (!e) return tlvtag_t();
  return append(e.tag, e.value(), e.length);
}

tlvtag_t TlvBuff::append(tlvtag_t const& parent, uint32_t tag, const void* p, size_t n) {
  const path_t ppath = path(parent);
  if (ppath.empty()) return tlvtag_t();
  // A primitive parent cannot take a child, so nothing is written.
  if (!bertlv::constructed(element_at(ppath.back()).tag)) return tlvtag_t();
  return appendvalue(ppath, tag, p, n);
}

tlvtag_t TlvBuff::append(tlvtag_t const& parent, tlvtag_t const& e) {
  if (!e) return tlvtag_t();
  return append(parent, e.tag, e.value(), e.length);
}

tlvtag_t TlvBuff::append(tlvtag_t const& parent, uint32_t tag, data_buffer const& d) {
  return append(parent, tag, d.data, d.size);
}

template <>
tlvtag_t TlvBuff::append<std::string>(uint32_t tag, std::string const& v) {
  return append(tag, v.data(), v.size());
}

void TlvBuff::erase(uint32_t tag) {
  const tlvtag_t e = findtag(tag);
  // e.raw - data is the element's offset in this buffer, which forms a one-entry top-level path.
  if (e) erasepath(path_t(1, static_cast<unsigned long long>(e.raw - data)));
}

void TlvBuff::erase(tlvtag_t const& e) {
  const path_t epath = path(e);
  if (!epath.empty()) erasepath(epath);
}

void TlvBuff::erase(DOL const& list) {
  for (const DOL::element& l : list) {
    // Stops early once the buffer is empty, since no later tag can then be found.
    if (empty()) return;
    erase(l.tag);
  }
}

// ----------------------------------------------------------------- CtxBuilder

CtxBuilder::CtxBuilder() {}
CtxBuilder::CtxBuilder(uint32_t tag) { add(tag); }
CtxBuilder::CtxBuilder(uint32_t tag, const void* p, size_t n) { add(tag, p, n); }
CtxBuilder::CtxBuilder(uint32_t tag, TlvBuff::data_buffer const& d) { add(tag, d); }
CtxBuilder::CtxBuilder(tlvtag_t const& e) { add(e); }

CtxBuilder& CtxBuilder::add(uint32_t tag) { return add(tag, nullptr, 0); }

CtxBuilder& CtxBuilder::add(uint32_t tag, const void* p, size_t n) {
  // cursor becomes the descriptor of the new element, or null when nothing was written.
  cursor = ctx.append(tag, p, n);
  return *this;
}

CtxBuilder& CtxBuilder::add(uint32_t tag, TlvBuff::data_buffer const& d) {
  return add(tag, d.data, d.size);
}

CtxBuilder& CtxBuilder::add(tlvtag_t const& e) {
  cursor = ctx.append(e);
  return *this;
}

CtxBuilder& CtxBuilder::child(uint32_t tag) { return child(tag, nullptr, 0); }

CtxBuilder& CtxBuilder::child(uint32_t tag, const void* p, size_t n) {
  if (!cursor) return *this;
  // After this edit the old cursor descriptor is stale, because the bytes may have shifted or
  // moved to new storage.
  const tlvtag_t added = ctx.append(cursor, tag, p, n);
  // The new child's parent is the cursor element at its new place. When the append wrote nothing,
  // added is null and the cursor becomes null, so later child() calls do nothing until the next
  // add().
  cursor = ctx.find_parent(added);
  return *this;
}

CtxBuilder& CtxBuilder::child(uint32_t tag, TlvBuff::data_buffer const& d) {
  return child(tag, d.data, d.size);
}

CtxBuilder& CtxBuilder::child(tlvtag_t const& e) {
  if (!cursor) return *this;
  const tlvtag_t added = ctx.append(cursor, e);
  // Finds the cursor again the same way as child(tag, p, n).
  cursor = ctx.find_parent(added);
  return *this;
}
