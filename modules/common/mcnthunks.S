/* mcnthunks.S - the kernel-service thunks of a procedure module.
 *
 * Each thunk sets "used" byte k of the host vector to 1, takes entry n of
 * sub-table k and jumps there.  It touches only r10 and r11 (scratch
 * registers that carry no argument), so every argument register, the stack
 * arguments and al (the vector-register count of a variadic call) reach the
 * service untouched, and the service returns straight to the caller.
 * The table is mcnthunks.def. */

#define MCN_THUNK(name, k, n)                 \
    .globl name;                              \
    .hidden name;                             \
    .type name, @function;                    \
    .p2align 4;                               \
name:                                         \
    movq mcn_hostvec(%rip), %r11;             \
    movq 8(%r11), %r10;                       \
    movb $1, k(%r10);                         \
    movq (%r11), %r11;                        \
    movq 8*(k)(%r11), %r11;                   \
    jmp *8*(n)(%r11);                         \
    .size name, .-name;

    .text
#include "mcnthunks.def"

    .section .note.GNU-stack,"",@progbits
