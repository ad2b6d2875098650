/* libtillgate: card-payment operations on a POS terminal, for cash-register
 * software written in C or C++.
 *
 * Conventions:
 * - A handle is an engine made by CashierCreate (or by the legacy family's
 *   CreateNorpad). The caller owns it until CashierDelete; each family's
 *   handle functions accept the other's handles.
 * - Names of parameters and settings are NUL-terminated texts of 1 to 99
 *   bytes, compared without regard to ASCII case.
 * - Results come back as return codes; -1 means a null handle, an invalid
 *   name, an empty value or a failure. No exception crosses this interface.
 * - Values read back are copied into the caller's buffer; the library keeps
 *   no pointer into memory of the caller after a call returns.
 * - CashierRun blocks on the caller's thread until the operation ends.
 *   CashierStop may be called from any thread meanwhile; no other function
 *   may be called on that handle until CashierRun has returned. */
#ifndef TILLGATE_INCLUDE_TILLGATE_H
#define TILLGATE_INCLUDE_TILLGATE_H

#include "tillgate_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Handle family ---- */

typedef void* CashierHandle;

/* A new engine, configured from TILLGATE_PATH and "cashier.ini"; null when
 * it cannot be built. */
TILLGATE_API CashierHandle CashierCreate(void);
/* Destroys the engine; a null handle does nothing. */
TILLGATE_API void CashierDelete(CashierHandle h);
/* Empties the parameters, result values included; settings stay. A null
 * handle does nothing. */
TILLGATE_API void CashierClear(CashierHandle h);
/* Stores a parameter or, for any other name, a setting. len < 0: value is
 * NUL-terminated; len >= 0: exactly len bytes; a null value stores "".
 * 0 stored, -1 for a null handle or an invalid name. */
TILLGATE_API int CashierSet(CashierHandle h, const char* name, const char* value, int len);
/* The value's length n, or -1 for a null handle, an invalid name or an empty
 * or missing value. The value and a NUL are copied to buf only when buf is
 * not null and size > n: a result >= size means the buffer is too small. */
TILLGATE_API int CashierGet(CashierHandle h, const char* name, char* buf, int size);
/* Runs one operation with the terminal (a negative command takes the
 * `command` parameter) and returns its response code; -1 for a null handle
 * or a failure, which is also printed to standard output. */
TILLGATE_API int CashierRun(CashierHandle h, int command);
/* Queues a cancel for the terminal's next poll, from any thread; 0, or -1
 * for a null handle or a failure. */
TILLGATE_API int CashierStop(CashierHandle h);

/* ---- Legacy family ----
 * The legacy handle, structure and compatibility functions are declared
 * here, after the handle family, by the legacy adapter. */

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* TILLGATE_INCLUDE_TILLGATE_H */
