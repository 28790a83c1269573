/*
 * qkbridge LIBRARY: the bridge program.  It loads the library (a shared
 * object built from a bridge file and the functions it wraps), answers the
 * handshake on its standard output (0 loaded, -105 not), then serves calls
 * until its standard input ends: each call names a wrapper ("f_T"), which is
 * looked up in the library and, when found, run; the wrapper reads the
 * call's inputs from the wire and writes its return code and outputs to it
 * itself.  A library that defines setupSignals gets it called once after
 * loading, so that its wrappers can answer a caught signal.
 *
 * The wire arrives on descriptors 0 and 1.  It is moved to descriptors of its
 * own before the library is loaded, with 0 reading nothing and 1 going to the
 * standard error, so that nothing the library reads or prints (through stdio
 * or write(1) alike, its constructors included) meets the wire.  A bridge
 * file's wrappers are told where the wire is through qkbridge_wire; the wire
 * goes back to 0 and 1 for a library whose wrappers use those descriptors.
 */
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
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

/* The wire's descriptors: the parent's pipes, moved off 0 and 1. */
static int wirein = 0, wireout = 1;

static int answer(int32_t code) { return writeall(wireout, &code, sizeof code); }

/* Moves the wire to descriptors above the standard three and leaves 0 on
   /dev/null and 1 on the standard error.  Nothing is moved when a copy
   cannot be made: the wire then stays where it came. */
static void movewire(void) {
    int in = fcntl(0, F_DUPFD_CLOEXEC, 3);
    int out = fcntl(1, F_DUPFD_CLOEXEC, 3);
    int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (in < 0 || out < 0 || null < 0 || dup2(null, 0) < 0 || dup2(2, 1) < 0) {
        if (in >= 0) dup2(in, 0);
        if (out >= 0) dup2(out, 1);
        if (in >= 0) close(in);
        if (out >= 0) close(out);
        if (null >= 0) close(null);
        return;
    }
    close(null);
    wirein = in;
    wireout = out;
}

/* A library whose wrappers do not take the wire's descriptors from
   qkbridge_wire reads and writes 0 and 1: the wire goes back there. */
static void tellwire(void *lib) {
    int *wire = (int *)dlsym(lib, "qkbridge_wire");
    if (wire) {
        wire[0] = wirein;
        wire[1] = wireout;
        return;
    }
    if (wirein != 0 && dup2(wirein, 0) == 0) {
        close(wirein);
        wirein = 0;
    }
    if (wireout != 1 && dup2(wireout, 1) == 1) {
        close(wireout);
        wireout = 1;
    }
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fputs("usage: qkbridge LIBRARY\n", stderr);
        answer(EFN_BRIDGE_RC_NOLIB);
        return 2;
    }
    /* What the library prints through stdio goes to the standard error,
       also when the wire has to stay on descriptor 1 (see tellwire). */
    fflush(stdout);
    stdout = stderr;
    movewire();
    void *lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        fprintf(stderr, "qkbridge: %s\n", dlerror());
        answer(EFN_BRIDGE_RC_NOLIB);
        return 1;
    }
    tellwire(lib);
    if (answer(0)) return 1;
    void (*setup)(void) = (void (*)(void))dlsym(lib, "setupSignals");
    if (setup) setup();
    /* A bridge file's wrappers gather their answer and write it at once;
       the answer to the name goes with it, so the caller wakes once. */
    void (*gather)(int) = (void (*)(int))dlsym(lib, "qkbridge_answer");
    static char name[EFN_BRIDGE_MAXNAME + 1];
    for (;;) {
        int32_t n = 0;
        int64_t got = readall(wirein, &n, sizeof n);
        if (got == 0) return 0; /* the parent is done with this child */
        if (got < (int64_t)sizeof n) return 1;
        /* A name this program cannot hold leaves the rest of the stream
           unreadable: answer and stop. */
        if (n <= 0 || n > EFN_BRIDGE_MAXNAME) {
            answer(EFN_BRIDGE_RC_TOOLONG);
            return 1;
        }
        if (readall(wirein, name, n) < n) return 1;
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
