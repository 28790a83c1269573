/*
 * qkcatalog.h - catalogs of the procedure services (sub-table 48): named
 * containers of typed entries kept in a library's SQLite file.
 *
 * A catalog belongs to a library (a libref) and has a name of 1 to 32
 * letters, digits or underscores; its entries are named by name and type
 * (8 characters, blank padded), case ignored.  An entry holds a
 * description, its creation and update times, its size in bytes, a
 * 4-character version text and a sequence of typed records (bytes).
 * Catalogs live in the side tables "qk$catalog", "qk$catentry" and
 * "qk$catrecord" of the library's file qklibrary.sqlite: they are the
 * kernel's own containers, no other host's files are read.
 *
 * An entry opened for writing replaces the entry when it is closed: every
 * record written goes into one transaction, committed by the close, or
 * rolled back by a close with discard (the entry is then as it was).
 */
#ifndef QKCATALOG_H
#define QKCATALOG_H

#include <stdint.h>

#include "qkkernel.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QKCAT_E_NOCATALOG   0x80403808u /* the catalog does not exist (a read open) */
#define QKCAT_E_NOENTRY     0x80403809u /* the catalog has no entry of that name and type */
#define QKCAT_E_BADNAME     0x8040380Au /* a catalog, entry or type name that is not valid */
#define QKCAT_E_MODE        0x8040380Bu /* the handle is not open in the mode the call needs */
#define QKCAT_E_STORE       0x8040380Cu /* the library file could not be read or written */
#define QKCAT_E_ROOM        0x8040380Du /* the caller's buffer is shorter than the record */
#define QKCAT_E_EXISTS      0x8040380Eu /* the target of a copy or rename exists already */
#define QKCAT_E_BUSY        0x8040380Fu /* another process held the library file's lock for the whole busy timeout */
#define QKCAT_S_ENDOFENTRY  0x0001C00Au /* no further record in the entry (48/134) */
#define QKCAT_S_ENDOFLIST   0x00000801u /* no further entry in the list (48/122) */

#define QKCAT_OPEN_READ   1
#define QKCAT_OPEN_UPDATE 8
/* 48/35 close options: 1 drops the catalog when it holds no entry; 2 rolls
 * back the update (every entry written, deleted, copied or renamed through
 * the process's update handles of the library since the first was opened). */
#define QKCAT_CLOSE_DROPEMPTY 1
#define QKCAT_CLOSE_DISCARD   2
#define QKCAT_ENTRY_READ  1
#define QKCAT_ENTRY_WRITE 2

#define QKCAT_ATTR_SIZE    2 /* int64_t: the entry's size in bytes */
#define QKCAT_ATTR_VERSION 6 /* char[5]: the 4-character version, NUL-terminated */

typedef struct QKCatalog QKCatalog;
typedef struct QKCatEntry QKCatEntry;
typedef struct QKCatList QKCatList;

/* 48/142 hostSvc48_142(QKCatOpenReq *, QKCatalog **out): opens catalog
 * libref.catalog; mode 1 read (QKCAT_E_NOCATALOG when it does not exist),
 * 8 update (the catalog is made when it does not exist). */
typedef struct QKCatOpenReq {
    const char *libref;     /* NUL-terminated; null or blank: WORK */
    const char *catalog;
    int64_t catalogLen;
    int32_t mode;
    int32_t reserved;
} QKCatOpenReq;

/* 48/132 hostSvc48_132(QKCatEntryReq *, QKCatEntry **out): opens an entry,
 * mode 1 read (QKCAT_E_NOENTRY when absent), 2 write (the description is
 * kept); 48/128 hostSvc48_128(QKCatEntryReq *, 8): 0 when the entry exists,
 * QKCAT_E_NOENTRY when not; 48/127 hostSvc48_127(QKCatEntryReq *, 0):
 * deletes the entry (QKCAT_E_NOENTRY when absent). */
typedef struct QKCatEntryReq {
    QKCatalog *catalog;
    const char *name;
    int64_t nameLen;
    char type[8];           /* blank padded */
    int32_t mode;
    int32_t reserved;       /* -1 */
    const char *description;
    int64_t descriptionLen;
} QKCatEntryReq;

/* 48/134 hostSvc48_134(QKCatEntry *, QKCatRecord *): the next record into
 * buffer (room bytes): 0, QKCAT_S_ENDOFENTRY after the last, QKCAT_E_ROOM
 * (length set) when room is short.  48/139 hostSvc48_139(QKCatEntry *,
 * const QKCatRecord *): appends data (length bytes) as a record of type. */
typedef struct QKCatRecord {
    void *buffer;
    int64_t room;
    int64_t length;
    int32_t type;
    int32_t reserved;
} QKCatRecord;

/* 48/122 hostCatEntryNext(QKCatList *, QKCatEntryInfo *, 0): the next entry
 * of the list (name order): 0, or QKCAT_S_ENDOFLIST.  Texts are the
 * entry's own until the next call or the list's close. */
typedef struct QKCatEntryInfo {
    const char *name;
    int64_t nameLen;
    double updated;         /* seconds since 1960-01-01 */
    const char *description;
    int64_t descriptionLen;
    int64_t size;
    char version[5];
    char pad_[3];
} QKCatEntryInfo;

/* 48/35 hostCatClose(QKCatalog *, option): closes the catalog (option 1:
 * it is deleted when it holds no entry; 2: the update is rolled back).  An
 * update open is one transaction of the library: every update handle and
 * entry being written of that library in the thread shares it, the last
 * close commits it; a member operation that fails (QKCAT_E_STORE) makes
 * every later one answer QKCAT_E_STORE and the last close roll it back.
 * Another thread's update open of that library waits till it has ended (at
 * most as long as a connection waits for another process's lock, 15
 * seconds, then QKCAT_E_BUSY, as when another process holds the library).  48/120 hostCatEntryOpen(QKCatalog *,
 * const char type[8], 0, QKCatList **out): the entries of that type.  48/36
 * hostCatEntryClose(QKCatList *).  48/37 hostSvc48_37(QKCatEntry *, discard).
 * 48/129 hostSvc48_129(0, QKCatEntry *, attribute, void *out); 48/136
 * hostSvc48_136(0, QKCatEntry *, 6, const char *version): an entry open for
 * writing takes the version. */

/* 48/126 hostCatMemberCopy(const QKCatEntryReq *from, const QKCatEntryReq
 * *to): copies the entry (to another catalog, name or library); to->mode
 * QKCAT_COPY_REPLACE replaces an existing target, 0 refuses it
 * (QKCAT_E_EXISTS).  48/135 hostCatMemberRename(from, to, 0): renames an
 * entry within its catalog (to->catalog the same handle; QKCAT_E_EXISTS
 * when the new name is taken).  The target catalog must be open for
 * update.  Each is one member operation of the library's update
 * transaction (see 48/35): a refused one (no entry, existing target)
 * changes nothing, a failed one rolls the whole update back at the last
 * close; a caller that wants all or nothing closes with
 * QKCAT_CLOSE_DISCARD after a refusal. */
#define QKCAT_COPY_REPLACE 48

/* 240/52 hostCatOpenNamed(const char libref[8], const QKCatCountedName *,
 * mode, env): the catalog (blank-padded libref, counted name of at most 32
 * characters), or null when it cannot be opened. */
typedef struct QKCatCountedName {
    uint16_t length;
    char text[32];
} QKCatCountedName;

#ifdef __cplusplus
}
#endif

#endif /* QKCATALOG_H */
