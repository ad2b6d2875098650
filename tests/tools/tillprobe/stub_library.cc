// A stand-in for libtillgate that prints every call it gets, so the tests can
// see what tillprobe hands over. Built once complete and once without
// CashierStop. Its environment: TG_STUB_NULL set makes CashierCreate give
// null, TG_STUB_RESULT is the result of CashierRun (default 0),
// TG_STUB_RESPONSE the value CashierGet delivers (none when unset),
// TG_STUB_THROW makes CashierRun throw: "std" a std::runtime_error with the
// text "stub failure", any other value an int.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <tillgate.h>

namespace {
int engine_object;
}  // namespace

extern "C" {

CashierHandle CashierCreate(void) {
  std::printf("create\n");
  return std::getenv("TG_STUB_NULL") ? nullptr : &engine_object;
}

void CashierDelete(CashierHandle) { std::printf("delete\n"); }

void CashierClear(CashierHandle) { std::printf("clear\n"); }

int CashierSet(CashierHandle, const char* name, const char* value, int len) {
  std::printf("set %s=%s %d\n", name, value, len);
  return 0;
}

int CashierGet(CashierHandle, const char* name, char* buf, int size) {
  std::printf("get %s %d\n", name, size);
  const char* value = std::getenv("TG_STUB_RESPONSE");
  if (value == nullptr || *value == '\0') return -1;
  int n = static_cast<int>(std::strlen(value));
  if (size > n) std::memcpy(buf, value, static_cast<size_t>(n) + 1);
  return n;
}

int CashierRun(CashierHandle, int command) {
  std::printf("run %d\n", command);
  if (const char* kind = std::getenv("TG_STUB_THROW")) {
    if (std::strcmp(kind, "std") == 0) throw std::runtime_error("stub failure");
    throw 1;
  }
  const char* result = std::getenv("TG_STUB_RESULT");
  return result ? std::atoi(result) : 0;
}

#ifndef TG_STUB_WITHOUT_STOP
int CashierStop(CashierHandle) { return 0; }
#endif

}  // extern "C"
