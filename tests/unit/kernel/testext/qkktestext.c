/* qkktestext.c - a tiny extension module that the kernel's loader tests open
 * by name.  It counts its entries and destroys in the kernel's name-value
 * items "qkktestext.entries" and "qkktestext.destroys". */
#include "qkkernel.h"

/* A loadable module whose entry calls store the kernel handle in one static pointer, which must be
   set before the factory runs because the factory and the counters reach the kernel through it.
   The factory builds its record inside a pool of its own, so destroying that pool also frees the
   record. */
static QKHandle *bound;

typedef struct TestRecord {
    QKExtHeader hdr;
    int (*ping)(void *record); /* word 10 */
    QKPool *pool;
} TestRecord;

static void bump(const char *name) {
    QKChar wname[64];
    size_t n = 0;
    int64_t v = 0;
    size_t size = sizeof v;
    while (name[n]) {
        wname[n] = (QKChar)(unsigned char)name[n];
        n++;
    }
    /* An item not yet set counts as 0, so the first bump stores 1. */
    if (bound->nameValueGet(bound, wname, n, QK_NV_INT, &v, &size) != 0) v = 0;
    v++;
    bound->nameValueSet(bound, wname, n, QK_NV_INT, &v, sizeof v);
}

static int ping(void *record) { return 42; }

static QKStatus destroy(void *record) {
    TestRecord *r = (TestRecord *)record;
    bump("qkktestext.destroys");
    /* The record lives in this pool, so r must not be used after this call. */
    r->pool->destroy(r->pool);
    return 0;
}

QKStatus qkextent(QKHandle *h) {
    bound = h;
    return 0;
}

QKStatus qkextver(QKHandle *h, int64_t *major, int64_t *minor) {
    *major = 7;
    *minor = 1;
    return qkextent(h);
}

void *qkktestext(void *first, QKJournal *jnl) {
    static const QKChar name[] = {'T', 'e', 's', 't', 0};
    QKPoolParams pp = {0, 0, jnl};
    QKPool *pool = bound->createPool(bound, &pp, 0, name);
    if (!pool) return 0;
    TestRecord *r = (TestRecord *)pool->alloc(pool, sizeof *r, QK_ZEROFILL);
    r->hdr.tag = QK_EXT_TAG;
    r->hdr.destroy = destroy;
    r->hdr.priv = pool;
    r->ping = ping;
    r->pool = pool;
    bump("qkktestext.entries");
    return r;
}
