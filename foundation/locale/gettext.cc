/*
 * Translates message ids through binary .mo catalogues, one ctextdomain per bound name. Binding
 * reads only the catalogue's index, keeping each entry's lengths, offsets and a CRC16 of its
 * source text. A lookup first tries a small most-recently-used cache, otherwise reopens the file,
 * compares candidates of equal CRC and length and reads the translation. The result is copied into
 * per-thread storage, so the returned pointer stays valid until that thread's next successful
 * translation.
 */
#include "foundation/locale/gettext.h"

#include <cstdio>
#include <cstring>

#include "foundation/pl/file.h"
#include "foundation/pl/thread.h"
#include "foundation/tracelog/tracelog.h"
#include "foundation/utils/conv.h"
#include "foundation/utils/crc.h"

namespace pos_locale {

// Owns each ctextdomain it points to; bindtextdomain replaces an entry of the same name rather
// than adding a second.
domain_list domains;
ctextdomain* current_domain = nullptr;

namespace {

// The catalogue magic 0x950412de with its bytes reversed.
const uint32_t kMoMagicSwapped = 0xde120495;
// Most translations a domain keeps before dropping the least recently used one.
const size_t kCacheCapacity = 36;
// Only the revision, count and the two table offsets after the magic are used from these words.
const int kHeaderWords = 7;

// Destroys the bound catalogues when the process ends; defined after
// `domains`, so it runs before the list itself is destroyed.
struct DomainReaper {
  ~DomainReaper() {
    for (ctextdomain* d : domains) {
      delete d;
    }
    domains.clear();
    current_domain = nullptr;
  }
} reaper;

void ReleaseText(void* text) { delete static_cast<std::string*>(text); }

// Storage of the translations handed to callers, one per thread.
pl::ThreadSlot returned_texts(ReleaseText);

// The calling thread's storage; null once the slot keeps nothing.
std::string* ReturnedText() {
  std::string* text = static_cast<std::string*>(returned_texts.get());
  if (text == nullptr) {
    text = new std::string;
    // When the slot refuses the string, null makes gettext answer with msgid.
    if (!returned_texts.set(text)) {
      delete text;
      return nullptr;
    }
  }
  return text;
}

// Closes the stream when the scope ends.
class OpenFile {
 public:
  explicit OpenFile(std::string const& path) : f_(pl::file::open(path.c_str(), "rb")) {}
  ~OpenFile() {
    if (f_ != nullptr) {
      pl::file::close(f_);
    }
  }
  OpenFile(OpenFile const&) = delete;
  OpenFile& operator=(OpenFile const&) = delete;

  bool ok() const { return f_ != nullptr; }

  // -1 when the size cannot be told.
  int64_t size() {
    if (pl::file::seek(f_, 0, SEEK_END) != 0) {
      return -1;
    }
    const int64_t n = pl::file::tell(f_);
    if (pl::file::seek(f_, 0, SEEK_SET) != 0) {
      return -1;
    }
    return n;
  }

  bool read_word(uint32_t* w) { return pl::file::read(w, 4, 1, f_) == 1; }

  // Reads n bytes at offset into *out; false on any short read.
  bool read_at(uint32_t offset, uint32_t n, std::string* out) {
    out->clear();
    if (n == 0) {
      return true;
    }
    // seek takes a signed 32-bit offset, so larger offsets are refused rather than wrapped.
    if (offset > static_cast<uint32_t>(INT32_MAX) ||
        pl::file::seek(f_, static_cast<int32_t>(offset), SEEK_SET) != 0) {
      return false;
    }
    // An empty read returned early above; gettext then treats the empty result as no translation.
    out->resize(n);
    return pl::file::read(&(*out)[0], 1, n, f_) == n;
  }

  bool seek(uint32_t offset) {
    return offset <= static_cast<uint32_t>(INT32_MAX) &&
           pl::file::seek(f_, static_cast<int32_t>(offset), SEEK_SET) == 0;
  }

 private:
  unsigned long* f_;
};

uint16_t TextCrc(const void* data, size_t n) {
  return static_cast<uint16_t>(utils::CRC16(data, static_cast<unsigned int>(n)) & 0xFFFF);
}

// A (length, offset) pair fits when its bytes lie inside a file of `size` bytes.
bool Fits(uint64_t offset, uint64_t length, uint64_t size) {
  // offset is checked first so size - offset cannot wrap: size 100, offset 90, length 20 fails
  // because 20 > 10.
  return offset <= size && length <= size - offset;
}

}  // namespace

// ---- domain_cache --------------------------------------------------------

ctextdomain::domain_cache::domain_cache(size_t capacity) : size_(0), capacity_(capacity) {}

const std::string* ctextdomain::domain_cache::get(std::string const& source) {
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (it->first == source) {
      // splice moves the hit to the front without copying, leaving the least recently used entry
      // at the back.
      items_.splice(items_.begin(), items_, it);
      return &items_.front().second;
    }
  }
  return nullptr;
}

const std::string& ctextdomain::domain_cache::set(std::string const& source,
                                                  std::string const& translation) {
  if (capacity_ == 0) {
    // With no capacity nothing is stored; gettext copies the caller's translation at once.
    return translation;
  }
  if (size_ >= capacity_) {
    // No duplicate check is needed: gettext calls set only after get missed, under the same lock.
    items_.pop_back();
    --size_;
  }
  items_.emplace_front(source, translation);
  ++size_;
  return items_.front().second;
}

// ---- ctextdomain ---------------------------------------------------------

ctextdomain::ctextdomain(const char* name, const char* dir)
    : cache(kCacheCapacity), magic(kMoMagicSwapped), loaded(0) {
  if (name == nullptr) {
    return;
  }
  name_ = name;
  // A null dir means the current directory; ("ru", "/lang") gives "/lang/ru.mo".
  path = std::string(dir != nullptr ? dir : ".") + "/" + name_ + ".mo";
  if (load() == 0) {
    loaded = 1;
  } else {
    // A failed load leaves loaded 0, so gettext returns every msgid unchanged, and the partly
    // filled index is freed.
    records.clear();
    records.shrink_to_fit();
  }
}

ctextdomain::~ctextdomain() {}

const char* ctextdomain::name() const { return name_.c_str(); }

// 0 loaded; -1 no file or short header, -2 revision, -3 short read,
// -4 tables or texts that do not fit in the file (logged).
int ctextdomain::load() {
  OpenFile file(path);
  if (!file.ok()) {
    if (pl::file::not_regular(path.c_str())) {
      tracelog::Error("Catalogue [%s] refused: not a regular file", path.c_str());
    }
    return -1;
  }
  const int64_t file_size = file.size();
  uint32_t header[kHeaderWords];
  for (uint32_t& w : header) {
    if (!file.read_word(&w)) {
      return -1;
    }
  }
  // Any first word but the magic in host order means the other byte order.
  const bool swapped = header[0] != utils::conv_htonl(magic);
  if (swapped) {
    for (uint32_t& w : header) {
      w = utils::conv_htonl(w);
    }
  }
  const uint32_t revision = header[1];
  if (revision != 0 && revision != 0x10001) {
    return -2;
  }
  const uint32_t count = header[2];
  const uint32_t source_table = header[3];
  const uint32_t translation_table = header[4];

  // Each table entry is two 32-bit words, length then offset, so count entries take count * 8
  // bytes, computed in 64 bits so a large count cannot wrap.
  const uint64_t table_bytes = static_cast<uint64_t>(count) * 8;
  if (file_size < 0 || !Fits(source_table, table_bytes, static_cast<uint64_t>(file_size)) ||
      !Fits(translation_table, table_bytes, static_cast<uint64_t>(file_size))) {
    tracelog::Error(
        "Catalogue [%s] refused: %u entries at offsets %u and %u do not fit in %lld bytes",
        path.c_str(), count, source_table, translation_table, static_cast<long long>(file_size));
    return -4;
  }

  // Entry i of the source table and entry i of the translation table fill the same record.
  records.assign(count, msgid_t());
  if (!file.seek(source_table)) {
    return -3;
  }
  for (msgid_t& r : records) {
    if (!file.read_word(&r.source_length) || !file.read_word(&r.source_offset)) {
      return -3;
    }
  }
  if (!file.seek(translation_table)) {
    return -3;
  }
  for (msgid_t& r : records) {
    if (!file.read_word(&r.translation_length) || !file.read_word(&r.translation_offset)) {
      return -3;
    }
  }

  std::string source;
  for (size_t i = 0; i < records.size(); ++i) {
    msgid_t& r = records[i];
    if (swapped) {
      r.source_length = utils::conv_htonl(r.source_length);
      r.source_offset = utils::conv_htonl(r.source_offset);
      r.translation_length = utils::conv_htonl(r.translation_length);
      r.translation_offset = utils::conv_htonl(r.translation_offset);
    }
    if (!Fits(r.source_offset, r.source_length, static_cast<uint64_t>(file_size)) ||
        !Fits(r.translation_offset, r.translation_length, static_cast<uint64_t>(file_size))) {
      tracelog::Error("Catalogue [%s] refused: entry %lld lies outside the file's %lld bytes",
                      path.c_str(), static_cast<long long>(i), static_cast<long long>(file_size));
      return -4;
    }
    // The source text is read only to compute its CRC and is not kept.
    if (!file.read_at(r.source_offset, r.source_length, &source)) {
      return -3;
    }
    r.crc = TextCrc(source.data(), source.size());
  }
  return 0;
}

const char* ctextdomain::gettext(const char* msgid) {
  if (loaded == 0 || msgid == nullptr) {
    return msgid;
  }
  pl::MutexGuard guard(lock);

  const std::string wanted(msgid);
  std::string* returned = ReturnedText();
  if (returned == nullptr) return msgid;
  if (const std::string* cached = cache.get(wanted)) {
    *returned = *cached;
    return returned->c_str();
  }

  // A cache miss reopens the catalogue, which load closed; a file that cannot be opened now gives
  // msgid.
  OpenFile file(path);
  if (!file.ok()) {
    return msgid;
  }
  const uint16_t crc = TextCrc(wanted.data(), wanted.size());
  std::string source;
  for (const msgid_t& r : records) {
    // CRC and length are a cheap filter; different texts with equal CRCs are told apart by the
    // full comparison below.
    if (r.crc != crc || r.source_length != wanted.size()) {
      continue;
    }
    if (!file.read_at(r.source_offset, r.source_length, &source)) {
      return msgid;
    }
    if (source != wanted) {
      continue;
    }
    std::string translation;
    // An empty translation counts as untranslated and is not cached.
    if (!file.read_at(r.translation_offset, r.translation_length, &translation) ||
        translation.empty()) {
      return msgid;
    }
    *returned = cache.set(wanted, translation);
    return returned->c_str();
  }
  // Misses are not cached, so asking again re-reads the file.
  return msgid;
}

// ---- process-wide domain ---------------------------------------------------

domain_list::iterator lookup_domain(domain_list& list, const char* name) {
  // Linear search by name; name must not be null, which both callers ensure.
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (std::strcmp((*it)->name(), name) == 0) {
      return it;
    }
  }
  return list.end();
}

const char* bindtextdomain(const char* domain, const char* dir) {
  if (domain == nullptr) {
    return nullptr;
  }
  // domain may be the name of the catalogue destroyed below.
  const std::string name(domain);
  bool was_current = false;
  const auto old = lookup_domain(domains, name.c_str());
  if (old != domains.end()) {
    was_current = (*old == current_domain);
    delete *old;
    domains.erase(old);
  }
  // Appended even when its load failed, in which case it returns ids unchanged; the current domain
  // moves to it only when the replaced one was current.
  ctextdomain* fresh = new ctextdomain(name.c_str(), dir);
  domains.push_back(fresh);
  if (was_current) {
    current_domain = fresh;
  }
  return fresh->name();
}

const char* textdomain(const char* domain) {
  if (domain == nullptr) {
    return nullptr;
  }
  // An unknown name leaves the current domain unchanged; the returned name is the current one's,
  // or "" when none is set.
  const auto it = lookup_domain(domains, domain);
  if (it != domains.end()) {
    current_domain = *it;
  }
  return current_domain != nullptr ? current_domain->name() : "";
}

const char* gettext(const char* msgid) {
  if (msgid == nullptr || current_domain == nullptr) {
    return msgid;
  }
  return current_domain->gettext(msgid);
}

std::string get_current_locale_name() {
  return current_domain != nullptr ? current_domain->name() : std::string();
}

}  // namespace pos_locale
