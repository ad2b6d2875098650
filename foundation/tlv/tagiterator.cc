/*
 * Builds tag_iterator objects over a borrowed byte range. Copies share the range and the current
 * descriptor. child() opens a new iterator on the value bytes of the current constructed element,
 * so a nested walk holds one iterator per level.
 */
#include "foundation/tlv/tagiterator.h"

#include "foundation/tlv/bertlv.h"

tag_iterator::tag_iterator() : data(nullptr), length(0) {}

tag_iterator::tag_iterator(const unsigned char* d, size_t n) : data(d), length(n) {}

tag_iterator::tag_iterator(tag_iterator const& other)
    : data(other.data), length(other.length), current(other.current) {}

tag_iterator& tag_iterator::operator=(tag_iterator const& other) {
  if (this != &other) {
    data = other.data;
    length = other.length;
    current = other.current;
  }
  return *this;
}

bool tag_iterator::constructed() const { return bertlv::constructed(current.tag); }

tag_iterator tag_iterator::child() const {
  if (!current || !constructed()) return tag_iterator();
  return tag_iterator(current.value(), current.length);
}
