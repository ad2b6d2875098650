/* A host program that defines functions under the library's own names: the
 * library's calls stay inside it, so the structure functions give their own
 * results, not the host's. */
#define TILLGATE_LEGACY
#include <stdio.h>
#include <tillgate.h>

int ProcessOwId(const char* cashier_id, UserAuthInt* ua) {
  (void)cashier_id;
  (void)ua;
  return 42;
}

int ProcessOwIdFull(const char* cashier_id, UserAuthIntFull* s, int size) {
  (void)cashier_id;
  (void)s;
  (void)size;
  return 43;
}

int main(void) {
  if (ProcessOwId(NULL, NULL) != 42) return 1; /* the host's own */
  if (ProcessOw(NULL) != -2) return 2;
  if (ProcessOwEx(NULL) != -2) return 3;
  if (ProcessOwFull(NULL, TILLGATE_UAIF_SIZE) != -3) return 4;
  puts("ok");
  return 0;
}
