/* Preloaded into the unload test: every thread the process starts waits
   before its routine runs, as on a loaded machine (TG_THREAD_DELAY_MS, 100 ms
   by default). Threads whose routine lies in a library whose file name holds
   "libtillgate" are recorded by thread id from pthread_create until their
   routine returns; tg_library_thread_running tells whether a thread id is one
   of them. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#define EXPORT __attribute__((visibility("default")))
#define SLOTS 256

typedef int (*CreateFn)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

struct Start {
  void* (*routine)(void*);
  void* arg;
  int slot; /* -1: not a thread of the library */
  int recorded;
  pthread_mutex_t lock;
  pthread_cond_t cond;
};

static CreateFn next_create;
static int delay_ms = 100;

__attribute__((constructor)) static void Init(void) {
  next_create = (CreateFn)dlsym(RTLD_NEXT, "pthread_create");
  const char* delay = getenv("TG_THREAD_DELAY_MS");
  if (delay != NULL) delay_ms = atoi(delay);
}

static pthread_mutex_t slots_lock = PTHREAD_MUTEX_INITIALIZER;
static pid_t slots[SLOTS]; /* thread id; -1 reserved, not yet started; 0 free */

static int Reserve(void) {
  pthread_mutex_lock(&slots_lock);
  int slot = -1;
  for (int i = 0; i < SLOTS && slot < 0; ++i)
    if (slots[i] == 0) slot = i;
  if (slot >= 0) slots[slot] = -1;
  pthread_mutex_unlock(&slots_lock);
  return slot;
}

static void SetSlot(int slot, pid_t value) {
  if (slot < 0) return;
  pthread_mutex_lock(&slots_lock);
  slots[slot] = value;
  pthread_mutex_unlock(&slots_lock);
}

static int InLibrary(void* (*routine)(void*)) {
  Dl_info info;
  union {
    void* (*fn)(void*);
    void* p;
  } address;
  address.fn = routine;
  return dladdr(address.p, &info) != 0 && info.dli_fname != NULL &&
         strstr(info.dli_fname, "libtillgate") != NULL;
}

static void* Trampoline(void* p) {
  struct Start* start = p;
  void* (*routine)(void*) = start->routine;
  void* arg = start->arg;
  const int slot = start->slot;
  SetSlot(slot, (pid_t)syscall(SYS_gettid));
  pthread_mutex_lock(&start->lock);
  start->recorded = 1;
  pthread_cond_signal(&start->cond);
  pthread_mutex_unlock(&start->lock);
  /* start belongs to the creator from here on. */
  struct timespec delay = {delay_ms / 1000, (long)(delay_ms % 1000) * 1000000L};
  while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
  }
  void* result = routine(arg);
  SetSlot(slot, 0);
  return result;
}

EXPORT int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*routine)(void*),
                          void* arg) {
  if (next_create == NULL) Init(); /* a thread started before the constructors ran */
  struct Start start = {routine,
                        arg,
                        InLibrary(routine) ? Reserve() : -1,
                        0,
                        PTHREAD_MUTEX_INITIALIZER,
                        PTHREAD_COND_INITIALIZER};
  const int r = next_create(thread, attr, Trampoline, &start);
  if (r != 0) {
    SetSlot(start.slot, 0);
    return r;
  }
  /* The new thread's id is recorded before pthread_create returns. */
  pthread_mutex_lock(&start.lock);
  while (!start.recorded) pthread_cond_wait(&start.cond, &start.lock);
  pthread_mutex_unlock(&start.lock);
  return 0;
}

EXPORT int tg_library_thread_running(pid_t tid) {
  int found = 0;
  pthread_mutex_lock(&slots_lock);
  for (int i = 0; i < SLOTS && !found; ++i) found = slots[i] == tid;
  pthread_mutex_unlock(&slots_lock);
  return found;
}
