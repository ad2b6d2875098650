#ifndef TILLGATE_FOUNDATION_LOCALE_GETTEXT_H
#define TILLGATE_FOUNDATION_LOCALE_GETTEXT_H

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "foundation/pl/pl.h"

namespace pos_locale {

// One GNU .mo catalogue bound to a domain name. Only the lengths, offsets and a
// 16-bit CRC of every source text stay in memory; translations are read from
// the file on demand, so the file must stay in place.
class ctextdomain {
 public:
  struct msgid_t {
    uint32_t source_length;  // without the terminating NUL
    uint32_t source_offset;  // from the start of the file
    uint32_t translation_length;
    uint32_t translation_offset;
    uint16_t crc;  // low 16 bits of utils::CRC16 over the source
  };

  // Least-recently-used (source, translation) pairs, most recent first.
  class domain_cache {
   public:
    explicit domain_cache(size_t capacity);
    // The cached translation (now the most recent), or null when absent.
    // Valid until the next set().
    const std::string* get(std::string const& source);
    // Stores the pair as the most recent, evicting the least recent when
    // full; capacity 0 stores nothing. Returns the translation.
    const std::string& set(std::string const& source, std::string const& translation);

   private:
    std::list<std::pair<std::string, std::string>> items_;
    size_t size_;
    size_t capacity_;
  };

  // Loads dir + "/" + name + ".mo" (dir null: "."). A missing or malformed
  // file leaves the catalogue unloaded: every lookup returns its input.
  ctextdomain(const char* name, const char* dir);
  ~ctextdomain();
  ctextdomain(ctextdomain const&) = delete;
  ctextdomain& operator=(ctextdomain const&) = delete;

  // The translation, or msgid itself when there is none. A translation lives
  // in storage of the calling thread, valid until that thread's next lookup
  // that returns a translation; other threads do not disturb it.
  const char* gettext(const char* msgid);
  const char* name() const;

 private:
  int load();

  std::vector<msgid_t> records;
  std::string name_;
  std::string path;
  domain_cache cache;
  uint32_t magic;
  uint32_t loaded;
  pl::Mutex lock;
};

typedef std::list<ctextdomain*> domain_list;

// Process-wide; no lock: bind and select before translating.
extern domain_list domains;
extern ctextdomain* current_domain;

// Replaces a bound domain of the same name by a catalogue loaded from dir
// (null: "."); returns its name, null for a null domain. When the replaced
// domain was current, the new one becomes current.
const char* bindtextdomain(const char* domain, const char* dir);
// Makes a bound domain current; returns the current name, "" when none,
// null for a null domain.
const char* textdomain(const char* domain);
// The current domain's translation (see ctextdomain::gettext), or msgid.
const char* gettext(const char* msgid);
std::string get_current_locale_name();
domain_list::iterator lookup_domain(domain_list& list, const char* name);

}  // namespace pos_locale

#endif
