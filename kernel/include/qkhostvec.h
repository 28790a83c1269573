/*
 * qkhostvec.h - the records through which the kernel enters a procedure
 * module and the module reaches the kernel's numbered services.
 *
 * A procedure module (lib<name>.so) exports `mcn_main`(host vector, module
 * data), which answers the module's image-information record, and
 * `qkvercn1`(buffer), which copies its 208-byte version record.  The
 * image-information record names one module table: the module's name, kind
 * and handler entry.  Everything the module asks of the kernel afterwards
 * goes through the host vector: word 0 is an array of service sub-tables,
 * each an array of entry addresses; a module's thunk for service (k, n)
 * sets "used" byte k (word 1) and jumps to entry n of sub-table k.
 *
 * The kernel side fills every word listed below; every other word is 0.
 * All records here are fixed layouts shared by separately built modules:
 * their sizes and offsets are asserted.
 */
#ifndef QKHOSTVEC_H
#define QKHOSTVEC_H

#include <stddef.h>
#include <stdint.h>

#include "qkkernel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Words of the host vector (8 bytes each). */
#define QKHV_SUBTABLES   0  /* void **subtables[QKHV_SUBTABLE_COUNT] */
#define QKHV_USED        1  /* uint8_t used[QKHV_SUBTABLE_COUNT] */
#define QKHV_TASKCELL    4  /* QKHostTask *: first word the current task or 1 */
#define QKHV_POOL        5  /* QKHostPool *: the kernel's general pool */
#define QKHV_WEIGHTS     6  /* uint8_t[256]: collating weight of each byte */
#define QKHV_CLASS       8  /* uint8_t[256]: character classes */
#define QKHV_TEXTMODE   13  /* record whose word 3, when set, has the text-mode flag at byte 72 */
#define QKHV_MODPOOL    19  /* QKHostPool *: the module pool */
#define QKHV_CONFIG     24  /* record whose word 3 is the configuration record or null */
#define QKHV_XLATE      27  /* record whose words 2-6 are five uint8_t[256] translation tables */
#define QKHV_BIG        33  /* kernel record read by the library subsystems (null here) */
#define QKHV_THREADCELL 56  /* the thread's task cell pointer, 0 when none */
#define QKHV_KHANDLE    82  /* QKHandle *: the kernel handle of the extension kind */
#define QKHV_TASKMODE   95  /* 0: the only task mode modules support */
#define QKHV_WORDS      96

/* Sub-table array: indexes 0 to 1023 (an appendage id's low 16 bits must
 * fall below this to be bound); every kernel sub-table holds
 * QKHV_SLOT_COUNT entries, and every entry the kernel does not supply
 * answers QK_E_NOTSUPPORTED. */
#define QKHV_SUBTABLE_COUNT 1024
#define QKHV_SLOT_COUNT     512

/* The type of every entry the kernel does not supply: it reads no argument
 * and answers QK_E_NOTSUPPORTED.  A slot's own type is known only once its
 * appendage is bound, so a caller that reaches a slot that may not be bound
 * yet calls it by this type (a call through a pointer of another function
 * type is undefined). */
typedef QKStatus QKHostUnsupported(void);

/* A host pool: its first entry allocates.  Host allocation flags (0x2004,
 * 0x3006, ...) are accepted as given; blocks always come zero-filled. */
typedef struct QKHostPool QKHostPool;
struct QKHostPool {
    void *(*alloc)(QKHostPool *pool, size_t size, uint32_t flags);
    void (*free)(QKHostPool *pool, void *block);
    void *kernel_private;
};

/* An output object a module obtains for a record of its own (39/318):
 * journals made with it as their parent write to it.  Here its lines go to
 * the session log; release gives it back (once). */
typedef struct QKHostOutput QKHostOutput;
struct QKHostOutput {
    QKJournal *jnl;          /* the journal its lines reach */
    void (*release)(QKHostOutput *out);
    void *kernel_private;
};

/* The task record of host vector word 4: word 0 holds the current task
 * record, or 1 when this record is itself the current task; word 34 is the
 * task pool. */
#define QKHT_POOL_WORD 34
typedef struct QKHostTask {
    void *cell;              /* word 0 */
    void *words[33];         /* words 1-33, kernel-owned */
    QKHostPool *pool;        /* word 34 */
    void *more[29];          /* words 35-63, kernel-owned */
} QKHostTask;

/* The listing state that service 39/118 answers for (0, 0): a 256-byte
 * record at fixed offsets, kept by the kernel for the step's listing.
 * Listings read it, and set the settings they are meant to change (the
 * margin, the two saved settings, the display code) and restore them. */
typedef struct QKListState {
    int32_t lineSize;    /* 0: line size */
    int32_t pageSize;    /* 4: lines a page holds */
    int32_t line;        /* 8: current line of the page, 1-based */
    int32_t setting12;   /* 12: a setting text listings save, clear and restore */
    uint8_t active;      /* 16: a listing is open */
    uint8_t pad17[3];
    int32_t centreWidth; /* 20: the width headings are centred in (the line size) */
    int32_t page;        /* 24: page number */
    int32_t lineLength;  /* 28: length of the line under construction in lineBuf */
    int32_t pad32;
    int32_t linesLeft;   /* 36: lines left on the current page */
    int32_t margin;      /* 40: left margin of the following lines, 1-based */
    int32_t setting44;   /* 44: a second setting text listings save, clear and restore */
    int32_t pad48;
    uint8_t display;     /* 52: display code a listing sets for its numbers (0, 98, 99, 100 and above) */
    uint8_t pad53[11];
    char *lineBuf;       /* 64: the 256-byte line under construction */
    char pad72[240 - 72];
    int32_t destination; /* 240: 1 the plain listing, 2 the output tables (job option LISTDEST=) */
    int32_t pad244[3];
} QKListState;

/* A format-name token for the format parser (service 40/244): the caller
 * zeroes it and sets kind (7 for a format name), the text and its length. */
typedef struct QKFmtToken {
    int32_t kind;
    int32_t length;
    const char *text;
    void *reserved[4];
} QKFmtToken;

/* Image-information record (336 bytes; texts NUL-terminated in their fields). */
#define QK_IMAGE_MARKER "QOR_Image_Information="
#define QK_IMAGE_MAGIC  0xB0BDEBEDu

typedef struct QKModuleTable {
    uint16_t zero;        /* 0 */
    uint16_t ffff;        /* 0xFFFF */
    uint32_t k1024a;      /* 1024 */
    uint32_t k1024b;      /* 1024 */
    char name[8];         /* lower case, blank padded, no NUL */
    uint32_t zero2;
    void *handler;        /* the module's handler entry */
    uint32_t kind;        /* 1 service module, 3 procedure module */
    uint32_t k9683;       /* 9683 */
    uint32_t own;         /* the module's version: major in the high byte, minor in the low */
    uint32_t k15;         /* 15 */
} QKModuleTable;

#define QK_MODULE_KIND_SERVICE   1
#define QK_MODULE_KIND_PROCEDURE 3

typedef struct QKVersionRecord {
    const void *words[26]; /* word 3 holds a 64-bit time, 17-25 are 0 */
} QKVersionRecord;

typedef struct QKImageInfo {
    char marker[24];                 /* "QOR_Image_Information=" */
    uint32_t magic;                  /* 0xB0BDEBED */
    uint32_t eight;                  /* 8 */
    char release[6];
    char build[20];
    char date[12];                   /* "Mmm dd yyyy" */
    char zero[18];
    const QKModuleTable *const *tables; /* the list below */
    const char *notice;
    char revision[8];                /* "001" */
    const QKModuleTable *list[2];    /* the one module table, then null */
    QKVersionRecord version;
} QKImageInfo;

/* Handler entries: four words from the kernel.  A procedure handler (kind
 * 3) runs one step; a service handler (kind 1) runs once at load and its
 * status is the load's. */
typedef intptr_t (*QKModuleHandler)(void *a, void *b, void *c, void *d);

/* Module entries. */
typedef const QKImageInfo *(*QKMcnMainFn)(void **hostvec, uint64_t moddata);
typedef int (*QKVerFn)(void *buffer);

#ifdef __cplusplus
} /* extern "C" */
static_assert(sizeof(QKModuleTable) == 48, "module table is 48 bytes");
static_assert(offsetof(QKModuleTable, name) == 12 && offsetof(QKModuleTable, handler) == 24 &&
              offsetof(QKModuleTable, kind) == 32 && offsetof(QKModuleTable, k15) == 44,
              "module table layout");
static_assert(sizeof(QKVersionRecord) == 208, "version record is 208 bytes");
static_assert(offsetof(QKImageInfo, magic) == 24 && offsetof(QKImageInfo, release) == 32 &&
              offsetof(QKImageInfo, build) == 38 && offsetof(QKImageInfo, date) == 58 &&
              offsetof(QKImageInfo, zero) == 70 && offsetof(QKImageInfo, tables) == 88 &&
              offsetof(QKImageInfo, notice) == 96 && offsetof(QKImageInfo, revision) == 104 &&
              offsetof(QKImageInfo, list) == 112 && offsetof(QKImageInfo, version) == 128,
              "image-information record layout");
static_assert(sizeof(QKImageInfo) == 336, "image-information record is 336 bytes");
static_assert(offsetof(QKListState, active) == 16, "listing flag at byte 16");
static_assert(sizeof(QKListState) == 256 && offsetof(QKListState, setting12) == 12 &&
                  offsetof(QKListState, centreWidth) == 20 && offsetof(QKListState, linesLeft) == 36 &&
                  offsetof(QKListState, margin) == 40 && offsetof(QKListState, setting44) == 44 &&
                  offsetof(QKListState, display) == 52 && offsetof(QKListState, lineBuf) == 64 &&
                  offsetof(QKListState, destination) == 240,
              "the listing state's fields at the offsets listings read");
static_assert(offsetof(QKHostTask, pool) == 8 * QKHT_POOL_WORD, "task pool is word 34");
#endif

#endif /* QKHOSTVEC_H */
