/*
 * qkeitem.h - the kernel's item store "qkeitem": a store of named
 * properties in one file, each property a byte stream written in one go and
 * read back in the order it was written.
 *
 * A store is one SQLite file holding the table "qk$items" (name, value);
 * the sqlite3 tool can open it.  This is the stand-in kernel's own
 * container: it reads no store that another kernel wrote, and refuses a
 * file that is not one of its own stores.
 *
 * Paths: the folder of the store file is made canonical (it must exist) and
 * the file itself is opened without following a symbolic link; lock-down
 * is the caller's policy.  Property values are bytes: the callers write
 * their integers and doubles as the machine holds them (little-endian).
 */
#ifndef QKEITEM_H
#define QKEITEM_H

#include "qkkernel.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QKItemStore QKItemStore;
typedef struct QKItemProp QKItemProp;

/* Mode bits of a store open and of a property open. */
#define QKITEM_READ    0x01u /* read: the store (property) must exist */
#define QKITEM_WRITE   0x02u /* write */
#define QKITEM_CREATE  0x04u /* store: create the file when absent; property: written anew */
#define QKITEM_REPLACE 0x08u /* store: every property it held is dropped */
/* The modes the compiler's export uses: a store written afresh (14) and a
 * property written anew (6). */
#define QKITEM_STORE_NEW (QKITEM_WRITE | QKITEM_CREATE | QKITEM_REPLACE)
#define QKITEM_PROP_NEW  (QKITEM_WRITE | QKITEM_CREATE)

#define QKITEM_E_OPEN   0x803FC3E0u /* the store cannot be opened, or is not a store of this kernel */
#define QKITEM_E_ABSENT 0x803FC3E1u /* the store has no property of that name */
#define QKITEM_E_END    0x803FC3E2u /* a read asks for more bytes than the property has left */
#define QKITEM_E_WRITE  0x803FC3E3u /* the store refused the bytes */
#define QKITEM_E_MODE   0x803FC3E4u /* the call does not fit the store's or the property's mode */

typedef struct QKItemInterface {
    QKExtHeader hdr;
    /* Opens the store at path (len characters): null on failure with
     * *status (may be null) set.  A writing store is one transaction,
     * committed by closeStore. */
    QKItemStore *(*openStore)(void *self, const QKChar *path, size_t len, uint32_t mode, QKStatus *status);
    /* Opens a property by name (1 to 256 characters): QKITEM_READ reads it
     * from its start (QKITEM_E_ABSENT when there is none), QKITEM_PROP_NEW
     * writes it anew (its value replaces the old one when it is closed). */
    QKItemProp *(*openProp)(QKItemStore *store, const QKChar *name, size_t len, uint32_t mode, QKStatus *status);
    /* Appends len bytes to a writing property. */
    QKStatus (*write)(QKItemProp *prop, const void *data, size_t len);
    /* Reads exactly len bytes of a reading property; QKITEM_E_END (nothing
     * read) when fewer are left. */
    QKStatus (*read)(QKItemProp *prop, void *data, size_t len);
    /* Bytes a reading property has left. */
    uint64_t (*remaining)(const QKItemProp *prop);
    /* Closes and frees a property; a writing property's value is stored
     * now (QKITEM_E_WRITE when the store refuses it).  Null is ignored. */
    QKStatus (*closeProp)(QKItemProp *prop);
    /* Commits a writing store and frees it (properties still open are
     * closed first).  Null is ignored. */
    QKStatus (*closeStore)(QKItemStore *store);
} QKItemInterface;

void *qkeitemCreateExtension(QKHandle *h, QKJournal *jnl);

#ifdef __cplusplus
}
#endif

#endif /* QKEITEM_H */
