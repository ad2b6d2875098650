/*
 * Checks that ex::Format builds printf-style text, that ex::Exception carries that text together
 * with an error code, and that each Assert helper throws only when its own condition holds. Every
 * test fills a table of cases and compares each result with the expected text or code.
 */
#include "foundation/ex/exception.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/platform.h"

namespace {

TEST(FormatTest, FormatsExactly) {
  // A 3000-character argument checks that long results come back whole rather than cut to some
  // fixed length.
  const std::string long_arg(3000, 'q');
  struct Case {
    std::string got;
    std::string expected;
  } cases[] = {
      {ex::Format("%s", ""), ""},
      {ex::Format("%d-%s-%04X", -4, "ab", 0xBEEFu), "-4-ab-BEEF"},
      {ex::Format("<%s>", long_arg.c_str()), "<" + long_arg + ">"},
      {ex::Format("a%cb", 0), "a"},  // the text ends at the first NUL
      {ex::Format("%lld", -9000000000LL), "-9000000000"},
      // Not representable in the C locale: a formatting error, except for the
      // Windows C runtime, which writes a code point below 256 as its byte.
      {ex::Format("%ls", L"\u00e9"), test_support::OnWindows() ? "\xE9" : ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(ExceptionTest, CarriesMessageAndCode) {
  try {
    // The constructor that takes only a format leaves Error() at 0. The form with a leading int
    // stores that int, as the second block shows with -17.
    throw ex::Exception("code %d", 4);
  } catch (const ex::Exception& e) {
    EXPECT_STREQ(e.What(), "code 4");
    EXPECT_EQ(e.WhatStr(), "code 4");
    EXPECT_EQ(e.Error(), 0);
  }
  try {
    throw ex::Exception(-17, "%s failed", "open");
  } catch (const ex::Exception& e) {
    EXPECT_EQ(e.WhatStr(), "open failed");
    EXPECT_EQ(e.Error(), -17);
  }
  // An empty result is still a valid message: What() gives "" and not a null pointer.
  const ex::Exception empty("%s", "");
  EXPECT_STREQ(empty.What(), "");
}

TEST(ExceptionTest, AssertHelpersThrowOnlyOnTheirConditionWithComposedMessage) {
  int object = 0;
  struct Case {
    const char* name;
    std::function<void()> call;
    // The helpers that throw are AssertNotZero on a non-zero value, AssertZero on zero, AssertNULL
    // on null, AssertFalse on false and AssertTrue on true. Only the two integer helpers append
    // the value in brackets, for example "x=3 [5]".
    const char* message;  // null: returns normally
  } cases[] = {
      {"NotZero 5", [] { ex::Exception::AssertNotZero(5, "x=%d", 3); }, "x=3 [5]"},
      {"NotZero -2", [] { ex::Exception::AssertNotZero(-2, "rc"); }, "rc [-2]"},
      {"NotZero 0", [] { ex::Exception::AssertNotZero(0, "rc"); }, nullptr},
      {"Zero 0", [] { ex::Exception::AssertZero(0, "n=%s", "none"); }, "n=none [0]"},
      {"Zero 1", [] { ex::Exception::AssertZero(1, "n"); }, nullptr},
      {"NULL null", [] { ex::Exception::AssertNULL(nullptr, "no %s", "buffer"); }, "no buffer"},
      {"NULL set", [&object] { ex::Exception::AssertNULL(&object, "no buffer"); }, nullptr},
      {"False false", [] { ex::Exception::AssertFalse(false, "bad %d", 1); }, "bad 1"},
      {"False true", [] { ex::Exception::AssertFalse(true, "bad"); }, nullptr},
      {"True true", [] { ex::Exception::AssertTrue(true, "set %c", 'y'); }, "set y"},
      {"True false", [] { ex::Exception::AssertTrue(false, "set"); }, nullptr},
  };
  for (const Case& c : cases) {
    try {
      c.call();
      // Reaching this line means the call returned normally, so the case must expect no message.
      EXPECT_EQ(c.message, nullptr) << c.name << " did not throw";
    } catch (const ex::Exception& e) {
      // ASSERT ends the test here, so a helper that throws when it should not is reported once and
      // not also compared by text.
      ASSERT_NE(c.message, nullptr) << c.name << " threw " << e.What();
      EXPECT_EQ(e.WhatStr(), c.message) << c.name;
      // Every helper throws with Error() 0, even the ones that put their value into the text.
      EXPECT_EQ(e.Error(), 0) << c.name;
    }
  }
}

}  // namespace
