/* An LD_PRELOAD shim that makes one step of the source list replacement fail
 * the way a real system does, for the fault-injection tests.
 *
 * FAULT_STEP   the step to fail:
 *                save-create save-write save-fsync save-rename save-dirsync
 *                create write fsync close rename dirsync
 *              ("save-" steps are those of the .save copy; "dirsync" is the
 *              directory fsync after a rename)
 * FAULT_ERRNO  the error number to fail it with (a number)
 * FAULT_LOG    file to which "injected STEP ERRNO" is appended when it fires
 * FAULT_NOSYNC when set, fsync and fdatasync do nothing and report success:
 *              a writer that never syncs, for the power-cut test to catch
 *
 * Otherwise only calls on the temporaries and names of /etc/apt/sources.list and
 * sources.list.save are touched; every other call goes straight through. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum role { NONE, SAVE, LIST };
static enum role roles[4096];
static enum role last_renamed = NONE;

static int should_fail(const char *step) {
  const char *wanted = getenv("FAULT_STEP");
  if (!wanted || strcmp(wanted, step) != 0) return 0;
  const char *err = getenv("FAULT_ERRNO");
  const int e = err ? atoi(err) : EIO;
  const char *log = getenv("FAULT_LOG");
  if (log) {
    FILE *f = fopen(log, "a");
    if (f) {
      fprintf(f, "injected %s %d\n", step, e);
      fclose(f);
    }
  }
  errno = e;
  return 1;
}

static const char *step_name(enum role r, const char *list_step, const char *save_step) {
  return r == SAVE ? save_step : list_step;
}

static enum role role_of_name(const char *path) {
  const char *slash = strrchr(path, '/');
  const char *base = slash ? slash + 1 : path;
  if (strncmp(base, ".sources.list.save.", 19) == 0 || strcmp(base, "sources.list.save") == 0)
    return SAVE;
  if (strncmp(base, ".sources.list.", 14) == 0 || strcmp(base, "sources.list") == 0) return LIST;
  return NONE;
}

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

int mkostemp(char *template, int flags) {
  const enum role r = role_of_name(template);
  if (r != NONE && should_fail(step_name(r, "create", "save-create"))) return -1;
  const int fd = REAL(mkostemp)(template, flags);
  if (fd >= 0 && fd < 4096) roles[fd] = r;
  return fd;
}

ssize_t write(int fd, const void *buf, size_t count) {
  if (fd >= 0 && fd < 4096 && roles[fd] != NONE &&
      should_fail(step_name(roles[fd], "write", "save-write")))
    return -1;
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
    if (should_fail(step_name(roles[fd], "fsync", "save-fsync"))) return -1;
  } else if (last_renamed != NONE && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    const enum role r = last_renamed;
    last_renamed = NONE;
    if (should_fail(step_name(r, "dirsync", "save-dirsync"))) return -1;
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
  if (rc == 0 && r == LIST && should_fail("close")) return -1;
  return rc;
}

int rename(const char *oldpath, const char *newpath) {
  const enum role r = role_of_name(newpath);
  if (r != NONE && should_fail(step_name(r, "rename", "save-rename"))) return -1;
  const int rc = REAL(rename)(oldpath, newpath);
  if (rc == 0) last_renamed = r;
  return rc;
}
