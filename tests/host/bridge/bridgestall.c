/* A library whose bridge process cannot end by itself: it ignores SIGTERM
   and its exit handler never returns, so only SIGKILL ends the process
   (UnloadLibrary must still come back). */
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

static void stall(void) {
    for (;;) pause();
}

__attribute__((constructor)) static void stallinit(void) {
    signal(SIGTERM, SIG_IGN);
    atexit(stall);
}
