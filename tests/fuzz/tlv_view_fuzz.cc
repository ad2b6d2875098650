// Arbitrary bytes into the TLV view, iterator, lookups, typed reads, data
// object lists and card data masks. Every located element must lie inside the
// input.
//
// CI runs it briefly; a longer run:
//   CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DTILLGATE_FUZZ=ON
//   cmake --build build/fuzz --target tlv_view_fuzz
//   mkdir -p corpus/tlv_view && build/fuzz/tests/fuzz/tlv_view_fuzz corpus/tlv_view \
//       -max_total_time=3600 -max_len=4096 -jobs=4 -workers=4
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/tlv/carddata.h"
#include "foundation/tlv/tlvbuff.h"
#include "foundation/tracelog/tracelog.h"

namespace {

void Require(bool ok) {
  if (!ok) std::abort();
}

bool Inside(const tlvtag_t& e, const unsigned char* base, size_t n) {
  const uintptr_t r = reinterpret_cast<uintptr_t>(e.raw);
  const uintptr_t b = reinterpret_cast<uintptr_t>(base);
  return r >= b && r - b <= n && e.size <= n - (r - b) &&
         e.size == e.tagsize + e.lensize + e.length && e.value() == e.raw + e.tagsize + e.lensize;
}

void ReadAll(const tlvtag_t& e) {
  volatile unsigned sink = 0;
  sink = sink + e.value<unsigned char>(1) + e.value<unsigned short>(2) +
         static_cast<unsigned>(e.value<int>(3)) + e.value<unsigned int>(4);
  const std::string s = e.value<std::string>("d");
  const std::vector<unsigned char> v = e.value<std::vector<unsigned char>>({});
  Require(s.size() == e.length && v.size() == e.length);
  Require(e.length == 0 || std::memcmp(s.data(), e.value(), e.length) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const unsigned char* p = data;
  const TlvBuffView view(p, size);
  Require(view.empty() || view.getlength() == size);
  Require(view.check(p, size) <= size);

  // Walk every level; constructed values are walked only as far as they parse.
  std::vector<tag_iterator> stack(1, tag_iterator(p, size));
  size_t elements = 0;
  while (!stack.empty()) {
    tag_iterator& it = stack.back();
    if (!it.next()) {
      stack.pop_back();
      continue;
    }
    const tlvtag_t e = *it;
    Require(Inside(e, p, size));
    ReadAll(e);
    unsigned char out[16];
    const size_t t = bertlv::encodetag(e.tag, out, sizeof(out));
    Require(t == e.tagsize && std::memcmp(out, e.raw, t) == 0);
    uint32_t back = 0;
    Require(bertlv::decodetag(out, t, &back) == t && back == e.tag);
    ++elements;
    if (it.constructed()) {
      const TlvBuffView inner(e);
      Require(inner.empty() || inner.getlength() == e.length);
      const tag_iterator child = it.child();
      stack.push_back(child);
    }
  }

  // Lookups agree with the first element of each tag in a top-level walk.
  tag_iterator top = view.iterator();
  DOL present;
  while (top.next()) {
    const tlvtag_t found = view.get(top->tag);
    Require(found && found.tag == top->tag && found.raw <= top->raw);
    Require(view.isset(top->tag));
    present.add(top->tag);
  }
  Require(view.isset(present) == 0);

  // Codec and parse at every offset.
  for (size_t off = 0; off < size; ++off) {
    const tlvtag_t e = tlvtag_t::calculate(p + off, size - off);
    if (e) Require(Inside(e, p + off, size - off));
    size_t len = 0;
    const size_t l = bertlv::decodelen(p + off, size - off, &len);
    Require(l <= 9 && l <= size - off);
    bertlv::skiptag(p + off, size - off);
  }

  // Data object lists in both forms; raw() of a parsed list re-parses to it.
  for (bool withlen : {false, true}) {
    const DOL list(p, size, withlen);
    const std::vector<unsigned char> raw = list.raw();
    const DOL again(raw.data(), raw.size(), true);  // raw() always writes lengths
    Require(again.size() == list.size());
    Require(view.isset(list) == 0 || !view.isset(view.isset(list)));
  }

  // An owning copy keeps exactly the validated bytes.
  const TlvBuff copy(view);
  Require(copy.getlength() == view.getlength());

  // Card data masks of every kind cover exactly the input.
  for (carddata::Kind k :
       {carddata::kNone, carddata::kPan, carddata::kPackedPan, carddata::kSecret,
        carddata::kHostData, carddata::kBroken, carddata::kText, carddata::kAmount})
    Require(carddata::HiddenNibbles(k, p, size).size() == size);

  if (size < 1024 && elements < 256) {
    tracelog::SetLevel(tracelog::LEVEL_TRACE);  // no writer: formats, writes nothing
    view.dump();
    TlvBuffView::dump("RECV <-", p, size);
    tracelog::SetLevel(tracelog::LEVEL_FATAL);
  }
  return 0;
}
