/*
 * cmpvector.h - the compiler module's appendage vector: 304 words, slot s
 * at word s + 3 (slots 1-297), registered with the kernel under the id
 * 0x70094 and bound by client modules as "MORVANE " (sub-table 148).  The
 * slot order is a contract with every client and never changes.
 */
#ifndef MODULES_MORVANE_CMPVECTOR_H
#define MODULES_MORVANE_CMPVECTOR_H

#ifdef __cplusplus
extern "C" {
#endif

#define MCN_VECTOR_ID 0x70094
#define MCN_VECTOR_NAME "MORVANE "
#define MCN_VECTOR_SLOTS 297
#define MCN_VECTOR_WORDS 304
/* Word of the record that holds slot s. */
#define MCN_VECTOR_WORD(s) ((s) + 3)

extern void *mcn_vector[MCN_VECTOR_WORDS];

/* The routine name of a slot (1-297), or null. */
const char *mcn_slotname(int slot);

#ifdef __cplusplus
}
static_assert(MCN_VECTOR_WORD(MCN_VECTOR_SLOTS) + 3 == MCN_VECTOR_WORDS - 1, "three null words close the record");
#endif

#endif /* MODULES_MORVANE_CMPVECTOR_H */
