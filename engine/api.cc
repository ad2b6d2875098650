// The handle family of exported functions: each forwards to the engine's
// virtual operations and keeps every exception on this side of the C boundary.
#include <tillgate.h>

#include <cstdio>

#include "engine/tillgate.h"

namespace {

tillgate::Cashier* Engine(CashierHandle h) { return static_cast<tillgate::Cashier*>(h); }

}  // namespace

extern "C" {

CashierHandle CashierCreate(void) {
  try {
    return new tillgate::Cashier();
  } catch (...) {
    return nullptr;
  }
}

void CashierDelete(CashierHandle h) {
  if (h == nullptr) return;
  delete Engine(h);
}

void CashierClear(CashierHandle h) {
  if (h == nullptr) return;
  try {
    Engine(h)->Clear();
  } catch (...) {
  }
}

int CashierSet(CashierHandle h, const char* name, const char* value, int len) {
  if (h == nullptr) return -1;
  try {
    return Engine(h)->Set(name, value, len);
  } catch (...) {
    return -1;
  }
}

int CashierGet(CashierHandle h, const char* name, char* buf, int size) {
  if (h == nullptr) return -1;
  try {
    return Engine(h)->Get(name, buf, size);
  } catch (...) {
    return -1;
  }
}

int CashierRun(CashierHandle h, int command) {
  if (h == nullptr) return -1;
  try {
    return Engine(h)->Run(command);
  } catch (...) {
    std::fputs("ERROR: CashierRun: exception", stdout);
    return -1;
  }
}

int CashierStop(CashierHandle h) {
  if (h == nullptr) return -1;
  try {
    return Engine(h)->Stop();
  } catch (...) {
    std::fputs("ERROR: CashierStop: exception", stdout);
    return -1;
  }
}

}  // extern "C"
