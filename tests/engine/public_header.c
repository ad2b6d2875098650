/* A C program that uses libtillgate through its public header alone; its
 * exit status tells which step failed. */
#include <string.h>
#include <tillgate.h>

int main(void) {
  char buf[16];
  CashierHandle h = CashierCreate();
  if (h == NULL) return 1;
  if (CashierSet(h, "Amount", "100", -1) != 0) return 2;
  if (CashierGet(h, "amount", buf, (int)sizeof buf) != 3 || strcmp(buf, "100") != 0) return 3;
  CashierClear(h);
  if (CashierGet(h, "amount", buf, (int)sizeof buf) != -1) return 4;
  if (CashierStop(h) != 0) return 5;
  CashierDelete(h);
  if (CashierRun(NULL, 1) != -1) return 6;
  return 0;
}
