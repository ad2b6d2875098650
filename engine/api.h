// The handle family of exported functions. A handle is a tillgate::Cashier
// owned by the caller from CashierCreate until CashierDelete. No exception
// leaves these functions.
#ifndef TILLGATE_ENGINE_API_H
#define TILLGATE_ENGINE_API_H

#define TILLGATE_API __attribute__((visibility("default")))

typedef void* CashierHandle;

extern "C" {

// A new engine; null when it cannot be built.
TILLGATE_API CashierHandle CashierCreate(void);
// Destroys the engine; a null handle does nothing.
TILLGATE_API void CashierDelete(CashierHandle h);
// Empties the parameters; a null handle does nothing.
TILLGATE_API void CashierClear(CashierHandle h);
// 0 stored, -1 for a null handle, an invalid name or a failure.
TILLGATE_API int CashierSet(CashierHandle h, const char* name, const char* value, int len);
// The value's length (see tillgate::Cashier::Get), or -1.
TILLGATE_API int CashierGet(CashierHandle h, const char* name, char* buf, int size);
// Runs one operation and blocks until it ends; the response code, or -1.
TILLGATE_API int CashierRun(CashierHandle h, int command);
// Queues a cancel; 0, or -1. Any thread.
TILLGATE_API int CashierStop(CashierHandle h);

}  // extern "C"

#endif  // TILLGATE_ENGINE_API_H
