// The legacy registry lookup against a store played by the test, and the
// file that stands in for the registry on this platform.
#include "legacy/registry.h"
#include "support/deadline.h"
#include "support/platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using pos_ecr::reg::KeyHandle;
using pos_ecr::reg::QueryResult;
using pos_ecr::reg::Root;

// A registry root and key path; both the lookup's places and FakeStore's keys are named this way.
typedef std::pair<Root, std::string> Place;

// The four places the lookup tries, in this order; the first test checks that it stops at the
// first one that opens.
const Place kPlaces[] = {
    {pos_ecr::reg::kLocalMachine, "SOFTWARE\\Tovrin\\Pelkor Auth Library"},
    {pos_ecr::reg::kLocalMachine, "SOFTWARE\\WOW6432Node\\Tovrin\\Pelkor Auth Library"},
    {pos_ecr::reg::kClassesRoot,
     "VirtualStore\\MACHINE\\SOFTWARE\\WOW6432Node\\Tovrin\\Pelkor Auth Library"},
    {pos_ecr::reg::kCurrentUser,
     "SOFTWARE\\Classes\\VirtualStore\\MACHINE\\SOFTWARE\\WOW6432Node\\Tovrin\\Pelkor Auth "
     "Library"},
};

// Keys hold raw value data, NUL terminators included or not as the test says.
class FakeStore : public pos_ecr::reg::Store {
 public:
  // Maps a value name to the raw data of one key; a pointer to such a map is the KeyHandle that
  // Open returns.
  typedef std::map<std::string, std::string> Values;

  // Records each attempt in opened and counts a key only when the place holds one, so a lookup
  // that closes everything it opened leaves open_keys at 0.
  KeyHandle Open(Root root, std::string const& path) override {
    opened.push_back(Place(root, path));
    auto it = keys.find(Place(root, path));
    if (it == keys.end()) return nullptr;
    ++open_keys;
    return &it->second;
  }
  // Plays a registry value query: when the buffer is smaller than the data, it writes the needed
  // size back and returns kTooLong; otherwise it copies exactly the stored bytes, adds no
  // terminator, and reports their count. Every name asked for goes into queried, found or not.
  QueryResult Query(KeyHandle key, std::string const& name, void* data, uint32_t* size) override {
    queried.push_back(name);
    Values const& values = *static_cast<Values*>(key);
    auto it = values.find(name);
    if (it == values.end()) return pos_ecr::reg::kMissing;
    uint32_t const n = static_cast<uint32_t>(it->second.size());
    if (n > *size) {
      *size = n;
      return pos_ecr::reg::kTooLong;
    }
    std::memcpy(data, it->second.data(), n);
    *size = n;
    return pos_ecr::reg::kOk;
  }
  // A null key was never counted, so it is not uncounted either.
  void Close(KeyHandle key) override {
    if (key != nullptr) --open_keys;
  }

  std::map<Place, Values> keys;
  std::vector<Place> opened;
  std::vector<std::string> queried;
  int open_keys = 0;
};

// Appends the one NUL byte that a string value carries as its terminator.
std::string WithNul(std::string const& s) { return s + std::string(1, '\0'); }

// For at from 0 to 3, the key sits in that place only, plus a decoy key in the next place; at 4,
// no place holds a key.
TEST(Registry, PlacesAreTriedInOrderUntilOneOpens) {
  for (size_t at = 0; at <= 4; ++at) {
    SCOPED_TRACE(at);
    FakeStore store;
    if (at < 4) store.keys[kPlaces[at]]["IniPath"] = WithNul("C:\\place" + std::to_string(at));
    // A key in a later place is never reached.
    if (at < 3) store.keys[kPlaces[at + 1]]["IniPath"] = WithNul("C:\\later");

    testing::internal::CaptureStdout();
    pos_ecr::Registry r(store);
    std::string const out = testing::internal::GetCapturedStdout();

    // The places opened run up to and including the one with the key, or all four when none has
    // it; for example, at 2 opens places 0, 1 and 2 and never reaches place 3 with its "C:\later".
    size_t const tried = at < 4 ? at + 1 : 4;
    EXPECT_EQ(std::vector<Place>(kPlaces, kPlaces + tried), store.opened);
    EXPECT_EQ(0, store.open_keys);
    EXPECT_EQ(nullptr, pos_ecr::HKLMSAA);
    if (at < 4) {
      EXPECT_EQ("", out);
      EXPECT_EQ("C:\\place" + std::to_string(at) + "\\", r.install_dir);
      EXPECT_EQ("dialogs.dll", r.dialogs_path);
    } else {
      // With no key anywhere, the lookup prints "---" and leaves every path empty, dialogs_path
      // included, unlike the "dialogs.dll" default it takes once a key is found.
      EXPECT_EQ("---\n", out);
      EXPECT_EQ("", r.install_dir);
      EXPECT_EQ("", r.dialogs_path);
      EXPECT_EQ("", r.work_dir);
      EXPECT_EQ("", r.exchange_dir);
    }
  }
}

// Each case puts the same data under IniPath, WorkPath and ExchangePath of the first place, and
// all three directories must come out alike. Data of up to 260 bytes is taken, terminator counted
// or not: a259 is 259 characters, 260 bytes with its NUL, and gives a259 plus "\"; a260 with its
// NUL is 261 bytes and gives "". A trailing "\" is added unless one is there, and empty text stays
// empty.
TEST(Registry, ValueDataToDirectory) {
  std::string const a258 = std::string(257, 'a') + "z";
  std::string const a259 = std::string(258, 'a') + "z";
  std::string const a260 = std::string(259, 'a') + "z";
  std::string const a261 = std::string(260, 'a') + "z";
  struct {
    const char* what;
    bool present;
    std::string data;
    std::string dir;
  } const cases[] = {
      {"separator appended", true, WithNul("C:\\Pelkor"), "C:\\Pelkor\\"},
      {"separator kept", true, WithNul("C:\\Pelkor\\"), "C:\\Pelkor\\"},
      {"slash is no separator", true, WithNul("/opt/pelkor/"), "/opt/pelkor/\\"},
      {"no data", true, "", ""},
      {"terminator only", true, WithNul(""), ""},
      {"no terminator: last byte kept", true, "C:\\abc", "C:\\abc\\"},
      {"259 bytes with terminator", true, WithNul(a258), a258 + "\\"},
      {"260 bytes with terminator", true, WithNul(a259), a259 + "\\"},
      {"260 bytes without terminator", true, a260, a260 + "\\"},
      {"261 bytes with terminator", true, WithNul(a260), ""},
      {"261 bytes without terminator", true, a261, ""},
      {"text ends at the first NUL", true, WithNul("C:\\a") + "junk", "C:\\a\\"},
      {"missing", false, "", ""},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    FakeStore store;
    FakeStore::Values& key = store.keys[kPlaces[0]];
    for (const char* name : {"IniPath", "WorkPath", "ExchangePath"}) {
      if (c.present) key[name] = c.data;
    }
    pos_ecr::Registry r(store);
    EXPECT_EQ(c.dir, r.install_dir);
    EXPECT_EQ(c.dir, r.work_dir);
    EXPECT_EQ(c.dir, r.exchange_dir);
  }
}

// DialogsPath is read from the third place and taken as it stands, with no separator added; data
// that is missing, empty or too long (260 'd's plus a NUL make 261 bytes) falls back to
// "dialogs.dll".
TEST(Registry, DialogsPathStandsAsReadOrDefaults) {
  struct {
    const char* what;
    bool present;
    std::string data;
    std::string path;
  } const cases[] = {
      {"as read, no separator", true, WithNul("C:\\d\\ui.dll"), "C:\\d\\ui.dll"},
      {"missing", false, "", "dialogs.dll"},
      {"empty", true, WithNul(""), "dialogs.dll"},
      {"too long", true, WithNul(std::string(260, 'd')), "dialogs.dll"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    FakeStore store;
    FakeStore::Values& key = store.keys[kPlaces[2]];
    key["WorkPath"] = WithNul("D:\\work");
    if (c.present) key["DialogsPath"] = c.data;
    pos_ecr::Registry r(store);
    EXPECT_EQ(c.path, r.dialogs_path);
    EXPECT_EQ("", r.install_dir);
    EXPECT_EQ("D:\\work\\", r.work_dir);
    // Names are asked in this order, and IniPath is asked even though this key lacks it.
    EXPECT_EQ((std::vector<std::string>{"IniPath", "DialogsPath", "WorkPath", "ExchangePath"}),
              store.queried);
  }
}

// The constructor closes the key once it has read it, so a later ReadDir has no key to query: the
// hand-set value stays and no name is asked beyond the constructor's four.
TEST(Registry, ReadDirWithoutAnOpenKeyDoesNothing) {
  FakeStore store;
  store.keys[kPlaces[0]]["IniPath"] = WithNul("C:\\p");
  pos_ecr::Registry r(store);
  r.install_dir = "kept";
  r.ReadDir();
  EXPECT_EQ("kept", r.install_dir);
  EXPECT_EQ(4u, store.queried.size());
}

// The platform's registry, written for the test's lifetime: the file named
// by TILLGATE_REGISTRY on Linux, the prefix's registry under wine.
class RegistryFile : public ::testing::Test {
 protected:
  // Makes a private folder and points TILLGATE_REGISTRY at a file in it, keeping any earlier value
  // so TearDown can put it back or unset the variable.
  void SetUp() override {
    char tmpl[] = "/tmp/tg_legacy_registry_XXXXXX";
    ASSERT_NE(nullptr, test_support::MakeTempDir(tmpl));
    dir_ = tmpl;
    path_ = dir_ + "/registry.ini";
    const char* old = std::getenv("TILLGATE_REGISTRY");
    had_old_ = old != nullptr;
    if (had_old_) old_ = old;
    test_support::SetEnv("TILLGATE_REGISTRY", path_.c_str());
  }
  // The keys are released first, then the variable is restored, and only then is the folder with
  // the file removed.
  void TearDown() override {
    keys_.reset();
    if (had_old_) {
      test_support::SetEnv("TILLGATE_REGISTRY", old_.c_str());
    } else {
      test_support::SetEnv("TILLGATE_REGISTRY", nullptr);
    }
    std::filesystem::remove_all(dir_);
  }
  // Releases the previous keys before the new ones are made, so at most one set exists at a time.
  void Write(std::string const& content) {
    keys_.reset();
    keys_.reset(new test_support::RegistryKeys(path_, content));
  }
  // No registry file, no key.
  void Remove() {
    keys_.reset();
    std::filesystem::remove(path_);
    keys_.reset(new test_support::RegistryKeys());
  }
  // A lookup in the platform's registry with its standard output.
  std::pair<pos_ecr::Registry, std::string> Lookup() {
    testing::internal::CaptureStdout();
    // Built without a store, so it reads the platform's registry; the object is returned by copy
    // together with what it printed.
    pos_ecr::Registry r;
    return {r, testing::internal::GetCapturedStdout()};
  }

  std::string dir_;
  std::string path_;
  bool had_old_ = false;
  std::string old_;
  std::unique_ptr<test_support::RegistryKeys> keys_;
};

// The first heading names a current-user path that is not one of the four places, so its value is
// ignored. The second heading matches place 1 despite its case, and the blanks around "=" are
// dropped, giving "/opt/pelkor\". The third place is never reached, and ExchangePath's empty value
// gives an empty directory.
TEST_F(RegistryFile, KeysAndValuesMatchWithoutRegardToCase) {
  Write(
      "; the registry of this machine\r\n"
      "[HKEY_CURRENT_USER\\SOFTWARE\\Tovrin\\Pelkor Auth Library]\r\n"
      "IniPath=/not/a/place\r\n"
      "[hkey_local_machine\\software\\wow6432node\\tovrin\\PELKOR AUTH LIBRARY]\r\n"
      "iniPATH = /opt/pelkor\r\n"
      "WorkPath=C:\\work\\\r\n"
      "ExchangePath=\r\n"
      "[HKEY_CURRENT_USER\\SOFTWARE\\Classes\\VirtualStore\\MACHINE\\SOFTWARE\\WOW6432Node\\"
      "Tovrin\\Pelkor Auth Library]\r\n"
      "IniPath=/later\r\n");
  auto const got = Lookup();
  EXPECT_EQ("", got.second);
  EXPECT_EQ("/opt/pelkor\\", got.first.install_dir);
  EXPECT_EQ("C:\\work\\", got.first.work_dir);
  EXPECT_EQ("", got.first.exchange_dir);
  EXPECT_EQ("dialogs.dll", got.first.dialogs_path);
}

// IniPath's 259 characters are read, while WorkPath's 260 characters give an empty directory: one
// character fewer than the 260 unterminated bytes that FakeStore data may hold.
TEST_F(RegistryFile, TextsUpTo259CharactersAreRead) {
  std::string const a259(259, 'a');
  Write(
      "[HKEY_CURRENT_USER\\SOFTWARE\\Classes\\VirtualStore\\MACHINE\\SOFTWARE\\WOW6432Node\\"
      "Tovrin\\Pelkor Auth Library]\n"
      "IniPath=" +
      a259 + "\nWorkPath=" + a259 + "b\n");
  auto const got = Lookup();
  EXPECT_EQ("", got.second);
  EXPECT_EQ(a259 + "\\", got.first.install_dir);
  EXPECT_EQ("", got.first.work_dir);
}

// A heading without values is a key: the lookup stops there and finds no
// values in it.
TEST_F(RegistryFile, HeadingAloneIsAKey) {
  const char* const later =
      "[HKEY_CURRENT_USER\\SOFTWARE\\Classes\\VirtualStore\\MACHINE\\SOFTWARE\\"
      "WOW6432Node\\Tovrin\\Pelkor Auth Library]\nIniPath=/later\n";
  // Three files with an empty key at place 0: before the later key, after it with no final line
  // end, and in lower case holding only a comment and a line without "=".
  for (std::string const& content :
       {std::string("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tovrin\\Pelkor Auth Library]\n") + later,
        std::string(later) + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tovrin\\Pelkor Auth Library]",
        std::string("[hkey_local_machine\\software\\tovrin\\pelkor auth library]\n"
                    "; no values\nnot a value\n") +
            later}) {
    SCOPED_TRACE(content);
    Write(content);
    auto const got = Lookup();
    EXPECT_EQ("", got.second);
    EXPECT_EQ("", got.first.install_dir);
    EXPECT_EQ("dialogs.dll", got.first.dialogs_path);
  }
}

// A registry file that is a FIFO no one writes is not read: no key.
TEST_F(RegistryFile, RegistryFileThatIsNoRegularFileMeansNoKey) {
  // FIFOs exist only off Windows, and there the registry is not a file.
  if (test_support::OnWindows()) GTEST_SKIP() << "the registry is the system's own";
  Remove();
  ASSERT_TRUE(test_support::MakeFifo(path_.c_str()));
  // Fails the test after 60 seconds if opening the FIFO blocks instead of being refused.
  test_support::Deadline guard(60, "registry lookup in a FIFO");
  auto const got = Lookup();
  EXPECT_EQ("---\n", got.second);
  EXPECT_EQ("", got.first.install_dir);
}

TEST_F(RegistryFile, NoFileOrNoPlaceMeansNoKey) {
  // No file, an empty file, and a file whose only key sits under a path that is not one of the
  // four places.
  for (const char* content : {static_cast<const char*>(nullptr), "",
                              "[HKEY_CURRENT_USER\\SOFTWARE\\Tovrin\\Pelkor Auth Library]\n"
                              "IniPath=/opt\n"}) {
    if (content != nullptr) {
      Write(content);
    } else {
      Remove();
    }
    auto const got = Lookup();
    EXPECT_EQ("---\n", got.second);
    EXPECT_EQ("", got.first.install_dir);
    EXPECT_EQ("", got.first.dialogs_path);
  }
}

}  // namespace
