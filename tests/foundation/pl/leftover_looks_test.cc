#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "foundation/pl/leftover_looks.h"

namespace {

const uint64_t kStart = 5000000;  // a tick some time after start-up

// A look counts from when it was made: writes in between do not put the
// next one off, and each file has its own minute.
TEST(LeftoverLooksTest, EachFileIsLookedAtMostOnceAMinute) {
  struct {
    const char* key;
    uint64_t after_ms;
    bool due;
  } const steps[] = {
      {"/d/out.txt", 0, true},
      {"/d/out.txt", 1, false},
      {"/d/other.txt", 30000, true},  // a file of its own
      {"/d/out.txt", 59999, false},
      {"/d/out.txt", 60000, true},  // a minute after the look, if not after the write at 1
      {"/d/out.txt", 60001, false},
      {"/d/other.txt", 89999, false},
      {"/d/other.txt", 90000, true},
      {"/e/out.txt", 90000, true},  // the same name in another folder
      {"/d/out.txt", 200000, true},
  };
  pl::file::LeftoverLooks looks;
  for (auto const& s : steps)
    EXPECT_EQ(s.due, looks.Due(s.key, kStart + s.after_ms)) << s.key << " at +" << s.after_ms;
}

// A register that names its file anew for each operation: the record keeps
// the files of the last minute only, and one forgotten is looked at again.
TEST(LeftoverLooksTest, FilesNotWrittenForAMinuteAreForgotten) {
  pl::file::LeftoverLooks looks;
  const uint64_t kStepMs = 100;
  const int kWrites = 3000;  // five minutes
  size_t most = 0;
  for (int i = 0; i < kWrites; ++i) {
    ASSERT_TRUE(looks.Due("/d/op" + std::to_string(i) + ".txt", kStart + i * kStepMs)) << i;
    if (looks.size() > most) most = looks.size();
  }
  EXPECT_EQ(pl::file::LeftoverLooks::kIntervalMs / kStepMs, most);

  const uint64_t later = kStart + (kWrites - 1) * kStepMs + pl::file::LeftoverLooks::kIntervalMs;
  EXPECT_TRUE(looks.Due("/d/op0.txt", later));
  EXPECT_EQ(1u, looks.size());
}

}  // namespace
