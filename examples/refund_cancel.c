/* A refund of 1.23 in currency 643, then the cancel of that refund by its
 * retrieval reference number, on the terminal that argv[1] names (default
 * tcp:127.0.0.1:9500). One engine serves both operations; CashierClear drops
 * the first one's parameters and results in between, its settings stay.
 * Exit status 0 when both were approved. */
#include <stdio.h>
#include <tillgate.h>

enum { kRefund = 2, kCancel = 9 };

/* Runs command with the amount, the currency and, when not null, the rrn of
 * the operation to cancel; its result. */
static int run(CashierHandle h, int command, const char* rrn) {
  int result;
  CashierClear(h);
  CashierSet(h, "amount", "123", -1);
  CashierSet(h, "currency", "643", -1);
  if (rrn != NULL) CashierSet(h, "rrn", rrn, -1);
  result = CashierRun(h, command);
  printf("command %d: result %d\n", command, result);
  return result;
}

int main(int argc, char** argv) {
  const char* connection = argc > 1 ? argv[1] : "tcp:127.0.0.1:9500";
  char rrn[64];
  int n;
  CashierHandle h = CashierCreate();
  if (h == NULL) {
    fputs("refund_cancel: no engine\n", stderr);
    return 2;
  }
  CashierSet(h, "connection", connection, -1);

  if (run(h, kRefund, NULL) != 0) {
    CashierDelete(h);
    return 1;
  }
  /* The terminal's reference of the refund; n >= size would mean the buffer
   * is too small, -1 that the terminal sent none. */
  n = CashierGet(h, "rrn", rrn, (int)sizeof rrn);
  if (n < 0 || n >= (int)sizeof rrn) {
    puts("the refund has no rrn to cancel it by");
    CashierDelete(h);
    return 1;
  }
  printf("refund rrn: %s\n", rrn);

  if (run(h, kCancel, rrn) != 0) {
    CashierDelete(h);
    return 1;
  }
  puts("refund cancelled");
  CashierDelete(h);
  return 0;
}
