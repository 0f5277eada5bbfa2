/* A module that leaves a mark the moment it is loaded: the file
 * $SIMHOST_STATE/marked, for the test that the privileged window loads no
 * code its caller names. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void leave_mark(void) {
  const char* state = getenv("SIMHOST_STATE");
  char path[4096];
  if (!state || snprintf(path, sizeof path, "%s/marked", state) >= (int)sizeof path) return;
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) close(fd);
}

/* What GTK looks for in a module. */
void gtk_module_init(int* argc, char*** argv) {
  (void)argc;
  (void)argv;
}
