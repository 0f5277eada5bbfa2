/* An LD_PRELOAD shim that makes one step of one file's replacement fail the
 * way a real system does, for the fault-injection tests.
 *
 * FAULT_STEP   the step to fail: [ROLE-]STEP, where STEP is one of
 *                create write fsync close rename dirsync
 *              ("dirsync" is the directory fsync after a rename) and ROLE the
 *              file's: none for /etc/apt/sources.list, "save-" for its .save,
 *              "entry-" for a file of /etc/apt/sources.list.d, "record-" for
 *              the run's record (/var/lib/korvinet: the pending record first,
 *              then the last change)
 * FAULT_NTH    fail the Nth call of that step (default 1): the second entry
 *              file, the second record
 * FAULT_ERRNO  the error number to fail it with (a number)
 * FAULT_LOG    file to which "injected STEP ERRNO" is appended when it fires
 * FAULT_NOSYNC when set, fsync and fdatasync do nothing and report success:
 *              a writer that never syncs, for the power-cut test to catch
 * FAULT_KILL_AFTER_US
 *              the process is SIGKILLed that many microseconds after it
 *              starts, by a timer of its own (a kill from another process can
 *              come milliseconds late); its children are not
 *
 * The fault fires once: what the program does next (putting back what it
 * wrote) goes through. Otherwise only calls on those files and their
 * temporaries are looked at; every other call goes straight through. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum role { NONE, LIST, SAVE, ENTRY, RECORD };
static const char *const prefixes[] = {"", "", "save-", "entry-", "record-"};
static enum role roles[4096];
static enum role last_renamed = NONE;
static int seen = 0, fired = 0;

static int should_fail(enum role r, const char *step) {
  const char *wanted = getenv("FAULT_STEP");
  char name[64];
  if (!wanted || fired || r == NONE) return 0;
  snprintf(name, sizeof name, "%s%s", prefixes[r], step);
  if (strcmp(wanted, name) != 0) return 0;
  const char *nth = getenv("FAULT_NTH");
  if (++seen < (nth ? atoi(nth) : 1)) return 0;
  fired = 1;
  const char *err = getenv("FAULT_ERRNO");
  const int e = err ? atoi(err) : EIO;
  const char *log = getenv("FAULT_LOG");
  if (log) {
    FILE *f = fopen(log, "a");
    if (f) {
      fprintf(f, "injected %s %d\n", name, e);
      fclose(f);
    }
  }
  errno = e;
  return 1;
}

static int starts(const char *s, const char *prefix) {
  return strncmp(s, prefix, strlen(prefix)) == 0;
}

/* The role of a file or of a temporary beside it (".NAME.korvinet-XXXXXX"). */
static enum role role_of_name(const char *path) {
  const char *slash = strrchr(path, '/');
  const char *base = slash ? slash + 1 : path;
  if (strstr(path, "/sources.list.d/")) return ENTRY;
  if (starts(path, "/var/lib/korvinet/")) return RECORD;
  if (starts(base, ".sources.list.save.") || strcmp(base, "sources.list.save") == 0) return SAVE;
  if (starts(base, ".sources.list.") || strcmp(base, "sources.list") == 0) return LIST;
  return NONE;
}

__attribute__((constructor)) static void arm_kill(void) {
  const char *after = getenv("FAULT_KILL_AFTER_US");
  if (!after) return;
  const long us = atol(after);
  unsetenv("FAULT_KILL_AFTER_US"); /* for this process only */
  struct sigevent event;
  memset(&event, 0, sizeof event);
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = SIGKILL;
  timer_t timer;
  if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) return;
  struct itimerspec when;
  memset(&when, 0, sizeof when);
  when.it_value.tv_sec = us / 1000000;
  when.it_value.tv_nsec = (us % 1000000) * 1000 + 1;
  timer_settime(timer, 0, &when, NULL);
}

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

int mkostemp(char *template, int flags) {
  const enum role r = role_of_name(template);
  if (should_fail(r, "create")) return -1;
  const int fd = REAL(mkostemp)(template, flags);
  if (fd >= 0 && fd < 4096) roles[fd] = r;
  return fd;
}

ssize_t write(int fd, const void *buf, size_t count) {
  if (fd >= 0 && fd < 4096 && should_fail(roles[fd], "write")) return -1;
  return REAL(write)(fd, buf, count);
}

int fdatasync(int fd) {
  if (getenv("FAULT_NOSYNC")) return 0;
  return REAL(fdatasync)(fd);
}

int fsync(int fd) {
  struct stat st;
  if (getenv("FAULT_NOSYNC")) return 0;
  if (fd >= 0 && fd < 4096 && roles[fd] != NONE) {
    if (should_fail(roles[fd], "fsync")) return -1;
  } else if (last_renamed != NONE && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    const enum role r = last_renamed;
    last_renamed = NONE;
    if (should_fail(r, "dirsync")) return -1;
  }
  return REAL(fsync)(fd);
}

int close(int fd) {
  enum role r = NONE;
  if (fd >= 0 && fd < 4096) {
    r = roles[fd];
    roles[fd] = NONE;
  }
  const int rc = REAL(close)(fd);
  if (rc == 0 && should_fail(r, "close")) return -1;
  return rc;
}

int rename(const char *oldpath, const char *newpath) {
  const enum role r = role_of_name(newpath);
  if (should_fail(r, "rename")) return -1;
  const int rc = REAL(rename)(oldpath, newpath);
  if (rc == 0) last_renamed = r;
  return rc;
}
