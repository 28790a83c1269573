/*
 * qkbridge LIBRARY: the bridge program.  It loads the library (a shared
 * object built from a bridge file and the functions it wraps), answers the
 * handshake on its standard output (0 loaded, -105 not), then serves calls
 * until its standard input ends: each call names a wrapper ("f_T"), which is
 * looked up in the library and, when found, run; the wrapper reads the
 * call's inputs from descriptor 0 and writes its return code and outputs to
 * descriptor 1 itself.  A library that defines setupSignals gets it called
 * once after loading, so that its wrappers can answer a caught signal.
 */
#include <dlfcn.h>
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "external/efnbridge.h"

static int64_t readall(int fd, void *to, int64_t n) {
    char *p = to;
    int64_t done = 0;
    while (done < n) {
        ssize_t k = read(fd, p + done, (size_t)(n - done));
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) break;
        done += k;
    }
    return done;
}

static int writeall(int fd, const void *from, int64_t n) {
    const char *p = from;
    int64_t done = 0;
    while (done < n) {
        ssize_t k = write(fd, p + done, (size_t)(n - done));
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return 1;
        done += k;
    }
    return 0;
}

static int answer(int32_t code) { return writeall(1, &code, sizeof code); }

int main(int argc, char **argv) {
    if (argc != 2) {
        fputs("usage: qkbridge LIBRARY\n", stderr);
        answer(EFN_BRIDGE_RC_NOLIB);
        return 2;
    }
    /* The standard output is the wire, which the wrappers write with
       write(1) alone: what the library itself prints through stdio (its
       constructors included) goes to the standard error instead, where it
       cannot be taken for an answer. */
    fflush(stdout);
    stdout = stderr;
    void *lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        fprintf(stderr, "qkbridge: %s\n", dlerror());
        answer(EFN_BRIDGE_RC_NOLIB);
        return 1;
    }
    if (answer(0)) return 1;
    void (*setup)(void) = (void (*)(void))dlsym(lib, "setupSignals");
    if (setup) setup();
    /* A bridge file's wrappers gather their answer and write it at once;
       the answer to the name goes with it, so the caller wakes once. */
    void (*gather)(int) = (void (*)(int))dlsym(lib, "qkbridge_answer");
    static char name[EFN_BRIDGE_MAXNAME + 1];
    for (;;) {
        int32_t n = 0;
        int64_t got = readall(0, &n, sizeof n);
        if (got == 0) return 0; /* the parent is done with this child */
        if (got < (int64_t)sizeof n) return 1;
        /* A name this program cannot hold leaves the rest of the stream
           unreadable: answer and stop. */
        if (n <= 0 || n > EFN_BRIDGE_MAXNAME) {
            answer(EFN_BRIDGE_RC_TOOLONG);
            return 1;
        }
        if (readall(0, name, n) < n) return 1;
        name[n] = 0;
        void (*wrapper)(void) = memchr(name, 0, (size_t)n) ? 0 : (void (*)(void))dlsym(lib, name);
        if (!wrapper) {
            if (answer(EFN_BRIDGE_RC_NOTFOUND)) return 1;
            continue;
        }
        if (gather) gather(0);
        else if (answer(0)) return 1;
        wrapper();
    }
}
