/* A scriptable stand-in for the outside dialog library: the tests reach its
   state through the exported object fake_quenvar. */
#ifndef TILLGATE_TESTS_ENGINE_DIALOG_DLL_FAKE_QUENVAR_H
#define TILLGATE_TESTS_ENGINE_DIALOG_DLL_FAKE_QUENVAR_H

#include <stddef.h>

struct FakeQuenvar {
  /* Script. */
  int create_result; /* DialogCreate */
  int result;        /* every Show */
  char input[100];   /* bytes ShowInput writes into the caller's buffer */
  int input_size;    /* how many of them (at most 100) */
  int input_length;  /* the length ShowInput reports */
  int key_pressed;   /* IsKeyPressed */
  int key;           /* GetKey */
  /* One line per call, NUL bytes of texts shown as "\0". */
  char calls[4096];
  size_t calls_length;
};

#endif
