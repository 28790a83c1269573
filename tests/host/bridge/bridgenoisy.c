/* Linked into a bridged library beside the wrapped functions: it prints on
   the standard output through stdio as soon as it is loaded, before the
   bridge program answers (qk_bridge.sh). */
#include <stdio.h>

__attribute__((constructor)) static void noisyload(void) {
    puts("noisy library loaded");
    fflush(stdout);
}
