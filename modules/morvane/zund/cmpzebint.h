// cmpzebint.h - the metadata scoring's own records and helpers, shared by
// its three sources (state and connection, requests and reply walk,
// scoring functions).
#ifndef MODULES_MORVANE_CMPZEBINT_H
#define MODULES_MORVANE_CMPZEBINT_H

#include <chrono>
#include <ctime>
#include <initializer_list>
#include <string>
#include <string_view>

#include "modules/morvane/zund/cmpzeb.h"
#include "qkexml.h"

// The reply walk's parser record.
struct CMPZEBXML {
    QKXmlNsHandlers handlers;  // first: the parser calls back with its address
    QKXmlParser *parser;
    QKXmlInterface *ext;
    CMPZEBSTATE *state;
    int trace;                 // bit 0 element starts and texts, bit 1 columns and texts
    int mode;                  // 1 lists, 5 source code, 6 update stamp
    int section;               // 0 none, 1 Objects, 2 Metadata, 3 Options
    int substate;              // 2 sources, 3 targets, 4 source code (starts as the mode)
    int error;                 // a callback failed (memory)
    CMPZEBRESULT *cur;
    int depth;
};

struct CMPZEBSTATE {
    GCMP *ctx;
    QKPool *pool;              // "CMPZEB Pool": destroying it frees the state
    CMPZEBXML *xml;
    CMPZEBCONN conn;           // the state's own connection record
    CMPZEBCONN *inuse;         // &conn once the options were read
    uint8_t options;
    uint8_t bound;             // the metadata client is bound
    uint64_t serial;           // unique among the states of the process
    const char *reply;
    int64_t replylen;
    CMPZEBREQBLK req;
    CMPZEBRESULT *head, *tail;
    int64_t count;
    CMPZEBTEXT *resnames;      // one entry per mining result
    int64_t nresnames;
    CMPZEBTEXT *fnnames;
    int64_t nfnnames;
    CMPZEBREQ *reqhead, *reqtail;
    char reqbuf[2048];         // the request text
};

namespace zeb {

constexpr int kGroup = 167;

// Numbered messages of group 167 with text arguments ("%.*s" each).
void msg(int number, std::initializer_list<std::string_view> args = {});
void statusReport(intptr_t status);
// A trace line to the log.
void trace(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Elapsed real and processor time since construction.
struct Clock {
    std::chrono::steady_clock::time_point real = std::chrono::steady_clock::now();
    std::clock_t cpu = std::clock();
    // Message 6501 (with a byte count >= 0) or 6502 with the label.
    void report(const char *label, int64_t bytes = -1) const;
};

// A zero-ended copy from the pool (null when it cannot be had).
char *pooltext(QKPool *pool, std::string_view text);
void *poolalloc(QKPool *pool, size_t size);

// The connection handle's operation in slot n.
template <class F> F *op(void *conn, int slot) {
    void **table = conn ? *static_cast<void ***>(conn) : nullptr;
    return table ? reinterpret_cast<F *>(table[slot]) : nullptr;
}

// The repository identifier of a connected record (empty when none).
std::string_view repoId(const CMPZEBCONN *c);

// Step 1 of sending a request: false (with message 6009 or 6010) when the
// record has no connection or no repository.
bool ready(CMPZEBCONN *c);
// Sends the request text of the state's buffer (len bytes) and parses the
// reply: 0, 1 after a reported failure, or the parse status.
int sendRequest(CMPZEBSTATE *s, CMPZEBCONN *c, int64_t len, const char *label, CMPZEBRESULT *cur, int mode);

// Ends the state's connections and parser (steps 1-3 of the end).
void release(CMPZEBSTATE *s);
// Clears a connection record: its connection released, its own texts freed.
void clearConn(CMPZEBCONN *c);

}  // namespace zeb

#endif  // MODULES_MORVANE_CMPZEBINT_H
