/* The functions the host test's bridge library wraps (bridgewrap.c is the
   generator's wrappers for them). */
#include <string.h>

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
