/* The functions the host test's bridge library wraps (bridgewrap.c is the
   generator's wrappers for them). */
#include <stdio.h>
#include <string.h>
#include <unistd.h>

double axpy(double a, double x) { return a * x + 1; }

void scalev(double *v, int n, double k) {
    for (int i = 0; i < n; i++) v[i] *= k;
}

int greet(char *who, char *out) {
    strcpy(out, "hi ");
    strncat(out, who, 30);
    return (int)strlen(who);
}

void countc(char *s, long *n) { *n = (long)strlen(s); }

/* Prints while it is called, through stdio and straight to descriptor 1:
   neither may reach the bridge's wire. */
double shout(double x) {
    printf("shout %g\n", x);
    fflush(stdout);
    if (write(1, "shout raw\n", 10) != 10) return -1;
    return 2 * x;
}

/* An output array the prototype cannot give a dimension: it fills as many
   elements as the caller says it has. */
void fillv(double *v, int n) {
    for (int i = 0; i < n; i++) v[i] = 10 * (i + 1);
}

/* A call that never returns: only a stop of qk ends it (and its child).  It
   says on the standard output that it has begun, so that a test stops it
   once it is under way. */
double hang(double x) {
    puts("hanging");
    fflush(stdout);
    for (;;) pause();
    return x;
}
