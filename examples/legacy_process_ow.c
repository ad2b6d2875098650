/* A purchase of 1.23 in currency 643 through the legacy family: ProcessOw on
 * a UserAuthInt structure, a zero-filled buffer whose fields the header's
 * TILLGATE_UAI_* macros place. The terminal and the operation codes come
 * from the legacy files in the install folder that the registry key names
 * (on Linux the file that TILLGATE_REGISTRY names):
 *
 *   registry.ini  [HKEY_LOCAL_MACHINE\SOFTWARE\Tovrin\Pelkor Auth Library]
 *                 IniPath=<install folder>
 *                 WorkPath=<work folder: rc.out, the receipt, logs/>
 *   cashreg.ini   PORT=ETH
 *                 ADDR_IP=127.0.0.1
 *                 PORT_IP=9500
 *   ops.ini       1=1,1,Purchase   (legacy code 1: class 1, id 1, a purchase)
 *
 * Exit status 0 when the purchase was approved. */
#define TILLGATE_LEGACY
#include <stdio.h>
#include <string.h>
#include <tillgate.h>

enum { kLegacyPurchase = 1 };

/* A text field: at most width - 1 characters, NUL after them. */
static void put_text(unsigned char* s, size_t offset, size_t width, const char* text) {
  size_t n = strlen(text);
  if (n > width - 1) n = width - 1;
  memcpy(s + offset, text, n);
  s[offset + n] = '\0';
}

/* A text field as the library left it: up to its first NUL or its width. */
static void print_field(const char* name, const unsigned char* s, size_t offset, size_t width) {
  printf("%s: %.*s\n", name, (int)width, (const char*)(s + offset));
}

int main(void) {
  unsigned char ua[TILLGATE_UAI_SIZE];
  unsigned long op = kLegacyPurchase;
  int i, result;

  memset(ua, 0, sizeof ua);
  for (i = 0; i < 4; ++i) ua[TILLGATE_UAI_OPERATION + i] = (unsigned char)(op >> (8 * i));
  put_text(ua, TILLGATE_UAI_AMOUNT, TILLGATE_UAI_AMOUNT_LEN, "123");
  put_text(ua, TILLGATE_UAI_CURRENCY, TILLGATE_UAI_CURRENCY_LEN, "643");

  result = ProcessOw((UserAuthInt*)ua);

  printf("result: %d\n", result);
  print_field("response code", ua, TILLGATE_UAI_RESPONSE_CODE, TILLGATE_UAI_RESPONSE_CODE_LEN);
  print_field("text", ua, TILLGATE_UAI_RECEIVED_TEXT_MESSAGE,
              TILLGATE_UAI_RECEIVED_TEXT_MESSAGE_LEN);
  print_field("rrn", ua, TILLGATE_UAI_RRN, TILLGATE_UAI_RRN_LEN);
  print_field("auth code", ua, TILLGATE_UAI_AUTH_CODE, TILLGATE_UAI_AUTH_CODE_LEN);
  print_field("pan", ua, TILLGATE_UAI_PAN, TILLGATE_UAI_PAN_LEN);
  return result == 0 ? 0 : 1;
}
