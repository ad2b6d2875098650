/* A C program that uses libtillgate through its public header alone; its
 * exit status tells which step failed. Names of the legacy family are its
 * own, since it does not ask for that family. */
#include <stdio.h>
#include <string.h>
#include <tillgate.h>

static int Init(void) { return 0; }
static void Stop(int code) { printf("stop %d\n", code); }

int main(void) {
  if (Init() != 0) return 7;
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
  printf("version %d.%d.%d\n", TILLGATE_VERSION_MAJOR, TILLGATE_VERSION_MINOR,
         TILLGATE_VERSION_PATCH);
  Stop(0);
  return 0;
}
