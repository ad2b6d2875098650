// Random edits applied to one TLV buffer: top-level and nested set/append,
// erase, copies whose source lies inside the buffer itself. After every edit
// the whole tree must re-parse (constructed values only ever receive
// well-formed sequences here), the returned element must be the one written,
// and a refused edit must change nothing.
//
// CI runs it briefly; a longer run:
//   CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DTILLGATE_FUZZ=ON
//   cmake --build build/fuzz --target tlv_edit_fuzz
//   mkdir -p corpus/tlv_edit && build/fuzz/tests/fuzz/tlv_edit_fuzz corpus/tlv_edit \
//       -max_total_time=3600 -max_len=2048 -jobs=4 -workers=4
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/tlv/tlvbuff.h"

namespace {

typedef std::vector<unsigned char> Bytes;

void Require(bool ok) {
  if (!ok) std::abort();
}

struct Input {
  const uint8_t* p;
  size_t n;
  uint8_t byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
};

const uint32_t kPrimitive[] = {0x5A, 0x1F01, 0x9F02, 0x1F818050, 0xDF01};
const uint32_t kConstructed[] = {0x3F70, 0x70, 0x3F71, 0xFF8101};
const uint32_t kInvalid[] = {0, 0x1F, 0x5F80, 0x1F0126};

Bytes Of(TlvBuffView const& v) {
  return v.getlength() ? Bytes(v.getdata(), v.getdata() + v.getlength()) : Bytes();
}

// True when the range is a whole sequence and every constructed value is too.
bool WellFormed(const unsigned char* p, size_t n) {
  std::vector<std::pair<const unsigned char*, size_t>> todo(1, {p, n});
  while (!todo.empty()) {
    const auto range = todo.back();
    todo.pop_back();
    size_t pos = 0;
    while (pos < range.second) {
      const tlvtag_t e = tlvtag_t::calculate(range.first + pos, range.second - pos);
      if (!e) return false;
      if (bertlv::constructed(e.tag) && e.length) todo.push_back({e.value(), e.length});
      pos += e.size;
    }
  }
  return true;
}

// Every element at every depth, outer ones first.
std::vector<tlvtag_t> Elements(TlvBuff const& b) {
  std::vector<tlvtag_t> out;
  std::vector<tag_iterator> stack(1, b.iterator());
  while (!stack.empty() && out.size() < 64) {
    tag_iterator& it = stack.back();
    if (!it.next()) {
      stack.pop_back();
      continue;
    }
    out.push_back(*it);
    if (it.constructed()) {
      const tag_iterator child = it.child();
      stack.push_back(child);
    }
  }
  return out;
}

size_t Length(Input& in) {
  const uint8_t b = in.byte();
  switch (b & 3) {
    case 0:
      return b >> 5;
    case 1:
      return 120 + (b >> 4);  // across the 127/128 boundary
    case 2:
      return 250 + (b >> 4);  // across 255/256
    default:
      return b;
  }
}

struct Source {
  const void* p = nullptr;
  size_t n = 0;
  Bytes expect;  // what the value must hold afterwards (when p is set)
};

// Value bytes for an element of the tag: random bytes or a reservation for a
// primitive tag; for a constructed one nothing, or the value of an element of
// the buffer itself (a well-formed sequence, read in place).
Source MakeSource(Input& in, bool constructed, std::vector<tlvtag_t> const& elems, Bytes& scratch) {
  Source s;
  const uint8_t how = in.byte();
  if (constructed) {
    for (const tlvtag_t& e : elems) {
      if ((how & 1) && bertlv::constructed(e.tag) && e.length) {
        s.p = e.value();
        s.n = e.length;
        break;
      }
    }
  } else if (how & 1) {
    s.n = Length(in);
    s.p = nullptr;
  } else if ((how & 2) && !elems.empty()) {
    const tlvtag_t& e = elems[in.byte() % elems.size()];
    if (!bertlv::constructed(e.tag)) {
      s.p = e.value();
      s.n = e.length;
    }
  } else {
    s.n = Length(in);
    scratch.assign(s.n, 0);
    for (size_t i = 0; i < s.n; ++i) scratch[i] = in.byte();
    s.p = s.n ? scratch.data() : nullptr;
  }
  if (s.p != nullptr) {
    const unsigned char* b = static_cast<const unsigned char*>(s.p);
    s.expect.assign(b, b + s.n);
  }
  return s;
}

void CheckResult(TlvBuff const& b, tlvtag_t const& r, uint32_t tag, Source const& s) {
  Require(static_cast<bool>(r));
  Require(r.tag == tag && r.length == s.n);
  const uintptr_t raw = reinterpret_cast<uintptr_t>(r.raw);
  const uintptr_t base = reinterpret_cast<uintptr_t>(b.getdata());
  Require(raw >= base && raw - base + r.size <= b.getlength());
  Require(tlvtag_t::calculate(r.raw, r.size).size == r.size);
  if (s.p != nullptr) Require(s.n == 0 || std::memcmp(r.value(), s.expect.data(), s.n) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  TlvBuff b;
  Bytes scratch;
  for (int step = 0; in.n > 0 && step < 64 && b.getlength() < 32768; ++step) {
    const std::vector<tlvtag_t> elems = Elements(b);
    const uint8_t op = in.byte();
    const bool cons = (op & 0x10) != 0;
    const uint32_t tag = cons ? kConstructed[in.byte() % 4] : kPrimitive[in.byte() % 5];
    const tlvtag_t target = elems.empty() ? tlvtag_t() : elems[in.byte() % elems.size()];
    const Bytes before = Of(b);
    const size_t cap = b.capacity();

    switch (op % 11) {
      case 0: {
        Source s = MakeSource(in, cons, elems, scratch);
        CheckResult(b, b.set(tag, s.p, s.n), tag, s);
        break;
      }
      case 1: {
        Source s = MakeSource(in, cons, elems, scratch);
        CheckResult(b, b.append(tag, s.p, s.n), tag, s);
        break;
      }
      case 2: {  // replace any element's value
        if (!target) break;
        Source s = MakeSource(in, bertlv::constructed(target.tag), elems, scratch);
        const uint32_t t = target.tag;
        CheckResult(b, b.set(target, s.p, s.n), t, s);
        break;
      }
      case 3:
      case 4: {  // set / append inside a constructed element
        if (!target) break;
        Source s = MakeSource(in, cons, elems, scratch);
        const bool ok = bertlv::constructed(target.tag);
        const tlvtag_t r =
            (op % 11) == 3 ? b.set(target, tag, s.p, s.n) : b.append(target, tag, s.p, s.n);
        if (ok) {
          CheckResult(b, r, tag, s);
        } else {
          Require(!r && Of(b) == before);
        }
        break;
      }
      case 5:
        b.erase(tag);
        break;
      case 6:
        if (target) {
          const size_t gone = target.size;
          b.erase(target);
          Require(b.getlength() <= before.size() - gone);
        }
        break;
      case 7: {  // refused edits
        const uint32_t bad = kInvalid[in.byte() % 4];
        Require(!b.set(bad, "x", 1) && !b.append(bad, "x", 1));
        if (target) Require(!b.append(target, bad, "x", 1));
        TlvBuff other(b);
        if (target) {
          const tlvtag_t foreign =
              tlvtag_t::calculate(other.getdata() + (target.raw - b.getdata()), target.size);
          Require(!b.set(foreign, "x", 1));
          b.erase(foreign);
        }
        Require(Of(b) == before);
        break;
      }
      case 8:
        b.appendto(b);
        Require(Of(b).size() == 2 * before.size());
        break;
      case 9: {
        b.copyto(b);
        TlvBuff copy(b);
        copy.move(b);
        b = TlvBuffView(b.getdata(), b.getlength());
        break;
      }
      default: {
        CtxBuilder cb(tag);
        cb.child(kPrimitive[in.byte() % 5], b.getdata(), 0);
        if (target && !bertlv::constructed(target.tag)) cb.child(target);
        b.copyto(cb.get());
        TlvBuffView(cb.get()).appendto(b);
        break;
      }
    }

    Require(WellFormed(b.getdata(), b.getlength()));
    if (op % 11 != 9) Require(b.capacity() >= cap);  // edits never shrink the storage
    Require(b.capacity() == 0 || (b.capacity() % 256 == 0 && b.capacity() > b.getlength()));
    Require(TlvBuffView(b.getdata(), b.getlength()).getlength() == b.getlength());
  }
  return 0;
}
