// TLV sequences: TlvBuffView, a validated non-owning view of top-level BER-TLV
// elements, and TlvBuff, an owning buffer edited in place.
//
// Integers inside values are little-endian at exactly their width (1, 2 or 4
// bytes); texts are their bytes without terminator.
//
// Views, descriptors and iterators into a TlvBuff are valid only until its next
// edit; every edit returns the fresh descriptor of the element it wrote, or the
// null descriptor when it wrote nothing. Nothing here throws except when memory
// runs out.
#ifndef TILLGATE_FOUNDATION_TLV_TLVBUFF_H
#define TILLGATE_FOUNDATION_TLV_TLVBUFF_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "foundation/tlv/bertlv.h"
#include "foundation/tlv/dol.h"
#include "foundation/tlv/tagiterator.h"
#include "foundation/tlv/tlvtagtype.h"

class TlvBuff;

class TlvBuffView {
 public:
  TlvBuffView();
  // Each keeps the bytes only when they form a whole sequence of elements;
  // otherwise the view is empty. The bytes must outlive the view.
  explicit TlvBuffView(std::string const& s);
  TlvBuffView(const void* p, size_t n);
  explicit TlvBuffView(std::vector<unsigned char>& v);
  // View of e's value when e is valid and constructed.
  explicit TlvBuffView(tlvtag_t const& e);

  // Sum of the sizes of the elements that parse one after another from p.
  size_t check(const void* p, size_t n) const;

  bool empty() const { return length == 0; }
  size_t getlength() const { return length; }
  const unsigned char* getdata() const { return length ? data : nullptr; }
  tag_iterator iterator() const { return tag_iterator(data, length); }

  // First top-level element with that tag; the null descriptor when absent.
  tlvtag_t findtag(uint32_t tag) const;
  tlvtag_t get(uint32_t tag) const { return findtag(tag); }
  bool isset(uint32_t tag) const;
  // The first listed tag absent at the top level; 0 when all are present.
  uint32_t isset(DOL const& list) const;

  // Writes the sequence as TRACE lines when the trace level is TRACE; the
  // values of card data (carddata.h) are masked at any depth, elements
  // inside other values too.
  void dump() const;
  // n bytes at TRACE under the header line: as dump() when they form a
  // sequence of elements, otherwise as hex rows masked as bytes from
  // a broken message (carddata::kBroken).
  static void dump(const char* header, const void* p, size_t n);

  // dst.set(element) for each top-level element in order.
  void copyto(TlvBuff& dst) const;
  tlvtag_t copyto(uint32_t tag, TlvBuff& dst) const;
  tlvtag_t copyto(uint32_t tag, uint32_t newtag, TlvBuff& dst) const;
  void copyto(DOL const& list, TlvBuff& dst) const;
  // Appends the whole sequence behind dst's.
  void appendto(TlvBuff& dst) const;
  tlvtag_t appendto(uint32_t tag, TlvBuff& dst) const;
  tlvtag_t appendto(uint32_t tag, uint32_t newtag, TlvBuff& dst) const;
  void appendto(DOL const& list, TlvBuff& dst) const;

 protected:
  const unsigned char* data;
  size_t length;

  // Offset of the first top-level element with that tag; length when absent.
  size_t find(uint32_t tag) const;
  // True when [p, p+n) overlaps this object's bytes from data on for span bytes.
  static bool overlaps(const void* p, size_t n, const unsigned char* base, size_t span);
};

class TlvBuff : public TlvBuffView {
 public:
  // A byte range handed to the setters; does not own the bytes.
  struct data_buffer {
    const void* data;
    size_t size;
    data_buffer(TlvBuffView const& v) : data(v.getdata()), size(v.getlength()) {}
    data_buffer(std::vector<unsigned char> const& v)
        : data(v.empty() ? nullptr : v.data()), size(v.size()) {}
    data_buffer(std::string const& s) : data(s.empty() ? nullptr : s.data()), size(s.size()) {}
    data_buffer(tlvtag_t const& e) : data(e.length ? e.value() : nullptr), size(e.length) {}
  };

  friend class TlvBuffView;
  friend class CtxBuilder;

  // Tag argument of the typed setters; behaves as a 32-bit tag number.
  struct tag_type_w {
    uint32_t tag;
    tag_type_w(uint32_t t) : tag(t) {}
    operator uint32_t() const { return tag; }
  };

  TlvBuff();
  TlvBuff(TlvBuff const& other);
  TlvBuff& operator=(TlvBuff const& other);
  TlvBuff(TlvBuffView const& v);
  TlvBuff& operator=(TlvBuffView const& v);
  TlvBuff(const void* p, size_t n);
  explicit TlvBuff(tlvtag_t const& e);
  TlvBuff(uint32_t tag, data_buffer const& d);

  // Wipes the storage with zeros and releases it.
  void clear();
  // clear(), then keeps a copy of the n bytes when they form a whole sequence.
  void setdata(const void* p, size_t n);
  void setdata(std::string const& s);
  // The value of a constructed element; clear() otherwise.
  void setdata(tlvtag_t const& e);
  // Exchanges the whole contents of the two buffers.
  void move(TlvBuff& other);
  size_t capacity() const { return storage.size(); }

  // In every setter a null p reserves n value bytes without writing them.

  // Replaces the value of the first top-level element with that tag, keeping
  // its place, or appends a new element.
  tlvtag_t set(uint32_t tag, const void* p, size_t n);
  tlvtag_t set(tlvtag_t const& e);
  // Replaces the value of element e of this buffer, at any depth.
  tlvtag_t set(tlvtag_t const& e, const void* p, size_t n);
  tlvtag_t set(tlvtag_t const& e, data_buffer const& d);
  // Inside the constructed element parent: replaces its first direct child with
  // that tag, else appends a new last child.
  tlvtag_t set(tlvtag_t const& parent, uint32_t tag, const void* p, size_t n);
  tlvtag_t set(tlvtag_t const& parent, tlvtag_t const& e);
  tlvtag_t set(tlvtag_t const& parent, uint32_t tag, data_buffer const& d);

  // Typed setters: std::string (its characters), unsigned char (1 byte), int
  // (4 bytes little-endian) and data_buffer (its bytes, e.g. a nested buffer).
  template <typename T>
  tlvtag_t set(tag_type_w tag, T const& v);

  // Adds a new top-level element at the end, even when the tag is present.
  tlvtag_t append(uint32_t tag, const void* p, size_t n);
  tlvtag_t append(tlvtag_t const& e);
  // Adds a new last child inside the constructed element parent.
  tlvtag_t append(tlvtag_t const& parent, uint32_t tag, const void* p, size_t n);
  tlvtag_t append(tlvtag_t const& parent, tlvtag_t const& e);
  tlvtag_t append(tlvtag_t const& parent, uint32_t tag, data_buffer const& d);
  template <typename T>
  tlvtag_t append(uint32_t tag, T const& v);

  // Removes the first top-level element with that tag.
  void erase(uint32_t tag);
  // Removes element e of this buffer at any depth.
  void erase(tlvtag_t const& e);
  // erase(tag) for each listed tag, stopping once the buffer is empty.
  void erase(DOL const& list);

 protected:
  typedef std::vector<unsigned long long> path_t;

  std::vector<unsigned char> storage;

  // Grows storage to (need rounded down to 256) + 256 bytes when smaller.
  void realloc_data_buffer(size_t need);
  // Offsets of e and of the elements enclosing it, outermost first; empty when
  // e is not an element of this buffer.
  path_t path(tlvtag_t const& e) const;
  tlvtag_t find_parent(tlvtag_t const& e) const;

 private:
  // True when [p, p+n) overlaps the storage (the source of a copy must then be
  // kept aside before the bytes change).
  bool instorage(const void* p, size_t n) const;
  tlvtag_t element_at(unsigned long long off) const;
  // Total change of the sequence once the count enclosing elements of encl take
  // a change of their value by change bytes; *peak (when given) is the largest
  // extent the sequence reaches on the way.
  long long calculateadjustment(path_t const& encl, size_t count, long long change,
                                size_t* peak) const;
  // Rewrites those length fields; end is the current end of the bytes.
  long long adjust(path_t const& encl, size_t count, long long change, size_t end);
  tlvtag_t appendvalue(path_t const& encl, uint32_t tag, const void* p, size_t n);
  tlvtag_t setvalue(path_t const& epath, const void* p, size_t n);
  void erasepath(path_t const& epath);
};

template <typename T>
tlvtag_t TlvBuff::set(tag_type_w, T const&) {
  static_assert(!std::is_same<T, T>::value,
                "typed set: std::string, unsigned char, int or data_buffer");
  return tlvtag_t();
}
template <>
tlvtag_t TlvBuff::set<std::string>(tag_type_w tag, std::string const& v);
template <>
tlvtag_t TlvBuff::set<unsigned char>(tag_type_w tag, unsigned char const& v);
template <>
tlvtag_t TlvBuff::set<int>(tag_type_w tag, int const& v);
template <>
tlvtag_t TlvBuff::set<TlvBuff::data_buffer>(tag_type_w tag, data_buffer const& v);

template <typename T>
tlvtag_t TlvBuff::append(uint32_t, T const&) {
  static_assert(!std::is_same<T, T>::value, "typed append: std::string");
  return tlvtag_t();
}
template <>
tlvtag_t TlvBuff::append<std::string>(uint32_t tag, std::string const& v);

// Fluent builder of one context: add() appends a top-level element and puts the
// cursor on it; child() appends inside the cursor element and keeps the cursor
// on that element at its new place.
class CtxBuilder {
 public:
  CtxBuilder();
  explicit CtxBuilder(uint32_t tag);
  CtxBuilder(uint32_t tag, const void* p, size_t n);
  CtxBuilder(uint32_t tag, TlvBuff::data_buffer const& d);
  explicit CtxBuilder(tlvtag_t const& e);

  CtxBuilder& add(uint32_t tag);
  CtxBuilder& add(uint32_t tag, const void* p, size_t n);
  CtxBuilder& add(uint32_t tag, TlvBuff::data_buffer const& d);
  CtxBuilder& add(tlvtag_t const& e);

  CtxBuilder& child(uint32_t tag);
  CtxBuilder& child(uint32_t tag, const void* p, size_t n);
  CtxBuilder& child(uint32_t tag, TlvBuff::data_buffer const& d);
  CtxBuilder& child(tlvtag_t const& e);

  TlvBuff& get() { return ctx; }
  operator TlvBuff&() { return ctx; }
  const tlvtag_t& getcursor() const { return cursor; }

 private:
  TlvBuff ctx;
  tlvtag_t cursor;
};

#endif  // TILLGATE_FOUNDATION_TLV_TLVBUFF_H
