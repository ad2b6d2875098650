/* A purchase of 1.23 in currency 643 on the terminal that argv[1] names
 * (default tcp:127.0.0.1:9500): create an engine, set the operation's
 * parameters, run it, read the result values, delete the engine.
 * Exit status 0 when the purchase was approved. */
#include <stdio.h>
#include <tillgate.h>

/* Prints a result value when the engine holds one. */
static void print_value(CashierHandle h, const char* name) {
  char value[256];
  int n = CashierGet(h, name, value, (int)sizeof value);
  if (n >= 0 && n < (int)sizeof value) printf("%s: %s\n", name, value);
}

int main(int argc, char** argv) {
  const char* connection = argc > 1 ? argv[1] : "tcp:127.0.0.1:9500";
  CashierHandle h;
  int result;

  h = CashierCreate(); /* reads cashier.ini from TILLGATE_PATH, if there is one */
  if (h == NULL) {
    fputs("purchase: no engine\n", stderr);
    return 2;
  }
  CashierSet(h, "connection", connection, -1); /* a setting: overrides cashier.ini */
  CashierSet(h, "amount", "123", -1);          /* minor units: 1.23 */
  CashierSet(h, "currency", "643", -1);        /* ISO 4217 numeric code */

  result = CashierRun(h, 1); /* 1: purchase; blocks until the terminal is done */

  printf("result: %d\n", result);
  print_value(h, "response_code");
  print_value(h, "auth_code");
  print_value(h, "rrn");
  print_value(h, "pan");
  if (result == 0) {
    puts("approved");
  } else if (result == -1) {
    puts("not completed: the log says why ([Log] in cashier.ini)");
  } else {
    puts("declined");
  }
  CashierDelete(h);
  return result == 0 ? 0 : 1;
}
