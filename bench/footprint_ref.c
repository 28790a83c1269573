/* The 20-statement arithmetic program of codegen_bench.cpp written by hand
 * in C with the memory traffic of one generated run: every statement reads
 * its operands from the variables' block through a base pointer kept in
 * memory and stores its result through a spilled temporary (the in-memory
 * compiler keeps no register between statements), and the run's bookkeeping
 * reads and writes words of the thread's control records, in as many cache
 * lines as a run of the generated program writes.  Built with gcc -O2: the
 * volatile accesses keep each load and store.  It is the machine's control
 * for thread scaling: C with the same loads, stores and lines a run, on the
 * same cores. */
#include <stdint.h>

/* One thread's arena: the variables' block at its start, the control words
 * at the offsets below (the record sizes of a worker thread's run state). */
enum { FOOT_ARENA = 8192 };

static const int kControl[] = {
    /* run state and system values */ 320, 384,
    /* thread record: link depth, armed flag, trace */ 1488, 1584, 3000,
    /* run memory: code, error count */ 3456,
    /* option bytes */ 3712,
    /* recovery point */ 4096, 4160,
    /* _N_ and _ERROR_ */ 4608,
    /* the series' own words */ 5120, 5184, 5248,
};
enum { NCONTROL = sizeof kControl / sizeof kControl[0] };

#define W(off) (*(volatile int64_t *)(arena + (off)))

/* A statement: operands through the base pointer, the result through a
 * spilled temporary. */
#define ST(dst, expr)                 \
    do {                              \
        volatile double *p = *base;   \
        spill = (expr);               \
        p = *base;                    \
        p[dst] = spill;               \
    } while (0)

void qkbench_foot_run(char *arena) {
    volatile double *volatile vars = (volatile double *)arena;
    volatile double *volatile *base = &vars;
    volatile double spill;
    int i;
    /* entry: read the request and the records, mark the run started */
    for (i = 0; i < NCONTROL; i++) W(kControl[i]) = W(kControl[i]) + 1;
    ST(0, p[20]);
    ST(1, p[0] * 2);
    ST(2, p[0] + p[1]);
    ST(3, p[2] * 3);
    ST(4, p[3] - p[0]);
    ST(5, p[4] / 2);
    ST(6, p[5] * p[5] + 1);
    ST(7, p[6] - p[2] * 2);
    ST(8, p[7] / 3 + p[0]);
    ST(9, p[8] * p[8]);
    ST(10, p[9] - p[7]);
    ST(11, p[10] + p[6] * 2);
    ST(12, p[11] / 4);
    ST(13, p[12] * p[12] - p[10]);
    ST(14, p[13] + 1.5);
    ST(15, p[14] * 2 - p[12]);
    ST(16, p[15] / 3);
    ST(17, p[16] + p[0] * p[1]);
    ST(18, p[17] - 1);
    ST(19, p[18] * 2 + p[16]);
    /* exit: the code and error count read back, the run marked done */
    W(3456) = W(3456) - 1;
    W(5120) = W(5120) - 1;
}
