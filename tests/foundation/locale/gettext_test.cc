/*
 * Tests pos_locale::ctextdomain and the process-wide domain functions against .mo catalogues that
 * the tests write themselves. MoWriter lays out a catalogue byte by byte. Its Patch and
 * pair-offset helpers let a test corrupt one header or table word, to check that a file whose
 * tables or texts do not fit is refused with a single error line. The fixture gives each test a
 * fresh temporary directory and deletes the files it recorded. Other tests pin the 36-entry
 * recency cache, texts outliving the file or another thread's lookups, and the binding and
 * selecting of domains.
 */
#include "foundation/locale/gettext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "foundation/pl/dir.h"
#include "support/deadline.h"
#include "support/recording_log_writer.h"
#include "support/platform.h"

namespace {

// An empty source is the header entry; an empty translation counts as untranslated, so its lookup
// returns the msgid.
struct MoEntry {
  std::string source;
  std::string translation;
};

// Writes a GNU .mo catalogue: header, source table, translation table, then
// every text followed by a NUL. No hash table. Word byte order little- or
// big-endian.
class MoWriter {
 public:
  // Offsets of header words; the magic at 0 and the revision at 4 come before them.
  static const size_t kCountAt = 8;
  static const size_t kSourceTableAt = 12;
  static const size_t kTranslationTableAt = 16;

  // Seven 4-byte header words take 28 bytes, so the source table starts at 28; each table row is 8
  // bytes (length without the NUL, then offset), and the texts follow both tables. For the five
  // Sample entries: source table at 28, translation table at 68, texts at 108.
  static std::string Build(std::vector<MoEntry> const& entries, bool big_endian = false,
                           uint32_t revision = 0) {
    const uint32_t n = static_cast<uint32_t>(entries.size());
    const uint32_t source_table = 28;
    const uint32_t translation_table = source_table + 8 * n;
    std::string texts;
    std::vector<uint32_t> sources, translations;
    // All source texts go before any translation text; the cache test relies on this to find the
    // first translation.
    uint32_t text_at = translation_table + 8 * n;
    for (const MoEntry& e : entries) {
      sources.push_back(static_cast<uint32_t>(e.source.size()));
      sources.push_back(text_at + static_cast<uint32_t>(texts.size()));
      texts += e.source + '\0';
    }
    for (const MoEntry& e : entries) {
      translations.push_back(static_cast<uint32_t>(e.translation.size()));
      translations.push_back(text_at + static_cast<uint32_t>(texts.size()));
      texts += e.translation + '\0';
    }
    std::string out;
    // Magic, revision, count and the two table offsets, then a hash table size and offset of 0.
    for (uint32_t w : {0x950412deu, revision, n, source_table, translation_table, 0u, 0u}) {
      Put(&out, w, big_endian);
    }
    for (uint32_t w : sources) Put(&out, w, big_endian);
    for (uint32_t w : translations) Put(&out, w, big_endian);
    return out + texts;
  }

  // Overwrites the little-endian word at offset.
  static void Patch(std::string* mo, size_t offset, uint32_t w) {
    // Always little-endian, so it suits catalogues built with big_endian false.
    std::string bytes;
    Put(&bytes, w, false);
    mo->replace(offset, 4, bytes);
  }

  // Offset of entry i's (length, offset) pair in the source or translation table.
  static size_t SourcePairAt(size_t i) { return 28 + 8 * i; }
  // The length word sits at the returned offset and the text offset 4 bytes after it.
  static size_t TranslationPairAt(size_t n, size_t i) { return 28 + 8 * n + 8 * i; }

 private:
  // Least significant byte first unless big_endian: 28 becomes 1C 00 00 00, or 00 00 00 1C
  // big-endian.
  static void Put(std::string* out, uint32_t w, bool big_endian) {
    for (int i = 0; i < 4; ++i) {
      const int shift = big_endian ? 24 - 8 * i : 8 * i;
      out->push_back(static_cast<char>((w >> shift) & 0xFF));
    }
  }
};

// Each path written is recorded in written_ and removed in TearDown before the directory, which
// std::remove deletes only when empty.
class GettextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tg_gettext_XXXXXX";
    ASSERT_NE(test_support::MakeTempDir(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    for (const std::string& f : written_) std::remove(f.c_str());
    std::remove(dir_.c_str());
  }
  // Writes dir_/name.mo.
  void WriteMo(std::string const& name, std::string const& bytes) {
    // The path is recorded on every call, so a name written in several rounds is listed several
    // times; the extra removals just fail.
    const std::string path = dir_ + "/" + name + ".mo";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    written_.push_back(path);
  }
  // Rewrites len bytes at offset of dir_/name.mo in place.
  void Overwrite(std::string const& name, size_t offset, std::string const& bytes) {
    // in|out without trunc keeps the file's length and every byte outside the rewritten range.
    std::fstream f(dir_ + "/" + name + ".mo", std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  std::string dir_;
  std::vector<std::string> written_;
};

const std::vector<MoEntry>& Sample() {
  static const std::vector<MoEntry> entries = {
      {"", "Content-Type: text/plain; charset=UTF-8\n"},
      {"Operation", "Operacija"},
      {"Cancel", "Otmena"},
      {"Untranslated", ""},
      {"Amount %s", "Summa %s"},
  };
  return entries;
}

// For a null expectation, EXPECT_EQ compares pointers, so gettext must return the caller's own
// msgid; "Operatio" and "Operation!" show that only exact matches translate.
TEST_F(GettextTest, TranslatesInBothByteOrders) {
  struct Lookup {
    const char* msgid;
    const char* expected;  // null: the very msgid pointer comes back
  };
  const Lookup lookups[] = {
      {"Operation", "Operacija"}, {"Cancel", "Otmena"},
      {"Amount %s", "Summa %s"},  {"", "Content-Type: text/plain; charset=UTF-8\n"},
      {"Untranslated", nullptr},  {"Missing", nullptr},
      {"Operatio", nullptr},      {"Operation!", nullptr},
  };
  for (bool big_endian : {false, true}) {
    WriteMo("sample", MoWriter::Build(Sample(), big_endian));
    pos_locale::ctextdomain catalogue("sample", dir_.c_str());
    EXPECT_STREQ(catalogue.name(), "sample");
    for (int round = 0; round < 2; ++round) {  // the second round is served by the cache
      for (const Lookup& l : lookups) {
        const char* got = catalogue.gettext(l.msgid);
        if (l.expected == nullptr) {
          EXPECT_EQ(got, l.msgid) << l.msgid << " big_endian=" << big_endian;
        } else {
          EXPECT_STREQ(got, l.expected) << l.msgid << " big_endian=" << big_endian;
        }
      }
    }
    EXPECT_EQ(catalogue.gettext(nullptr), nullptr);
  }
}

// A catalogue with a refused revision still constructs, and every lookup then returns the msgid
// pointer.
TEST_F(GettextTest, RevisionDecidesWhetherTheCatalogueLoads) {
  struct Case {
    uint32_t revision;
    bool loads;
  };
  const Case cases[] = {{0, true}, {0x10001, true}, {1, false}, {0x10000, false}};
  for (const Case& c : cases) {
    for (bool big_endian : {false, true}) {
      WriteMo("rev", MoWriter::Build(Sample(), big_endian, c.revision));
      pos_locale::ctextdomain catalogue("rev", dir_.c_str());
      const char* msgid = "Cancel";
      if (c.loads) {
        EXPECT_STREQ(catalogue.gettext(msgid), "Otmena") << c.revision;
      } else {
        EXPECT_EQ(catalogue.gettext(msgid), msgid) << c.revision;
      }
    }
  }
}

// Files shorter than the 28-byte header are refused silently; once the header is whole, a count,
// table offset, text length or text offset reaching past the file end brings exactly one error
// line naming bad.mo.
TEST_F(GettextTest, RefusesTruncatedAndLyingFiles) {
  const std::string good = MoWriter::Build(Sample());
  const size_t n = Sample().size();
  struct Case {
    const char* what;
    std::string bytes;
    bool logged;  // refused for not fitting the file, with a log line
  };
  auto patched = [&](size_t offset, uint32_t w) {
    std::string mo = good;
    MoWriter::Patch(&mo, offset, w);
    return mo;
  };
  // 0x20000000 rows of 8 bytes is exactly 2^32, which is 0 in 32-bit arithmetic, so that case
  // shows the table size is not taken modulo 2^32. A count of size/8 puts the end of the source
  // table, which starts at 28, past the file end.
  const Case cases[] = {
      {"empty file", "", false},
      {"short header", good.substr(0, 27), false},
      {"huge count", patched(MoWriter::kCountAt, 0xFFFFFFFFu), true},
      {"count whose table size wraps 32 bits", patched(MoWriter::kCountAt, 0x20000000u), true},
      {"count one too many", patched(MoWriter::kCountAt, static_cast<uint32_t>(good.size() / 8)),
       true},
      {"source table beyond the end", patched(MoWriter::kSourceTableAt, 0x7FFFFFF0u), true},
      {"translation table wraps", patched(MoWriter::kTranslationTableAt, 0xFFFFFFF8u), true},
      {"source offset beyond the end", patched(MoWriter::SourcePairAt(1) + 4, 0x10000000u), true},
      {"source length beyond the end", patched(MoWriter::SourcePairAt(2), 0xFFFFFFF0u), true},
      {"offset plus length wraps", patched(MoWriter::SourcePairAt(2) + 4, 0xFFFFFFF0u), true},
      {"translation length beyond the end", patched(MoWriter::TranslationPairAt(n, 1), 0x7FFFFFFFu),
       true},
      {"truncated texts", good.substr(0, good.size() - 12), true},
      {"truncated tables", good.substr(0, 40), true},
  };
  for (const Case& c : cases) {
    WriteMo("bad", c.bytes);
    // Capture starts before the constructor, so lines logged while loading are recorded.
    test_support::ScopedLogCapture capture(tracelog::LEVEL_TRACE);
    pos_locale::ctextdomain catalogue("bad", dir_.c_str());
    // Even the empty msgid, the header's key, comes back untranslated.
    for (const char* msgid : {"Cancel", "Operation", ""}) {
      EXPECT_EQ(catalogue.gettext(msgid), msgid) << c.what;
    }
    const std::vector<test_support::LogLine> lines = capture.Lines();
    if (c.logged) {
      ASSERT_EQ(lines.size(), 1u) << c.what;
      EXPECT_EQ(lines[0].label, tracelog::LVL_ERROR) << c.what;
      EXPECT_NE(lines[0].text.find("bad.mo"), std::string::npos) << lines[0].text;
      EXPECT_NE(lines[0].text.find("refused"), std::string::npos) << lines[0].text;
    } else {
      EXPECT_TRUE(lines.empty()) << c.what;
    }
  }
}

// A missing file and a null name both construct without a log line and fall back to the msgid
// pointer.
TEST_F(GettextTest, MissingFileTranslatesNothing) {
  pos_locale::ctextdomain catalogue("absent", dir_.c_str());
  const char* msgid = "Cancel";
  EXPECT_EQ(catalogue.gettext(msgid), msgid);
  pos_locale::ctextdomain unnamed(nullptr, dir_.c_str());
  EXPECT_EQ(unnamed.gettext(msgid), msgid);
}

// A catalogue that is a folder or a FIFO no one writes is refused at once,
// with a line that says why.
TEST_F(GettextTest, CatalogueThatIsNoRegularFileIsRefused) {
  std::vector<std::string> names = {"folder"};
  ASSERT_EQ(0, pl::dir::mkdir((dir_ + "/folder.mo").c_str(), 0700));
  written_.push_back(dir_ + "/folder.mo");
  if (test_support::MakeFifo((dir_ + "/fifo.mo").c_str())) {
    names.push_back("fifo");
    written_.push_back(dir_ + "/fifo.mo");
  }
  for (std::string const& name : names) {
    test_support::ScopedLogCapture capture(tracelog::LEVEL_TRACE);
    {
      // Opening a FIFO for reading blocks until a writer appears, so construction runs under a
      // 60-second Deadline labelled with the catalogue.
      test_support::Deadline guard(60, "catalogue " + name);
      pos_locale::ctextdomain catalogue(name.c_str(), dir_.c_str());
      EXPECT_STREQ("Cancel", catalogue.gettext("Cancel")) << name;
    }
    const std::vector<test_support::LogLine> lines = capture.Lines();
    ASSERT_EQ(1u, lines.size()) << name;
    EXPECT_EQ(tracelog::LVL_ERROR, lines[0].label);
    EXPECT_EQ("Catalogue [" + dir_ + "/" + name + ".mo] refused: not a regular file",
              lines[0].text);
  }
}

// count entries "text N" -> "trNNNN" (fixed width, so a rewrite keeps the length).
std::vector<MoEntry> Numbered(int count) {
  // Each translation is six characters plus its NUL, 7 bytes, the stride the cache test uses to
  // rewrite them in place.
  std::vector<MoEntry> entries;
  for (int i = 0; i < count; ++i) {
    char tr[16];
    std::snprintf(tr, sizeof tr, "tr%04d", i);
    entries.push_back({"text " + std::to_string(i), tr});
  }
  return entries;
}

TEST_F(GettextTest, CacheKeepsThe36MostRecentlyUsedTranslations) {
  const std::vector<MoEntry> entries = Numbered(40);
  const std::string mo = MoWriter::Build(entries);
  WriteMo("lru", mo);
  pos_locale::ctextdomain catalogue("lru", dir_.c_str());

  // After texts 0 to 35 and a hit on text 0, text 1 is the least recent, so text 36 evicts it.
  for (int i = 0; i < 36; ++i) {
    ASSERT_STREQ(catalogue.gettext(entries[i].source.c_str()), entries[i].translation.c_str());
  }
  // A hit makes text 0 the most recent, so text 36 evicts text 1 instead.
  ASSERT_STREQ(catalogue.gettext("text 0"), "tr0000");
  ASSERT_STREQ(catalogue.gettext("text 36"), "tr0036");

  // Change every translation on disk (same lengths): only evicted texts see it.
  const std::string texts_start = "tr0000";
  // Found among the translations, since Build writes all sources first and no "text N" contains
  // "tr".
  const size_t first = mo.find(texts_start);
  ASSERT_NE(first, std::string::npos);
  for (int i = 0; i < 40; ++i) {
    char changed[16];
    std::snprintf(changed, sizeof changed, "NEW%03d", i);
    // "NEW%03d" is six characters like "trNNNN", so the table lengths stay valid; the string built
    // from the array has no NUL, so each terminator stays in place.
    Overwrite("lru", first + 7 * static_cast<size_t>(i), changed);
  }
  // Hits come before misses: after the hits on 0, 2 and 36, text 3 is the least recent, so the
  // miss on text 1 evicts 3 and not a text checked here. Misses read the rewritten file.
  EXPECT_STREQ(catalogue.gettext("text 0"), "tr0000");
  EXPECT_STREQ(catalogue.gettext("text 2"), "tr0002");
  EXPECT_STREQ(catalogue.gettext("text 36"), "tr0036");
  EXPECT_STREQ(catalogue.gettext("text 1"), "NEW001");
  EXPECT_STREQ(catalogue.gettext("text 39"), "NEW039");
}

// set returns the value it was given even when nothing is stored; get returns a pointer to the
// stored text or null, and a get makes its key the most recent.
TEST_F(GettextTest, DomainCacheCapacityZeroStoresNothing) {
  pos_locale::ctextdomain::domain_cache none(0);
  EXPECT_EQ(none.set("a", "b"), "b");
  EXPECT_EQ(none.get("a"), nullptr);

  pos_locale::ctextdomain::domain_cache two(2);
  two.set("a", "1");
  two.set("b", "2");
  ASSERT_NE(two.get("a"), nullptr);  // a is now the most recent
  two.set("c", "3");                 // evicts b
  EXPECT_EQ(two.get("b"), nullptr);
  ASSERT_NE(two.get("a"), nullptr);
  EXPECT_EQ(*two.get("a"), "1");
  ASSERT_NE(two.get("c"), nullptr);
  EXPECT_EQ(*two.get("c"), "3");
}

TEST_F(GettextTest, ReturnedTextSurvivesLookupsOnOtherThreads) {
  const std::vector<MoEntry> entries = Numbered(40);
  WriteMo("threads", MoWriter::Build(entries));
  pos_locale::ctextdomain catalogue("threads", dir_.c_str());

  // Text 0's pointer is taken before 39 lookups on another thread push it out of the 36-slot
  // cache; it must still hold the text afterwards.
  const char* mine = catalogue.gettext("text 0");
  // Another thread evicts text 0 from the cache and fills it with others.
  std::thread other([&] {
    for (int i = 1; i < 40; ++i) catalogue.gettext(entries[i].source.c_str());
  });
  other.join();
  EXPECT_STREQ(mine, "tr0000");

  // Several threads translating at once each see their own texts.
  std::vector<std::thread> workers;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&, t] {
      for (int k = 0; k < 300; ++k) {
        // Thread t starts at entry 7t, so the four threads walk the 40 entries from staggered
        // points; each counts failures in its own slot of wrong.
        const int i = (t * 7 + k) % 40;
        const char* got = catalogue.gettext(entries[i].source.c_str());
        if (std::strcmp(got, entries[i].translation.c_str()) != 0) ++wrong[t];
      }
    });
  }
  for (std::thread& w : workers) w.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST_F(GettextTest, CachedTextsOutliveTheFile) {
  WriteMo("gone", MoWriter::Build(Sample()));
  pos_locale::ctextdomain catalogue("gone", dir_.c_str());
  EXPECT_STREQ(catalogue.gettext("Cancel"), "Otmena");
  std::remove((dir_ + "/gone.mo").c_str());
  // Cached text outlives the file; "Operation" was never looked up, so with the file gone it comes
  // back as the msgid pointer.
  EXPECT_STREQ(catalogue.gettext("Cancel"), "Otmena");
  const char* msgid = "Operation";
  EXPECT_EQ(catalogue.gettext(msgid), msgid);
}

// The process-wide domain list: kept in one test so the order of steps holds
// whatever else runs in the process.
TEST_F(GettextTest, BindingAndSelectingDomains) {
  // domains and current_domain are process globals that no other test here touches. Before any
  // selection, gettext returns the msgid, an unknown name given to textdomain returns "", and null
  // arguments return null.
  const char* msgid = "Cancel";
  EXPECT_EQ(pos_locale::gettext(msgid), msgid);
  EXPECT_EQ(pos_locale::get_current_locale_name(), "");
  EXPECT_STREQ(pos_locale::textdomain("nope"), "");
  EXPECT_EQ(pos_locale::current_domain, nullptr);
  EXPECT_EQ(pos_locale::textdomain(nullptr), nullptr);
  EXPECT_EQ(pos_locale::bindtextdomain(nullptr, dir_.c_str()), nullptr);
  EXPECT_EQ(pos_locale::gettext(nullptr), nullptr);

  WriteMo("ru", MoWriter::Build(Sample()));
  WriteMo("en", MoWriter::Build({{"Cancel", "Abort"}}));
  EXPECT_STREQ(pos_locale::bindtextdomain("ru", dir_.c_str()), "ru");
  EXPECT_STREQ(pos_locale::bindtextdomain("en", dir_.c_str()), "en");
  EXPECT_EQ(pos_locale::gettext(msgid), msgid);  // binding selects nothing

  EXPECT_STREQ(pos_locale::textdomain("ru"), "ru");
  EXPECT_STREQ(pos_locale::gettext(msgid), "Otmena");
  // Selecting an unbound name leaves the current domain as it was and returns its name.
  EXPECT_STREQ(pos_locale::textdomain("missing"), "ru");
  EXPECT_EQ(pos_locale::get_current_locale_name(), "ru");

  // Binding the current name again replaces the catalogue and keeps it current.
  WriteMo("ru", MoWriter::Build({{"Cancel", "Otmenit"}}));
  EXPECT_STREQ(pos_locale::bindtextdomain("ru", dir_.c_str()), "ru");
  // One domain named ru among two shows that the rebinding replaced the old catalogue rather than
  // adding a second.
  int named_ru = 0;
  for (pos_locale::ctextdomain* d : pos_locale::domains)
    named_ru += std::strcmp(d->name(), "ru") == 0;
  EXPECT_EQ(named_ru, 1);
  EXPECT_EQ(pos_locale::domains.size(), 2u);
  EXPECT_EQ(pos_locale::get_current_locale_name(), "ru");
  EXPECT_STREQ(pos_locale::gettext(msgid), "Otmenit");

  // The name handed back by textdomain belongs to the catalogue that the
  // rebinding destroys.
  EXPECT_STREQ(pos_locale::bindtextdomain(pos_locale::textdomain("ru"), dir_.c_str()), "ru");
  EXPECT_EQ(pos_locale::get_current_locale_name(), "ru");
  EXPECT_EQ(pos_locale::domains.size(), 2u);
  EXPECT_STREQ(pos_locale::gettext(msgid), "Otmenit");

  EXPECT_STREQ(pos_locale::textdomain("en"), "en");
  EXPECT_STREQ(pos_locale::gettext(msgid), "Abort");
  // The rebound catalogue went to the end of the list.
  EXPECT_EQ(pos_locale::lookup_domain(pos_locale::domains, "en"), pos_locale::domains.begin());
  EXPECT_EQ(pos_locale::lookup_domain(pos_locale::domains, "ru"),
            std::prev(pos_locale::domains.end()));
  EXPECT_EQ(pos_locale::lookup_domain(pos_locale::domains, "xx"), pos_locale::domains.end());
}

}  // namespace
