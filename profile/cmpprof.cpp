// Statement profiling at run time: the profile records of compile states,
// the cell slots the generator hands out, and the entries that generated
// timing code calls (CMPPROF, CMPSAVEMETHOD, CMPPROFSF).  Only thread 0
// counts; see cmpprof.h for the record's life.
#include "profile/cmpprof.h"

#include <cstring>
#include <ctime>

#include "base/cmpmem.h"
#include "base/qkzclient.h"
#include "runtime/cmpfunc.h"

namespace {

// Profile events of the generated code.
enum : int {
    kStart = 1,        // program or function start
    kEnd = 2,          // program or function end
    kSetupEnd = 5,     // end of a function's set-up
    kReturnInto = 6,   // back in a statement after a call
    kMethodStart = 7,
    kMethodEnd = 8,
    kMethodSetupEnd = 10
};

// Readings come from the monotonic clock, so only the difference between two of them means
// anything; a change of the system date cannot distort a timing. Calendar dates come from
// firstrun() instead.
CMPCLOCKTIME now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return CMPCLOCKTIME{ts.tv_sec, ts.tv_nsec};
}

// Answers b minus a. The nanosecond difference may be negative and then corrects the whole
// seconds: from 1 s 900000000 ns to 3 s 100000000 ns gives 2 - 0.8 = 1.2.
double seconds(const CMPCLOCKTIME &a, const CMPCLOCKTIME &b) {
    return static_cast<double>(b.tv_sec - a.tv_sec) + static_cast<double>(b.tv_nsec - a.tv_nsec) * 1e-9;
}

// An all-zero clock value stands for "not set" throughout the profile code.
bool zero(const CMPCLOCKTIME &c) { return c.tv_sec == 0 && c.tv_nsec == 0; }

STACK_TRACE_PROF *frame(CMPTHREAD *t) { return reinterpret_cast<STACK_TRACE_PROF *>(t->stack_trace); }

// The compile state of the program that thread t runs.
CMPSTATE *program(CMPTHREAD *t) {
    return t->ctx && t->ctx->gcmp ? t->ctx->gcmp->cs : nullptr;
}

// The compile state whose counters the current code uses: a user function's
// own while one runs, else the program's.
CMPSTATE *current(CMPTHREAD *t) {
    // A user function's frame leads to its own compile state through func; without such a frame
    // the program's counters are used.
    STACK_TRACE *f = t->stack_trace;
    if (t->incodestream == CMP_INCODE_USERFN && f && f->func) {
        auto *fn = reinterpret_cast<CMPFUNC *>(f->func);
        return fn->body;
    }
    return program(t);
}

// A call of a function unit from itself (directly or not): the innermost
// frame's caller runs the same unit.
bool recursive(CMPTHREAD *t) {
    STACK_TRACE *f = t->stack_trace;
    return t->incodestream == CMP_INCODE_USERFN && f && f->prev && f->func && f->prev->func == f->func;
}

CMPPROFREC *record(CMPSTATE *cs) {
    return cs ? static_cast<CMPPROFREC *>(cs->further[CMPPROF_CS_SLOT]) : nullptr;
}

// cmpmeth_profile is a weak symbol, so its address is tested before the call: it is null when
// nothing linked in defines it.
CMPMETHPROF *methodprof(CMPTHREAD *t) {
    return t->curmethod && cmpmeth_profile ? cmpmeth_profile(t->curmethod) : nullptr;
}

// Zero means that no run has been dated yet, so later runs keep the date of the first one.
void firstrun(CMPPROFREC *r) {
    if (r->firstrun == 0) r->firstrun = qkzdttme();
}

// The slot of a statement already given one, or -1.
int findslot(const CMPPROFREC *r, const void *st) {
    // The search is linear, and a null statement ends it at once with -1, so callers may pass a
    // frame's curstmt untested.
    for (int32_t i = 0; st && i < r->nslots; i++)
        if (r->stmts[i] == st) return i;
    return -1;
}

}  // namespace

extern "C" {

// An existing record is returned whatever make says, and pool then plays no part. A new one is
// zero-filled, which is the valid empty state: no slots, no tables, no first run.
CMPPROFREC *cmpprof_record(CMPSTATE *cs, QKPool *pool, int make) {
    CMPPROFREC *r = record(cs);
    if (r || !make || !cs) return r;
    if (!pool) pool = cs->mainpool;
    if (!pool) return nullptr;
    r = static_cast<CMPPROFREC *>(cmpalloc(nullptr, pool, sizeof(CMPPROFREC), QK_ZEROFILL, CMPMU_RUNTIME));
    if (!r) return nullptr;
    // The pool is kept because every later allocation and release for this record must go through
    // the same one.
    r->pool = pool;
    cs->further[CMPPROF_CS_SLOT] = r;
    return r;
}

// Asking again for the same statement returns the same slot. The slot is the index into both stmts
// and cells, so the two tables must grow and fill together.
int cmpprof_slot(CMPSTATE *cs, QKPool *pool, CMPSTMT *st) {
    CMPPROFREC *r = cmpprof_record(cs, pool, 1);
    if (!r || !st) return -1;
    int k = findslot(r, st);
    if (k >= 0) return k;
    if (r->nslots == r->capslots) {
        // Capacity goes 64, 128, 256 and so on. The 65th statement allocates tables of 128, copies
        // 64 pointers and releases the old tables. Cells are allocated one by one, so growth moves
        // the table but not the cells.
        const int32_t cap = r->capslots ? r->capslots * 2 : 64;
        auto *stmts = static_cast<CMPSTMT **>(r->pool->alloc(r->pool, sizeof(CMPSTMT *) * cap, QK_ZEROFILL));
        auto *cells = static_cast<CMPRUNTIME **>(r->pool->alloc(r->pool, sizeof(CMPRUNTIME *) * cap, QK_ZEROFILL));
        // Both new tables must exist before either replaces an old one; on failure the record
        // keeps its former tables and slots.
        if (!stmts || !cells) {
            if (stmts) r->pool->free(r->pool, stmts);
            if (cells) r->pool->free(r->pool, cells);
            return -1;
        }
        if (r->nslots) {
            std::memcpy(stmts, r->stmts, sizeof(CMPSTMT *) * r->nslots);
            std::memcpy(cells, r->cells, sizeof(CMPRUNTIME *) * r->nslots);
            r->pool->free(r->pool, r->stmts);
            r->pool->free(r->pool, r->cells);
        }
        r->stmts = stmts;
        r->cells = cells;
        r->capslots = cap;
    }
    auto *cell = static_cast<CMPRUNTIME *>(r->pool->alloc(r->pool, sizeof(CMPRUNTIME), QK_ZEROFILL));
    if (!cell) return -1;
    r->stmts[r->nslots] = st;
    r->cells[r->nslots] = cell;
    // The count rises only after the cell and both table entries are in place, so a failed cell
    // allocation leaves no half-filled slot.
    return r->nslots++;
}

// Gives a record's cells and tables back and zeroes its counts; the record
// itself stays where the compile state finds it.
static void forget(CMPPROFREC *r) {
    if (!r) return;
    QKPool *pool = r->pool;
    for (int32_t i = 0; i < r->nslots; i++) pool->free(pool, r->cells[i]);
    if (r->cells) pool->free(pool, r->cells);
    if (r->stmts) pool->free(pool, r->stmts);
    // Each host link sits on a bucket chain and on the order chain. Walking the order chain alone
    // releases each link once, and the next pointer must be read before the link is released.
    for (CMPPROFHF *h = r->hostfirst; h;) {
        CMPPROFHF *next = h->order;
        pool->free(pool, h->cell);
        pool->free(pool, h);
        h = next;
    }
    if (r->hosttab) pool->free(pool, r->hosttab);
    std::memset(r, 0, sizeof *r);
    // The memset also wiped the pool pointer, and the record needs it for its next slot or host
    // function.
    r->pool = pool;
}

// Slot numbers start at 0 again after this, so code generated earlier no longer matches the cell
// table. Compile states without a record are passed over, and none is made here.
void cmpprof_genstart(GCMP *ctx) {
    if (!ctx || !ctx->cs) return;
    forget(record(ctx->cs));
    if (auto *tab = static_cast<CMPFUNCTAB *>(ctx->funcs))
        for (CMPFUNC *f = tab->head; f; f = f->next)
            if (f->body && f->body != ctx->cs) forget(record(f->body));
}

// A code added twice gets two links. Links enter a bucket at its head, so the run-time lookup
// finds the newer one.
int cmpprof_addhost(CMPSTATE *cs, int code, const char *name) {
    CMPPROFREC *r = cmpprof_record(cs, nullptr, 1);
    if (!r) return 1;
    QKPool *pool = r->pool;
    if (!r->hosttab) {
        r->hosttab = static_cast<CMPPROFHF **>(pool->alloc(pool, sizeof(CMPPROFHF *) * CMPPROF_HF_BUCKETS, QK_ZEROFILL));
        if (!r->hosttab) return 1;
    }
    auto *h = static_cast<CMPPROFHF *>(pool->alloc(pool, sizeof(CMPPROFHF), QK_ZEROFILL));
    auto *cell = static_cast<CMPRUNTIME *>(pool->alloc(pool, sizeof(CMPRUNTIME), QK_ZEROFILL));
    if (!h || !cell) {
        if (h) pool->free(pool, h);
        if (cell) pool->free(pool, cell);
        return 1;
    }
    // At most 16 bytes go into the zero-filled 17-byte field, so the last byte stays NUL even for
    // a longer name.
    if (name) std::strncpy(h->name, name, 16);
    cell->loc = h;
    // The code is kept as 16 unsigned bits and the lookup narrows its key the same way, so a
    // negative short still matches: -1 becomes 65535 on both sides, bucket 87 of 101.
    cell->stnum = static_cast<uint16_t>(code);
    h->cell = cell;
    const int b = cmpprof_hash(static_cast<uint16_t>(code), CMPPROF_HF_BUCKETS);
    h->next = r->hosttab[b];
    r->hosttab[b] = h;
    // The new link goes to the end of the order chain, because the profile writer lists host
    // functions in the order they were added.
    CMPPROFHF **tail = &r->hostfirst;
    while (*tail) tail = &(*tail)->order;
    *tail = h;
    return 0;
}

// The remainder takes the sign of key in C++, so size is added before a second remainder: -5 with
// size 101 gives -5, then 96. A size of zero or less answers 0 and avoids a division by zero.
int cmpprof_hash(int key, int size) { return size > 0 ? (key % size + size) % size : 0; }

CMPRUNTIME **cmpqkg_prof(CMPTHREAD *t, int event, CMPCLOCKTIME *p) {
    if (!t || t->threadn != 0) return nullptr;
    // Only the low byte selects the event; higher bits are ignored.
    event &= 0xFF;
    switch (event) {
    case kStart: {
        CMPPROFREC *r = record(current(t));
        if (!r) return nullptr;
        CMPCLOCKTIME c = now();
        // A recursive call leaves start and runs alone. Its time lies within the outer call's
        // interval, and restarting the clock here would lose the part already elapsed.
        if (!recursive(t)) {
            r->start = c;
            firstrun(r);
            r->runs += 1;
        }
        if (p) *p = c;
        return r->cells;
    }
    case kEnd: {
        CMPPROFREC *r = record(current(t));
        if (!r || recursive(t)) return nullptr;
        // The caller's end time is used when it is set, else the clock is read now. With start at
        // 10.0 s and an end of 12.5 s, total grows by 2.5.
        r->total += seconds(r->start, p && !zero(*p) ? *p : now());
        return nullptr;
    }
    case kSetupEnd: {
        CMPPROFREC *r = record(current(t));
        if (!r) return nullptr;
        CMPCLOCKTIME c = now();
        STACK_TRACE_PROF *f = frame(t);
        const bool rec = recursive(t);
        // The caller's frame notes when the recursive callee finished its set-up. kReturnInto and
        // cmpprofassert later charge the calling statement only up to that moment, so the callee's
        // own statements are not counted twice.
        if (rec) reinterpret_cast<STACK_TRACE_PROF *>(f->base.prev)->func_starttime = c;
        // In a recursive call r->start still belongs to the outermost run, so the set-up is
        // measured from *p, which must be read before the new time overwrites it. Set-ups of
        // recursive calls are counted too, so prologues can exceed runs.
        r->prologtime += seconds(rec && p ? *p : r->start, c);
        r->prologues += 1;
        if (p) *p = c;
        return r->cells;
    }
    case kReturnInto: {
        CMPPROFREC *r = record(current(t));
        if (!r) return nullptr;
        CMPCLOCKTIME c = now();
        STACK_TRACE_PROF *f = frame(t);
        int k = f ? findslot(r, f->curstmt) : -1;
        // A missing frame gives slot -1, so f is not dereferenced here. A statement that started
        // at 5.0 s and whose callee ended its set-up at 5.2 s is charged 0.2, and *p then restarts
        // the timing at the return.
        if (k >= 0 && f->stmt_starttime) {
            r->cells[k]->count += 1;
            r->cells[k]->total_time +=
                seconds(*reinterpret_cast<CMPCLOCKTIME *>(f->stmt_starttime), f->func_starttime);
        }
        if (p) *p = c;
        return r->cells;
    }
    case kMethodStart: {
        CMPPROFREC *r = record(program(t));
        CMPMETHPROF *m = methodprof(t);
        if (!r || !m) return nullptr;
        m->start = now();
        if (p) *p = m->start;
        if (!zero(r->start)) r->start = m->start;
        firstrun(r);
        m->calls += 1;
        r->runs += 1;
        return r->cells;
    }
    case kMethodEnd: {
        CMPPROFREC *r = record(program(t));
        CMPMETHPROF *m = methodprof(t);
        if (!r || !m) return nullptr;
        const double d = seconds(m->start, p ? *p : now());
        m->totaltime += d;
        // The same interval goes to the method and to the program record, so with METHOD blocks
        // the program total builds up from the method times.
        r->total += d;
        return r->cells;
    }
    case kMethodSetupEnd: {
        CMPPROFREC *r = record(program(t));
        CMPMETHPROF *m = methodprof(t);
        if (!r || !m) return nullptr;
        CMPCLOCKTIME c = now();
        m->prologtime += seconds(m->start, c);
        m->prologcount += 1;
        if (p) *p = c;
        return r->cells;
    }
    default:
        return nullptr;
    }
}

CMPRUNTIME **cmpqkg_profsavemethod(CMPTHREAD *t, int k) {
    if (!t || t->threadn != 0) return nullptr;
    CMPPROFREC *r = record(program(t));
    if (!r) return nullptr;
    // The writer later reads the method from this cell's loc when it reaches the METHOD statement.
    // A slot out of range stores nothing, but the caller still gets the table.
    if (k >= 0 && k < r->nslots) r->cells[k]->loc = t->curmethod;
    return r->cells;
}

// Only finds the cell and hands out a start time; count and total_time are not touched here.
// Without a match the answer is null and *p stays as it was.
CMPRUNTIME *cmpqkg_qorfuncprof(CMPTHREAD *t, short code, CMPCLOCKTIME *p) {
    if (!t || t->threadn != 0) return nullptr;
    CMPPROFREC *r = record(program(t));
    if (!r || !r->hosttab) return nullptr;
    const uint16_t key = static_cast<uint16_t>(code);
    for (CMPPROFHF *h = r->hosttab[cmpprof_hash(key, CMPPROF_HF_BUCKETS)]; h; h = h->next)
        if (static_cast<uint16_t>(h->cell->stnum) == key) {
            if (p) *p = now();
            return h->cell;
        }
    return nullptr;
}

void cmpprofassert(CMPTHREAD *t, GCMP *ctx) {
    // Frames carry their timing members only in a profiled program.
    if (!t || t->threadn != 0) return;
    if (!ctx) ctx = t->ctx ? t->ctx->gcmp : nullptr;
    if (!ctx || !ctx->profile) return;
    // One reading closes all frames, so nested timings end at the same instant.
    const CMPCLOCKTIME c = now();
    bool innermost = true;
    // Walks from the innermost frame outwards. For program, F, F: the inner F's statement is timed
    // to c, the outer F's to its func_starttime, the program's to c. F's total is closed once, at
    // its outermost frame.
    for (STACK_TRACE_PROF *f = frame(t), *inner = nullptr; f;
         inner = f, f = reinterpret_cast<STACK_TRACE_PROF *>(f->base.prev)) {
        auto *outer = reinterpret_cast<STACK_TRACE_PROF *>(f->base.prev);
        CMPSTATE *cs = f->base.func ? reinterpret_cast<CMPFUNC *>(f->base.func)->body : program(t);
        CMPPROFREC *r = record(cs);
        if (!r || !f->curstmt) continue;
        const int k = findslot(r, f->curstmt);
        auto *start = reinterpret_cast<CMPCLOCKTIME *>(f->stmt_starttime);
        const bool sameouter = outer && outer->base.func == f->base.func;
        if (k >= 0 && start && !zero(*start)) {
            CMPRUNTIME *cell = r->cells[k];
            // The first frame with a running timing counts as innermost; frames skipped for lack
            // of a record, a slot or a start time do not use up the flag.
            if (innermost) {
                cell->total_time += seconds(*start, c);
                if (!sameouter) r->total += seconds(r->start, c);
                innermost = false;
            } else if (sameouter) {
                cell->total_time += seconds(*start, f->func_starttime);
            } else {
                const bool sameinner = inner && inner->base.func == f->base.func;
                cell->total_time += seconds(*start, sameinner ? f->func_starttime : c);
                r->total += seconds(r->start, c);
            }
        }
        // The interrupted statement is counted even when no start time was set, so a count can
        // rise without any time.
        if (k >= 0) r->cells[k]->count += 1;
    }
}

}  // extern "C"
