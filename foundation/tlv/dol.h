// DOL: an ordered list of tags, each with an optional length, as named by one
// side when it asks the other for data objects. Duplicates are kept.
#ifndef TILLGATE_FOUNDATION_TLV_DOL_H
#define TILLGATE_FOUNDATION_TLV_DOL_H

#include <cstddef>
#include <cstdint>
#include <vector>

class DOL {
 public:
  struct element {
    uint32_t tag;
    size_t length;  // 0 when parsed without lengths or added without one
  };
  typedef std::vector<element>::const_iterator const_iterator;

  DOL() {}
  // Parses n bytes of tag fields, each followed by a length field when withlen.
  // The list is kept only when the whole input parses; otherwise it is empty.
  DOL(const unsigned char* p, size_t n, bool withlen);

  const_iterator begin() const { return elements_.begin(); }
  const_iterator end() const { return elements_.end(); }
  bool empty() const { return elements_.empty(); }
  size_t size() const { return elements_.size(); }

  bool isset(uint32_t tag) const;
  void clear();
  DOL& add(uint32_t tag);
  DOL& add(element const& e);
  // Removes the first element with that tag, if any.
  void remove(uint32_t tag);

  static element get_element(uint32_t tag) { return element{tag, 0}; }
  static element get_element(element const& e) { return e; }

  // The list encoded: tag field then length field per element; a length of 255
  // is written as the single byte 00. Empty when some tag is not valid.
  std::vector<unsigned char> raw() const;

 private:
  std::vector<element> elements_;
};

#endif  // TILLGATE_FOUNDATION_TLV_DOL_H
