/*
 * cmpgrelt.h - the frame every output-table listing of the compiler module
 * follows: attribute records, the output manager's create, column, output,
 * row, end and release calls, and what a failed call does (reported, the
 * compile status word set to 1).
 *
 * Tables go to the kernel's output manager (the procedure's output object,
 * method 147 "grelt" "manager"); every call is a keyed method call with an
 * array of 32-byte attribute records.
 */
#ifndef MODULES_MORVANE_CMPGRELT_H
#define MODULES_MORVANE_CMPGRELT_H

#include <stddef.h>
#include <stdint.h>

#include "base/cmpnode.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One attribute record of a method call. */
typedef struct CMPGRELTATTR {
    uint16_t key;
    uint8_t type;          /* 1 char, 3 int32, 12 object, 17 cell address, 20 bytes, 66 host text */
    uint8_t reserved[5];
    int64_t value;
    int64_t length;        /* type 20 */
    const void *bytes;     /* type 20 */
} CMPGRELTATTR;

enum {
    CMPGRELT_CHAR = 1, CMPGRELT_INT = 3, CMPGRELT_OBJECT = 12, CMPGRELT_CELL = 17, CMPGRELT_BYTES = 20,
    CMPGRELT_TEXT = 66
};

/* Defines the next column of a table from its type letter (c t l p s n g i
 * d L): 0, or 1 after reporting the status (an unknown letter is refused
 * with the kernel's invalid-argument status, nothing called). */
int cmpgrelt_defcol(void *table, void *label, const char *name, const char *letter, void *cell);

#ifdef __cplusplus
}

static_assert(sizeof(CMPGRELTATTR) == 32 && offsetof(CMPGRELTATTR, value) == 8 &&
              offsetof(CMPGRELTATTR, length) == 16 && offsetof(CMPGRELTATTR, bytes) == 24);

#include <string>

namespace cmpgrelt {

CMPGRELTATTR bytes(uint16_t key, const char *text, int64_t len);
CMPGRELTATTR integer(uint16_t key, int32_t value);
CMPGRELTATTR object(uint16_t key, void *handle);
CMPGRELTATTR cell(uint16_t key, void *buffer);
CMPGRELTATTR text(uint16_t key, const void *hosttext);
CMPGRELTATTR character(uint16_t key, char c);

/* A host text object made from bytes or a numbered message, freed with it. */
class Text {
public:
    explicit Text(const std::string &s);
    Text(int group, int number);
    ~Text();
    Text(const Text &) = delete;
    Text &operator=(const Text &) = delete;
    void *get() const { return t_; }

private:
    void *t_;
};

/* The kernel's output manager of the step, or null. */
void *manager();
/* A method call: its status as the 32-bit value it is. */
int32_t call(void *object, uint32_t key, CMPGRELTATTR *recs, int n);
inline bool failed(int32_t status) { return status < 0; }
/* Reports the status (with the listing handle or without) and sets the
 * compile status word to 1. */
void fail(GCMP *ctx, int32_t status, bool withHandle = true);

/* A table being written: create, columns, output, rows, end.  Every step
 * answers false after reporting a failure; the listing then returns. */
class Table {
public:
    Table(GCMP *ctx, bool reportWithHandle = true) : ctx_(ctx), withHandle_(reportWithHandle) {}
    bool create(const char *name, void *label);
    bool textColumn(const char *name, void *label, char *cell, int32_t width);
    bool column(const char *name, void *label, const char *letter, void *cell);
    bool open(const char *templ);
    /* Adds a row; false after a reported failure (the caller goes on or stops). */
    bool row();
    bool end();
    void *handle() const { return table_; }

private:
    GCMP *ctx_;
    bool withHandle_;
    void *mgr_ = nullptr;
    void *table_ = nullptr;
    void *out_ = nullptr;
};

/* A factoid list: created, items added, ended. */
bool factoids(GCMP *ctx, const char *name, const char *templ, void *title,
              const std::string *labels, const int32_t *values, size_t n);

/* Appends formatted text to a NUL-terminated cell of room bytes, bounded by
 * the room left; answers the cell's new length. */
size_t append(char *cell, size_t room, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

}  // namespace cmpgrelt
#endif

#endif /* MODULES_MORVANE_CMPGRELT_H */
