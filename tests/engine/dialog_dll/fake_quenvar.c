/* Built twice: complete, and without ShowMenu (FAKE_WITHOUT_SHOW_MENU). */
#include "fake_quenvar.h"

#include <pthread.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>

/* Gives each exported symbol default visibility so that a lookup by name, as FindFunction does,
   can find it. */
#define EXPORT __attribute__((visibility("default")))

/* The tests write the script fields and read the log back through the address found for this name,
   and every exported call appends its line to calls. */
EXPORT struct FakeQuenvar fake_quenvar;

/* The library is called from two threads at once; each call writes its line
   whole under this lock. */
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;

/* Appends n bytes to the log and writes each NUL as the two characters backslash and 0. It stops
   and drops the rest once fewer than three bytes of room remain, so an escape never runs past
   calls and the last byte stays unused. Every caller reaches it through Log while holding lock. */
static void Put(const char* s, size_t n) {
  for (size_t i = 0; i < n && fake_quenvar.calls_length + 2 < sizeof fake_quenvar.calls; ++i) {
    if (s[i] == '\0') {
      fake_quenvar.calls[fake_quenvar.calls_length++] = '\\';
      fake_quenvar.calls[fake_quenvar.calls_length++] = '0';
    } else {
      fake_quenvar.calls[fake_quenvar.calls_length++] = s[i];
    }
  }
}

static void Log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
static void Log(const char* fmt, ...) {
  char line[256];
  va_list args;
  va_start(args, fmt);
  /* vsnprintf returns the length the whole text would have had, so the next line cuts a
     300-character result to the 255 bytes that fit. A negative result adds nothing. */
  int n = vsnprintf(line, sizeof line, fmt, args);
  va_end(args);
  if (n > 0) Put(line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
}

/* "text/length" of a text argument; the byte after it must be a NUL. */
static void Text(const char* text, long long length) {
  /* Writes the bytes as given, NULs escaped, then "/length": ("Title", 5) logs "Title/5". It then
     reads the byte just past the text, so the caller must provide length + 1 readable bytes. */
  Put(text, (size_t)length);
  Log("/%lld%s", length, text[length] == '\0' ? "" : "(no NUL)");
}

/* One line "name(title/len, text/len, timeout)". */
static void LogTexts(const char* name, const char* title, int title_len, const char* text,
                     long long text_len, int timeout) {
  /* The name carries its own opening parenthesis, so ShowStatus("Title", 5, "", 0, 45000) logs
     "ShowStatus(Title/5, /0, 45000)" and a newline. */
  Log("%s", name);
  Text(title, title_len);
  Log(", ");
  Text(text, text_len);
  Log(", %d)\n", timeout);
}

/* Takes the lock so that the call's line goes into calls whole, even while another thread is
   logging. */
static void LogLine(const char* line) {
  pthread_mutex_lock(&lock);
  Log("%s\n", line);
  pthread_mutex_unlock(&lock);
}

EXPORT int DialogCreate(void) {
  LogLine("DialogCreate");
  return fake_quenvar.create_result;
}

EXPORT void DialogDelete(void) { LogLine("DialogDelete"); }

EXPORT int ShowStatus(const char* title, int title_len, const char* text, int text_len,
                      int timeout) {
  pthread_mutex_lock(&lock);
  LogTexts("ShowStatus(", title, title_len, text, text_len, timeout);
  pthread_mutex_unlock(&lock);
  return fake_quenvar.result;
}

EXPORT int ShowDialogBox(int button, const char* title, int title_len, const char* text,
                         int text_len, int timeout) {
  char name[32];
  /* The button and the comma go into the name before the lock is taken, so LogTexts prints
     "ShowDialogBox(1, " in front of the title. */
  snprintf(name, sizeof name, "ShowDialogBox(%d, ", button);
  pthread_mutex_lock(&lock);
  LogTexts(name, title, title_len, text, text_len, timeout);
  pthread_mutex_unlock(&lock);
  return fake_quenvar.result;
}

EXPORT int ShowInput(int data_type, const char* title, int title_len, const char* def, int def_len,
                     char* buffer, int* length, int timeout) {
  int zero = 1;
  /* Checks whether the caller passed in *length zero bytes before the script's bytes overwrite
     them. The log then shows "zeros" or "data" together with the length as it was passed in. */
  for (int i = 0; i < *length; ++i) zero = zero && buffer[i] == '\0';
  pthread_mutex_lock(&lock);
  Log("ShowInput(%d, ", data_type);
  Text(title, title_len);
  Log(", ");
  Text(def, def_len);
  Log(", %s/%d, %d)\n", zero ? "zeros" : "data", *length, timeout);
  pthread_mutex_unlock(&lock);
  /* Copies input_size scripted bytes but reports input_length, which is set separately. Tests can
     therefore report a length shorter, longer or negative compared with what was written. */
  for (int i = 0; i < fake_quenvar.input_size; ++i) buffer[i] = fake_quenvar.input[i];
  *length = fake_quenvar.input_length;
  return fake_quenvar.result;
}

#ifndef FAKE_WITHOUT_SHOW_MENU
EXPORT int ShowMenu(const char* title, int title_len, const char* items, uint64_t items_len,
                    int timeout) {
  pthread_mutex_lock(&lock);
  /* items_len is 64-bit, so it is narrowed to the long long that Text prints. */
  LogTexts("ShowMenu(", title, title_len, items, (long long)items_len, timeout);
  pthread_mutex_unlock(&lock);
  return fake_quenvar.result;
}
#endif

EXPORT void RequestKeyEntry(void) { LogLine("RequestKeyEntry"); }

/* Returns the scripted value unchanged, so a test can put bits above the low byte into it. */
EXPORT int IsKeyPressed(void) {
  LogLine("IsKeyPressed");
  return fake_quenvar.key_pressed;
}

EXPORT int GetKey(void) {
  LogLine("GetKey");
  return fake_quenvar.key;
}
