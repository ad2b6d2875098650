/*
 * Parses and rebuilds the tag list held by DOL. The constructor reads tag fields, and length
 * fields when withlen, through the bertlv decoders into a local list. The editing methods change
 * the list in place. raw() encodes the list back, asking each encoder for its field size before
 * writing.
 */
#include "foundation/tlv/dol.h"

#include "foundation/tlv/bertlv.h"

DOL::DOL(const unsigned char* p, size_t n, bool withlen) {
  if (p == nullptr || n == 0) return;
  std::vector<element> list;
  size_t pos = 0;
  while (pos < n) {
    uint32_t tag = 0;
    const size_t t = bertlv::decodetag(p + pos, n - pos, &tag);
    // A tag that fails to decode, or that decodes as 0, ends the parse. elements_ is filled only
    // by the final swap, so the object stays empty.
    if (t == 0 || tag == 0) return;
    pos += t;
    size_t len = 0;
    if (withlen) {
      const size_t l = bertlv::decodelen(p + pos, n - pos, &len);
      if (l == 0) return;
      pos += l;
    }
    list.push_back(element{tag, len});
  }
  elements_.swap(list);
}

bool DOL::isset(uint32_t tag) const {
  for (const element& e : elements_) {
    if (e.tag == tag) return true;
  }
  return false;
}

// Swapping with an empty vector also releases the capacity.
void DOL::clear() { std::vector<element>().swap(elements_); }

DOL& DOL::add(uint32_t tag) {
  elements_.push_back(element{tag, 0});
  return *this;
}

DOL& DOL::add(element const& e) {
  elements_.push_back(e);
  return *this;
}

void DOL::remove(uint32_t tag) {
  for (auto it = elements_.begin(); it != elements_.end(); ++it) {
    if (it->tag == tag) {
      elements_.erase(it);
      return;
    }
  }
}

std::vector<unsigned char> DOL::raw() const {
  std::vector<unsigned char> out;
  out.reserve(128);
  for (const element& e : elements_) {
    const size_t len = e.length == 255 ? 0 : e.length;
    // With no output buffer the encoders only report the field size. A size of 0 makes the whole
    // result empty.
    const size_t t = bertlv::encodetag(e.tag, nullptr, 0);
    const size_t l = bertlv::encodelen(len, nullptr, 0);
    if (t == 0 || l == 0) return std::vector<unsigned char>();
    const size_t at = out.size();
    out.resize(at + t + l);
    bertlv::encodetag(e.tag, &out[at], t);
    bertlv::encodelen(len, &out[at + t], l);
  }
  return out;
}
