// The handle functions: null handles, forwarding to the engine, and no
// exception crossing the C boundary.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include <tillgate.h>

#include "engine/tillgate.h"
#include "foundation/ex/exception.h"
#include "support/recording_log_writer.h"
#include "support/platform.h"

namespace {

class ApiTest : public ::testing::Test {
 protected:
  // Points the config variable at a directory that does not exist and unsets it again in the
  // destructor, so each test runs without any config file on disk.
  ApiTest() { test_support::SetEnv(tillgate::cfg_env_name, "/nonexistent/tg_api/"); }
  ~ApiTest() override { test_support::SetEnv(tillgate::cfg_env_name, nullptr); }

  test_support::ScopedLogCapture capture_;
};

TEST_F(ApiTest, NullHandle) {
  char buf[8] = "#";
  // Each call with a null handle returns -1; Clear and Delete accept null, and Get leaves the
  // buffer untouched, so "#" survives.
  EXPECT_EQ(-1, CashierSet(nullptr, "amount", "1", -1));
  EXPECT_EQ(-1, CashierGet(nullptr, "amount", buf, 8));
  EXPECT_EQ(-1, CashierRun(nullptr, 1));
  EXPECT_EQ(-1, CashierStop(nullptr));
  CashierClear(nullptr);
  CashierDelete(nullptr);
  EXPECT_STREQ("#", buf);
}

TEST_F(ApiTest, DrivesTheEngine) {
  CashierHandle h = CashierCreate();
  ASSERT_NE(nullptr, h);
  char buf[16];
  // Names match regardless of case ("AMOUNT" set, "Amount" read); Get returns the value's length,
  // 3 for "100".
  EXPECT_EQ(0, CashierSet(h, "AMOUNT", "100", -1));
  EXPECT_EQ(3, CashierGet(h, "Amount", buf, sizeof(buf)));
  EXPECT_STREQ("100", buf);
  EXPECT_EQ(0, CashierSet(h, "connection", "tcp:127.0.0.1:9", -1));
  EXPECT_EQ(-1, CashierSet(h, "", "x", -1));

  CashierClear(h);
  EXPECT_EQ(-1, CashierGet(h, "amount", buf, sizeof(buf)));
  EXPECT_EQ(15, CashierGet(h, "connection", buf, sizeof(buf)));

  // Stop with no run returns 0; the run after it returns -1 and leaves response_code "-1", two
  // characters.
  EXPECT_EQ(0, CashierStop(h));
  EXPECT_EQ(-1, CashierRun(h, 1));
  EXPECT_EQ(2, CashierGet(h, "response_code", buf, sizeof(buf)));
  EXPECT_STREQ("-1", buf);
  CashierDelete(h);
}

// An engine whose operations throw, standing in for any failure inside them.
class ThrowingEngine : public tillgate::Cashier {
 public:
  // Each override throws a different kind (a std exception, the library's own, an int, bad_alloc)
  // so that every catch path is taken.
  void Clear() override { throw std::runtime_error("clear"); }
  int Set(const char*, const char*, int) override { throw ex::Exception("set"); }
  int Get(const char*, char*, int) override { throw 1; }
  int Run(int) override { throw ex::Exception("run"); }
  int Stop() override { throw std::bad_alloc(); }
};

TEST_F(ApiTest, ExceptionsStayInsideTheLibrary) {
  ThrowingEngine* engine = new ThrowingEngine();
  // The handle takes the engine pointer directly, so CashierDelete below frees it.
  CashierHandle h = engine;
  char buf[8];

  // Clear, Set and Get swallow the exception silently, while Run and Stop print one "ERROR:
  // <function>: exception" line.
  testing::internal::CaptureStdout();
  CashierClear(h);
  EXPECT_EQ(-1, CashierSet(h, "amount", "1", -1));
  EXPECT_EQ(-1, CashierGet(h, "amount", buf, 8));
  EXPECT_EQ("", testing::internal::GetCapturedStdout());

  testing::internal::CaptureStdout();
  EXPECT_EQ(-1, CashierRun(h, 1));
  EXPECT_EQ("ERROR: CashierRun: exception", testing::internal::GetCapturedStdout());

  testing::internal::CaptureStdout();
  EXPECT_EQ(-1, CashierStop(h));
  EXPECT_EQ("ERROR: CashierStop: exception", testing::internal::GetCapturedStdout());

  CashierDelete(h);
}

}  // namespace
