/* A C program that uses the legacy family through the public header alone:
 * the structures as zero-filled byte buffers reached by the header's
 * offsets, the functions that need no terminal, and an adapter. */
#define TILLGATE_LEGACY
#include <stdio.h>
#include <string.h>
#include <tillgate.h>

/* The layouts as the header states them. */
typedef char
    uai_fits[TILLGATE_UAI_ENC_DATA + TILLGATE_UAI_ENC_DATA_LEN == TILLGATE_UAI_SIZE ? 1 : -1];
typedef char uaif_touched[TILLGATE_UAIF_TRANSACTION_ID + TILLGATE_UAIF_TRANSACTION_ID_LEN ==
                                  TILLGATE_UAIF_MIN_SIZE
                              ? 1
                              : -1];

int main(void) {
  unsigned char full[TILLGATE_UAIF_SIZE];
  NorpadHandle none = NULL;
  NorpadHandle adapter;
  memset(full, 0, sizeof full);
  full[TILLGATE_UAI_OPERATION] = 1;
  if (ProcessOw(NULL) != -2) return 1;
  if (ProcessOwEx(NULL) != -2) return 2;
  if (ProcessOwId("1", NULL) != -2) return 3;
  if (ProcessOwFull((UserAuthIntFull*)full, TILLGATE_UAIF_SIZE + 1) != -2) return 4;
  if (ProcessOwIdFull(NULL, (UserAuthIntFull*)full, TILLGATE_UAIF_MIN_SIZE - 1) != -2) return 5;
  if (ProcessOwIdFull(NULL, NULL, TILLGATE_UAIF_SIZE) != -3) return 6;
  if (full[TILLGATE_UAI_RESPONSE_CODE] != 0) return 7;
  if (NorpadRun(none, 1) != -1 || NorpadSet(none, "amount", "1", -1) != -1) return 8;
  if (NorpadGet(none, "amount", NULL, 0) != -1) return 9;
  NorpadClear(none);
  Stop(none);
  DeleteNorpad(none);
  if (BrovProcessOw() != 0 || TeskProcessOw() != 0 || qyvGetAuthResult() != 0) return 10;
  if (ReadBarcode() != -1 || ROZIR_GetLastCardNumber() != -1) return 11;
  adapter = CreateNorpad();
  if (adapter == NULL) return 12;
  if (NorpadSet(adapter, "amount", "100", -1) != 0) return 13;
  if (NorpadGet(adapter, "amount", NULL, 0) != 3) return 14;
  DeleteNorpad(adapter);
  puts("ok");
  return 0;
}
