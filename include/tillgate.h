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
 *   may be called on that handle until CashierRun has returned. Different
 *   handles may be used on different threads; they share the process's log
 *   level and log writer.
 * - The legacy family (CreateNorpad, ProcessOw, Init, Stop and the other
 *   names kept for legacy callers) is declared only when the includer
 *   defines TILLGATE_LEGACY before including this header; the library
 *   exports it in any case.
 * - TILLGATE_VERSION_MAJOR, TILLGATE_VERSION_MINOR and TILLGATE_VERSION_PATCH
 *   give the library's version.
 *
 * The host's console:
 * - Loading the library prints "---" and a line end on standard output when
 *   the legacy registry key (see the legacy family below) is missing, also in
 *   a program that uses only the handle family.
 * - With the setting dialog 0 (the default) the terminal's dialogs are
 *   printed on standard output and the cashier's answers read from standard
 *   input while CashierRun runs. With any other value they go to a dialog
 *   library that the register supplies, loaded by each operation:
 *   "quenvar.dll" on Windows (the program's folder first), "libquenvar.so" on
 *   Linux (the library search path). It exports, with C linkage:
 *     int  DialogCreate(void);      0: usable; otherwise no dialogs (-1 each)
 *     void DialogDelete(void);      at the operation's end, if created
 *     int  ShowStatus(const char* title, int title_len, const char* text,
 *                     int text_len, int timeout);
 *     int  ShowDialogBox(int button, const char* title, int title_len,
 *                        const char* text, int text_len, int timeout);
 *     int  ShowInput(int data_type, const char* title, int title_len,
 *                    const char* default_value, int default_len, char* text,
 *                    int* text_len, int timeout);
 *     int  ShowMenu(const char* title, int title_len, const char* items,
 *                   uint64_t items_len, int timeout);
 *     void RequestKeyEntry(void);   never called
 *     int  IsKeyPressed(void);      low byte not 0: a key waits for GetKey
 *     int  GetKey(void);
 *   Texts are the terminal's bytes with their length (never null, a NUL
 *   after them); menu items are joined by NULs; timeout is 45000 ms. ShowInput
 *   gets 100 zero bytes at text and *text_len 100, and on 0 returns the text
 *   and its length (0 to 100). A Show result goes to the terminal unchanged:
 *   0 accepted, -1 refused. ShowStatus, IsKeyPressed and GetKey run on the
 *   thread of CashierRun, the other Show functions on a dialog thread, with
 *   no lock between them. README, "Dialogs on the register's own screen". */
#ifndef TILLGATE_INCLUDE_TILLGATE_H
#define TILLGATE_INCLUDE_TILLGATE_H

#include "tillgate_export.h"
#include "tillgate_version.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Handle family ----
 * Calls in order: CashierCreate; CashierSet for the settings and the
 * operation's parameters; CashierRun; CashierGet for the result values;
 * CashierClear before the next operation; CashierDelete. CashierStop, from
 * another thread, cancels. Names and operation codes: README, "Using the
 * library". */

typedef void* CashierHandle;

/* A new engine, owned by the caller until CashierDelete. It reads its base
 * folder from the environment variable TILLGATE_PATH ("./" when unset) and
 * its settings from "cashier.ini" there (defaults without the file; one that
 * is not a regular file is not read, and "ERROR: Cashier: <file>: not a
 * regular file" and a line end are printed on standard output). The
 * [Log] settings apply to the whole process: each new engine sets the log
 * level, and may replace the log writer, for every engine.
 * Null when the engine cannot be built. Any thread. */
TILLGATE_API CashierHandle CashierCreate(void);

/* Destroys h. Null does nothing.
 * REQUIRES: no call on h in progress, CashierRun and CashierStop included. */
TILLGATE_API void CashierDelete(CashierHandle h);

/* Empties h's parameters: the inputs set and the last operation's result
 * values (response_code, receipt_slip). Settings stay. Null does nothing. */
TILLGATE_API void CashierClear(CashierHandle h);

/* Stores value under name: a parameter when name is one of the parameter
 * names, otherwise a setting (a "cashier.ini" value by its setting name,
 * such as connection, which it overrides for this engine). len < 0: value is
 * NUL-terminated; len >= 0: exactly len bytes, NULs included. A null value
 * stores "". The value is copied; parameters and settings stay until changed
 * (parameters until CashierClear).
 * Returns 0; -1 for a null handle or an invalid name (null, empty, or 100
 * bytes or more without a NUL). */
TILLGATE_API int CashierSet(CashierHandle h, const char* name, const char* value, int len);

/* Reads the value of a parameter or setting into buf.
 * Returns the value's length n; the value and a NUL are copied to buf only
 * when buf is not null and size > n, so a result >= size means buf is too
 * small and nothing was copied. -1 for a null handle, an invalid name, or a
 * value that is empty or missing. Reading a parameter that has no value
 * creates it empty: it then appears in the out-data file. */
TILLGATE_API int CashierGet(CashierHandle h, const char* name, char* buf, int size);

/* Runs one operation with the terminal and blocks the calling thread until
 * it ends: command is the operation code, or < 0 to take the `command`
 * parameter. Sends the parameters, answers the terminal's dialogs, prints
 * its receipt lines to the receipt file, and ends when the terminal closes
 * the session, fails, or leaves 12 s without a message.
 * Returns the response code the terminal delivered (the `response_code`
 * result value as an integer: 0 approved, any other value refused). -1 when
 * none was delivered: no connection, a time-out, a protocol failure, or a null
 * handle. Only the log says which, and CashierSet cannot switch it on: put
 * "[Log]", "Level = 1" and "Type = 1" (standard output; 2: files in logs/)
 * into "cashier.ini" before CashierCreate. A failure outside the session
 * itself (its log or receipt file cannot be prepared) also prints
 * "ERROR: CashierRun: exception" to standard output.
 * Afterwards the result values are read with CashierGet and written, with
 * every other parameter, to the out-data file.
 * REQUIRES: no other call on h until it returns, except CashierStop. */
TILLGATE_API int CashierRun(CashierHandle h, int command);

/* Asks for the cancel of h's operation: queues a cancel that the terminal
 * receives with its next poll of the register; the terminal decides how the
 * operation ends (CashierRun then usually returns a refusal). Does not wait.
 * Any thread, at any time, also while CashierRun runs on h. Each call queues
 * one cancel. A cancel that no poll collects before the operation ends (one
 * queued between operations, too) stays: it is delivered at the first poll
 * of h's next operation, which it then cancels. CashierClear does not
 * withdraw it; only a new handle (CashierDelete, CashierCreate) starts
 * without one.
 * Returns 0; -1 for a null handle or a failure. */
TILLGATE_API int CashierStop(CashierHandle h);

#ifdef TILLGATE_LEGACY

/* ---- Legacy family ----
 * Configured by the registry key HKEY_LOCAL_MACHINE\SOFTWARE\Tovrin\Pelkor
 * Auth Library (on Linux the text file /etc/tillgate/registry.ini, or the one
 * that TILLGATE_REGISTRY names, stands for the registry): its value IniPath
 * names the install folder, WorkPath the work folder. The install folder
 * holds "cashreg.ini" (the terminal: PORT=ETH with ADDR_IP and PORT_IP, or a
 * COM port), "ops.ini" (legacy operation code = class,id[,name]),
 * "rc_conv.ini" and "rc_res.ini" (response-code conversion and texts); the
 * work folder receives "rc.out" (the converted response code), the receipt
 * and the logs. "cashier.ini" is still read from TILLGATE_PATH. README, "The
 * legacy family".
 *
 * NorpadHandle: a legacy adapter, configured from the key and files above,
 * owned by the caller from CreateNorpad until DeleteNorpad. Its runs take
 * legacy operation codes; every handle function also takes a CashierHandle
 * and the handle family takes a NorpadHandle.
 *
 * The structure functions run one legacy operation on a temporary adapter
 * over a caller's buffer of fixed layout: UserAuthInt (TILLGATE_UAI_SIZE
 * bytes) or UserAuthIntFull (TILLGATE_UAIF_SIZE bytes). Both are reached by
 * byte offset only: the macros below give each field's offset and width;
 * integers are little-endian; texts are single-byte characters read up to
 * their first NUL or the field's end, and an empty input is not passed on.
 * An output text is written only when not empty, at most the field's width
 * less one (transaction id and enc data: the whole width), with a NUL after
 * it when shorter than the field. Zero-fill the buffer before use.
 *
 * Their result is the engine's response code before conversion, 999 when
 * the legacy code cannot run, or: ProcessOw, ProcessOwEx, ProcessOwId -2
 * input unreadable (null structure) or adapter not built, -3 structure not
 * filled; ProcessOwFull, ProcessOwIdFull -2 size out of range or adapter not
 * built, -3 input unreadable, -4 structure not filled. These failures, and
 * an operation code that cannot run, are printed to standard output; a
 * failure during the operation is logged as for CashierRun. One thread at a
 * time for the whole legacy family, except Stop. */

typedef void* NorpadHandle;
typedef struct UserAuthInt UserAuthInt;
typedef struct UserAuthIntFull UserAuthIntFull;

/* UserAuthInt: offsets and widths in bytes. */
#define TILLGATE_UAI_SIZE 976
#define TILLGATE_UAI_OPERATION 8 /* signed 32-bit legacy operation code */
#define TILLGATE_UAI_RFU 12
#define TILLGATE_UAI_RFU_LEN 60
#define TILLGATE_UAI_PAN 72
#define TILLGATE_UAI_PAN_LEN 20
#define TILLGATE_UAI_EXPIRE 92
#define TILLGATE_UAI_EXPIRE_LEN 5
#define TILLGATE_UAI_PORT 117 /* input "PORT=<value>" */
#define TILLGATE_UAI_PORT_LEN 80
#define TILLGATE_UAI_AMOUNT 197 /* amount in, result_amount out */
#define TILLGATE_UAI_AMOUNT_LEN 13
#define TILLGATE_UAI_ORIGINAL_AMOUNT 210
#define TILLGATE_UAI_ORIGINAL_AMOUNT_LEN 13
#define TILLGATE_UAI_CURRENCY 223
#define TILLGATE_UAI_CURRENCY_LEN 4
#define TILLGATE_UAI_TERMINAL_ID 227
#define TILLGATE_UAI_TERMINAL_ID_LEN 9
#define TILLGATE_UAI_RRN 236
#define TILLGATE_UAI_RRN_LEN 13
#define TILLGATE_UAI_AUTH_CODE 249
#define TILLGATE_UAI_AUTH_CODE_LEN 9
#define TILLGATE_UAI_RESPONSE_CODE 258 /* out: the converted code, "%03d" */
#define TILLGATE_UAI_RESPONSE_CODE_LEN 4
#define TILLGATE_UAI_CARD_TYPE 262
#define TILLGATE_UAI_CARD_TYPE_LEN 80
#define TILLGATE_UAI_DATE 342
#define TILLGATE_UAI_DATE_LEN 7
#define TILLGATE_UAI_TIME 349
#define TILLGATE_UAI_TIME_LEN 7
#define TILLGATE_UAI_RECEIVED_TEXT_MESSAGE 506 /* out: the response code's text */
#define TILLGATE_UAI_RECEIVED_TEXT_MESSAGE_LEN 80
#define TILLGATE_UAI_TEXT_MESSAGE 586
#define TILLGATE_UAI_TEXT_MESSAGE_LEN 80
#define TILLGATE_UAI_AID 666
#define TILLGATE_UAI_AID_LEN 80
#define TILLGATE_UAI_APPLICATION_LABEL 746
#define TILLGATE_UAI_APPLICATION_LABEL_LEN 80
#define TILLGATE_UAI_TVR 826
#define TILLGATE_UAI_TVR_LEN 80
#define TILLGATE_UAI_ENC_DATA 912 /* enc_data in, result_enc_data out */
#define TILLGATE_UAI_ENC_DATA_LEN 64

/* UserAuthIntFull: the fields of UserAuthInt from RFU to TVR at the same
 * offsets (not PORT), and these. The functions touch bytes 8 to 1820. */
#define TILLGATE_UAIF_SIZE 3361
#define TILLGATE_UAIF_MIN_SIZE 1821
#define TILLGATE_UAIF_RECEIPT_NUMBER 910 /* unsigned 16-bit */
#define TILLGATE_UAIF_ENC_DATA 1167      /* enc_data in, result_enc_data out */
#define TILLGATE_UAIF_ENC_DATA_LEN 64
#define TILLGATE_UAIF_TRACE_ID 1470
#define TILLGATE_UAIF_TRACE_ID_LEN 61
#define TILLGATE_UAIF_ORIGINAL_DATE_TIME 1531
#define TILLGATE_UAIF_ORIGINAL_DATE_TIME_LEN 13
#define TILLGATE_UAIF_TRANSACTION_ID 1802
#define TILLGATE_UAIF_TRANSACTION_ID_LEN 19

/* A new legacy adapter; null when it cannot be built (the reason is
 * printed). */
TILLGATE_API NorpadHandle CreateNorpad(void);
/* Destroys the adapter; a null handle does nothing. */
TILLGATE_API void DeleteNorpad(NorpadHandle h);
/* As CashierSet, CashierGet and CashierClear. */
TILLGATE_API int NorpadSet(NorpadHandle h, const char* name, const char* value, int len);
TILLGATE_API int NorpadGet(NorpadHandle h, const char* name, char* buf, int size);
TILLGATE_API void NorpadClear(NorpadHandle h);
/* Runs one legacy operation: the engine's response code, 999 when the code
 * cannot run, -1 for a null handle or a failure. */
TILLGATE_API int NorpadRun(NorpadHandle h, int op);
/* Queues a cancel for the running operation, from any thread. */
TILLGATE_API void Stop(NorpadHandle h);

/* ProcessOw and ProcessOwEx are ProcessOwId(NULL, ua); ProcessOwFull is
 * ProcessOwIdFull(NULL, s, size). cashier_id, when not null, is stored as
 * the setting cashier_id. size is the structure's size in bytes, from
 * TILLGATE_UAIF_MIN_SIZE to TILLGATE_UAIF_SIZE. */
TILLGATE_API int ProcessOw(UserAuthInt* ua);
TILLGATE_API int ProcessOwEx(UserAuthInt* ua);
TILLGATE_API int ProcessOwId(const char* cashier_id, UserAuthInt* ua);
TILLGATE_API int ProcessOwFull(UserAuthIntFull* s, int size);
TILLGATE_API int ProcessOwIdFull(const char* cashier_id, UserAuthIntFull* s, int size);

/* Kept for callers of the legacy interface; they read no argument, so
 * whatever a caller's own declaration passes is ignored. These three do
 * nothing and return 0. */
TILLGATE_API int BrovProcessOw(void);
TILLGATE_API int TeskProcessOw(void);
TILLGATE_API int qyvGetAuthResult(void);

/* Not supported: each prints "function <name> not supported !!!" and a line
 * end to standard output and returns -1. */
TILLGATE_API int NorpadRunCmd(void);
TILLGATE_API int ReadBarcode(void);
TILLGATE_API int GetCardTrack(void);
TILLGATE_API int GetEncPinBlock(void);
TILLGATE_API int PosInit(void);
TILLGATE_API int GetSerialNumber(void);
TILLGATE_API int GetDialogsConfig(void);
TILLGATE_API int ReadCardHash(void);
TILLGATE_API int ReadCardHash2(void);
TILLGATE_API int ReadCard2(void);
TILLGATE_API int SetBasketOfGoodsCB(void);
TILLGATE_API int SetBasketOfGoodsWithCountCB(void);
TILLGATE_API int SetDialogsCBs(void);
TILLGATE_API int SetQ518DialogsCBs(void);
TILLGATE_API int SetProcessingResultStruct(void);
TILLGATE_API int SignCapture(void);
TILLGATE_API int WaitResponse(void);
TILLGATE_API int GetMarvoVersion(void);
TILLGATE_API int SetAmountUpdateCB(void);
TILLGATE_API int SetAmountUpdateCB2(void);
TILLGATE_API int SetMarvoIniPath(void);
TILLGATE_API int SetMarvoWorkPath(void);
TILLGATE_API int PrintBuffer(void);
TILLGATE_API int FileProcess(void);
TILLGATE_API int GetCardNumber(void);
TILLGATE_API int GetLastCardNumber(void);
TILLGATE_API int GetPinBlock(void);
TILLGATE_API int Init(void);
TILLGATE_API int ROZIR_Auth(void);
TILLGATE_API int ROZIR_Call(void);
TILLGATE_API int ROZIR_GetCardNumber(void);
TILLGATE_API int ROZIR_GetLastCardNumber(void);

#endif /* TILLGATE_LEGACY */

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* TILLGATE_INCLUDE_TILLGATE_H */
