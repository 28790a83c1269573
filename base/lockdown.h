/*
 * lockdown.h - the path lock-down policy of a compiler: whether lock-down is
 * in force, whether Python and embedded Python (SUBMIT INTO / APPEND blocks)
 * may be used, and whether a file path may be read.
 *
 * Who decides: the compile option LOCKDOWN or NOLOCKDOWN (context option bit
 * 0x02 set) decides with the bits 0x10 (on), 0x08 (PYTHON) and 0x04
 * (PYTHON_EMBED) and the whitelist built from OSENV.QKMPI_WHITELIST_PATHS.
 * Otherwise the kernel's lock-down service decides, asked anew at every
 * check.  A kernel without the item QKLOCKDOWN.HANDLE has no lock-down, and
 * every check allows.  A kernel that has the item but whose service cannot
 * be had or is malformed is locked down with nothing allowed: a broken
 * service never opens the gate.
 *
 * Paths are compared after canonicalisation (absolute, symbolic links
 * resolved as far as the path exists, "." and ".." taken out) and whole
 * component by whole component, so the entry /data admits /data/x.txt and
 * neither /datax/y nor /data/../etc/passwd.
 */
#ifndef BASE_LOCKDOWN_H
#define BASE_LOCKDOWN_H

#include "base/cmpstate.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Context option bits of the lock-down policy (GCMP.optbits). */
#define CMPLD_DECIDED 0x02u /* LOCKDOWN or NOLOCKDOWN was given */
#define CMPLD_EMBED   0x04u /* embedded Python allowed */
#define CMPLD_PYTHON  0x08u /* Python allowed */
#define CMPLD_ON      0x10u /* lock-down on */

/* Messages (score-model group). */
#define CMPLD_MSG_NOTALLOWED 0x91FFF032u /* Support for calling %.*s is not allowed in the LOCKDOWN state. */
#define CMPLD_MSG_NOTINLIST  0x91FFF034u /* File "%.*s" not found in the white list ... */
#define CMPLD_MSG_NOSUBMIT   0x91FFF035u /* SUBMIT INTO and APPEND are not allowed ... */
#define CMPLD_MSG_PYTHON     0x91FFF036u /* Python */

/* The whitelist (GCMP.lockdown): NUL-terminated wide path prefixes, from the
 * compile state's main pool. */
typedef struct CMPLOCKDOWNLIST {
    QKChar **paths;
    int32_t count;
    int32_t pad_;
} CMPLOCKDOWNLIST;

/* 1 when lock-down is in force. */
int cmpLockDown(GCMP *ctx);
/* 1 when Python may be used. */
int cmpLockDownPython(GCMP *ctx);
/* 1 when embedded Python may be used. */
int cmpLockDownEmbed(GCMP *ctx);
/* 1 when the path (len characters) may be read, 0 when refused; a refusal
 * decided here is written to jnl (0x91FFF034 with the path). */
int cmpLockDownPath(GCMP *ctx, QKJournal *jnl, const QKChar *path, int64_t len);
/* Writes code at level 4 with the text of 0x91FFF036 ("Python") as its
 * argument; the formatting status when formatting failed, else the write's. */
QKStatus prtLockDownMsg(QKJournal *jnl, QKStatus code);
/* Builds the whitelist from OSENV.QKMPI_WHITELIST_PATHS: 0 (also with nothing
 * to list), 0x803FC002 when memory runs out. */
QKStatus cmpBuildLockDownPathList(GCMP *ctx);

#ifdef __cplusplus
}
#endif

#endif /* BASE_LOCKDOWN_H */
