/*
 * cmpstop.h - the host's stop request and the memory a request can have,
 * as the compiler asks before work that grows with the program.
 *
 * A compile whose cost grows with what the program declares (an array of a
 * billion elements, a long run of statements) asks cmpstop_requested at
 * its loops, so that a stop signal ends it as it ends a run; and asks
 * cmpmem_fits before it makes what cannot fit, so that the program is
 * refused at once rather than after minutes of growth.
 */
#ifndef BASE_CMPSTOP_H
#define BASE_CMPSTOP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 once the host asked the work to stop (the kernel's stop word, service
 * 20, the word generated code reads at its loops); 0 before, and under a
 * kernel without the service. */
int cmpstop_requested(void);

/* Around a call of an outside library that runs long without reading the
 * stop request (a BLAS or LAPACK factorisation): counted in the kernel's
 * word (service 21), so that a stop asked meanwhile is not waited for (the
 * host ends the process with its stop message).  Nothing under a kernel
 * without the service.  Each begin is followed by one end, in the same
 * thread. */
void cmpstop_call_begin(void);
void cmpstop_call_end(void);

/* 0 when bytes more than the process can ever hold are asked for: more
 * than the machine's memory or than the address-space limit (RLIMIT_AS);
 * else 1 (the memory may still run out, which the allocation reports). */
int cmpmem_fits(uint64_t bytes);

#ifdef __cplusplus
}
#endif

#endif /* BASE_CMPSTOP_H */
