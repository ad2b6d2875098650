/* A purchase that the cashier cancels: while CashierRun blocks the main
 * thread, a second thread calls CashierStop on the same handle, the one call
 * that may run alongside it. The cancel reaches the terminal at its next poll
 * of the register; the terminal then ends the operation with a refusal.
 * A stop that arrives after the operation has ended stays queued and cancels
 * the next operation on that handle instead.
 * argv[1] names the terminal (default tcp:127.0.0.1:9500). Exit status 0
 * when the operation ended refused. */
#define _POSIX_C_SOURCE 200112L /* nanosleep, with -std=c99 */
#include <stdio.h>
#include <tillgate.h>

#ifdef _WIN32
#include <windows.h>

typedef HANDLE thread_t;

static DWORD WINAPI thread_main(LPVOID arg);

static int start_thread(thread_t* t, void* arg) {
  *t = CreateThread(NULL, 0, thread_main, arg, 0, NULL);
  return *t != NULL ? 0 : -1;
}
static void join_thread(thread_t t) {
  WaitForSingleObject(t, INFINITE);
  CloseHandle(t);
}
static void sleep_ms(unsigned ms) { Sleep(ms); }
#else
#include <pthread.h>
#include <time.h>

typedef pthread_t thread_t;

static void* thread_main(void* arg);

static int start_thread(thread_t* t, void* arg) {
  return pthread_create(t, NULL, thread_main, arg);
}
static void join_thread(thread_t t) { pthread_join(t, NULL); }
static void sleep_ms(unsigned ms) {
  struct timespec d;
  d.tv_sec = ms / 1000;
  d.tv_nsec = (long)(ms % 1000) * 1000000L;
  nanosleep(&d, NULL);
}
#endif

/* The cashier presses "cancel" half a second into the operation. */
static void cancel_soon(CashierHandle h) {
  sleep_ms(500);
  if (CashierStop(h) == 0) puts("cancel requested");
}

#ifdef _WIN32
static DWORD WINAPI thread_main(LPVOID arg) {
  cancel_soon(arg);
  return 0;
}
#else
static void* thread_main(void* arg) {
  cancel_soon(arg);
  return NULL;
}
#endif

int main(int argc, char** argv) {
  const char* connection = argc > 1 ? argv[1] : "tcp:127.0.0.1:9500";
  thread_t canceller;
  int result;
  CashierHandle h = CashierCreate();
  if (h == NULL) {
    fputs("stop: no engine\n", stderr);
    return 2;
  }
  CashierSet(h, "connection", connection, -1);
  CashierSet(h, "amount", "123", -1);
  CashierSet(h, "currency", "643", -1);

  if (start_thread(&canceller, h) != 0) {
    CashierDelete(h);
    return 2;
  }
  result = CashierRun(h, 1);
  join_thread(canceller); /* no call but CashierStop while CashierRun runs */

  printf("result: %d\n", result);
  CashierDelete(h);
  if (result > 0) {
    puts("refused, as cancelled");
    return 0;
  }
  puts(result == 0 ? "approved before the cancel arrived" : "not completed: see the log");
  return 1;
}
