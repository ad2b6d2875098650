// tag_iterator: forward walk over sibling elements of a byte range it does not
// own (the top level of a buffer, or the value of one constructed element).
#ifndef TILLGATE_FOUNDATION_TLV_TAGITERATOR_H
#define TILLGATE_FOUNDATION_TLV_TAGITERATOR_H

#include <cstddef>

#include "foundation/tlv/tlvtagtype.h"

class tag_iterator {
 public:
  const unsigned char* data;
  size_t length;
  tlvtag_t current;  // element last reached; null before the first step and after the end

  tag_iterator();
  tag_iterator(const unsigned char* data, size_t length);
  tag_iterator(tag_iterator const& other);
  tag_iterator& operator=(tag_iterator const& other);

  bool empty() const { return data == nullptr || length == 0; }
  // Moves to the first element, then to each following sibling. False at the
  // end of the range or at the first bytes that do not parse; a further call
  // starts over from the first element.
  bool next() {
    if (empty()) return false;
    size_t offset = 0;
    if (current) {
      offset = static_cast<size_t>(current.f_.raw - data) + current.f_.size;
      if (offset >= length) {
        current.initialize();
        return false;
      }
    }
    return current.parse(data + offset, length - offset);
  }
  bool constructed() const;
  // Iterator over the value of the current element when it is valid and
  // constructed; otherwise an empty iterator.
  tag_iterator child() const;

  const tlvtag_t& operator*() const { return current; }
  const tlvtag_t* operator->() const { return &current; }
};

#endif  // TILLGATE_FOUNDATION_TLV_TAGITERATOR_H
