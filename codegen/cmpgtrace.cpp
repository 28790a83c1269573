// Lines with which a compiled program reports itself: the CMPERR report of
// every guard, the CMPTRACE hooks (trace level 1), the per-statement timing
// lines (PROFILE), and the run-time routine CMPMATINITC that sets the
// initial values of character matrices.
#include "base/qkutf8.h"
#include "codegen/cmpgstmt.h"
#include "codegen/cmppdv.h"
#include "profile/cmpprof.h"

#include <cstring>

using namespace cmpg;

namespace {
// Statement generation flag: the statement's numeric temporaries are C locals.
constexpr uint8_t kLocalTemps = 0x02;

// The operation a report names: the one given, else the current one, else
// the statement's last.
CMPOP *reported(CMPQKGPGM *p, CMPOP *op) {
    CMPSTMT *st = p->gs.curstmt;
    return op ? op : p->gs.curop ? p->gs.curop : st ? st->lastop : nullptr;
}

}  // namespace

extern "C" int cmpqkg_gerrorsite(GCMP *ctx, QKStatus code, int flag, CMPOP *op, int kind) {
    CMPQKGPGM *p = pgm(ctx);
    CMPSTMT *st = p->gs.curstmt;
    CMPGSTEXT *x = ext(p);
    // What cmpqkg_gerror writes besides the report: a sync ahead of it, the
    // trace hooks, the copy of a local temporary after it; a call's return
    // code and a run-time shift are no site.
    if ((!p->gs.curop && !x->handler && x->openregions > 0) || p->trace == 1 || code == QKCMP_RTERR_RC ||
        p->gs.voffset || (kind == CMPQKG_RSLTS_OP && st && (st->genflags & kLocalTemps)))
        return -1;
    return cmpqkg_errsite_add(p, code, p->gs.shift, st, reported(p, op), kind, flag);
}

extern "C" void cmpqkg_gerror(GCMP *ctx, QKStatus code, int flag, CMPOP *op, int kind, int fixedoffset) {
    CMPQKGPGM *p = pgm(ctx);
    CMPSTMT *st = p->gs.curstmt;
    CMPGSTEXT *x = ext(p);
    cmpqkg_gindent(p);
    if (!p->gs.curop && !x->handler && x->openregions > 0) fpsync(p);
    CMPOP *nop = reported(p, op);
    const bool rc = code == QKCMP_RTERR_RC;
    // A call whose arguments are all known now names its error site; the
    // return code of a call and the lag window's run-time shift are read
    // where the error happens.
    const bool runtimeshift = p->gs.voffset && !fixedoffset;
    const int site = rc || runtimeshift ? -1 : cmpqkg_errsite_add(p, code, p->gs.shift, st, nop, kind, flag);
    if (site >= 0) {
        put(p, "qk_err__(thread,%d);\n", site);
    } else {
        if (rc) puts(p, "CMPERR(thread,thread->fbrg_rc,");
        else put(p, "CMPERR(thread,%d,", static_cast<int32_t>(code));
        if (runtimeshift) puts(p, "voffset");
        else put(p, "%d", p->gs.shift);
        put(p, ",(stptr)0x%p,(opptr)0x%p,", (void *)st, (void *)nop);
        puts(p, kind == CMPQKG_RSLTS_ALL ? "RSLTS_ALL" : kind == CMPQKG_RSLTS_OP ? "RSLTS_OP" : "RSLTS_NONE");
        put(p, ",%d);\n", flag);
    }
    if (p->trace == 1) {
        if (nop && nop->code != 17 && nop->code != 18) cmpqkg_gtrace(ctx, nop, CMPQKG_TRACE_OPS);
        if ((kind == CMPQKG_RSLTS_ALL && p->gs.excmode == 1 && nop && nop->slot[0] != p->gs.stresult) || !nop) {
            cmpqkg_gtrace(ctx, nullptr, CMPQKG_TRACE_OPS);
            cmpqkg_gtrace(ctx, nullptr, CMPQKG_TRACE_ABORT);
        }
    }
    // CMPERR stores the missing value in the result's PDV cell; a statement
    // that keeps its numeric temporaries in C locals reads the local next, so
    // the local copy receives the missing value too.
    if (kind == CMPQKG_RSLTS_OP && nop && st && (st->genflags & kLocalTemps)) {
        CMPSYM *r = nop->slot[0];
        CMPLOCALSTATE *ls = cmpqkg_localstate(p);
        if (r && r->kind == 't' && r->type == 'n' && r->pdv != PDV_STACK &&
            (!(r->flag3 & 0x80) || (ls && ls->nlocaltemps < 1000))) {
            cmpqkg_gindent(p);
            cmpqkg_gsym(r, 1, ctx, 0);
            puts(p, " = ");
            st->genflags &= static_cast<uint8_t>(~kLocalTemps);
            cmpqkg_gsym(r, 1, ctx, 0);
            st->genflags |= kLocalTemps;
            puts(p, ";\n");
            flush(p);
        }
    }
}

extern "C" void cmpqkg_gtrace(GCMP *ctx, CMPOP *op, int kind) {
    CMPQKGPGM *p = pgm(ctx);
    if (p->trace != 1) return;
    const char *name = nullptr;
    switch (kind) {
    case CMPQKG_TRACE_FLOW: name = "TRACE_FLOW"; break;
    case CMPQKG_TRACE_OPS: name = "TRACE_OPS"; break;
    case CMPQKG_TRACE_RSLTS: name = "TRACE_RSLTS"; break;
    case CMPQKG_TRACE_ABORT: name = "TRACE_ABORT"; break;
    default: return;
    }
    cmpqkg_gindent(p);
    if (kind == CMPQKG_TRACE_OPS && op && !ext(p)->handler) fpsync(p);
    put(p, "CMPTRACE(ctx,nthread,(stptr)0x%p,(opptr)0x%p,%s);\n", (void *)p->gs.curstmt, (void *)op, name);
    flush(p);
}

namespace {

bool endsstatement(CMPSTMT *st) {
    CMPSTMT *n = st ? st->next : nullptr;
    if (!n || n->number != st->number) return true;
    switch (n->kind) {
    case 9: case 10: case 14: case 63: case 65: case 101: case 102: return true;
    case 3: return n->control == nullptr;
    default: return false;
    }
}

// Where the profile record of the compile state being generated lives: its
// own "ZUR Main", or the program's for a function unit without one.
QKPool *profpool(GCMP *ctx) {
    if (ctx->cs->mainpool) return ctx->cs->mainpool;
    return ctx->outer ? ctx->outer->mainpool : nullptr;
}

}  // namespace

// The timing lines of PROFILE.  Each timed statement indexes the cell table
// that CMPPROF answers with the slot the profile record gave it, so every
// closing line of one statement (a GOTO, RETURN or STOP closes its own)
// counts into that statement's cell.
extern "C" void cmpqkg_gprof(GCMP *ctx, CMPSTMT *st, int kind) {
    CMPQKGPGM *p = pgm(ctx);
    if (!p || !p->profiling) return;
    CMPSTMT *timed = st ? st : p->gs.curstmt;
    int idx = 0;
    if (kind == 4 || kind == 9 || kind == 6) {
        if (kind != 6 && !endsstatement(timed)) return;
        idx = cmpprof_slot(ctx->cs, profpool(ctx), timed);
    } else if (kind == 1 && !cmpprof_record(ctx->cs, profpool(ctx), 1)) {
        idx = -1;
    }
    if (idx < 0) {
        if (ctx->cs->status) *ctx->cs->status = CMP_ST_NOMEM;
        return;
    }
    switch (kind) {
    case 1: case 5: case 7: case 10:
        iput(p, "_cmpsttime_ = CMPPROF(thread, %d, &_cmpst_start_);\n", kind);
        break;
    case 2: case 8:
        iput(p, "CMPPROF(thread, %d, &_cmpst_end_);\n", kind);
        break;
    case 3:
        iput(p, "CMPGETCLOCK(&_cmpst_start_);\n");
        break;
    case 6:
        iput(p, "_cmpsttime_ = CMPPROF(thread, %d, &_cmpst_start_);\n", 6);
        iput(p, "if (_cmpsttime_ != 0) {\n");
        iput(p, "_cmpsttime_[%d]->stnum = stack_trace.stnum;\n", idx);
        iput(p, "}\n");
        break;
    case 4: case 9:
        iput(p, "if (_cmpsttime_ != 0) {\n");
        iput(p, "CMPGETCLOCK(&_cmpst_end_);\n");
        iput(p, "_cmpst_timeinfo_ = _cmpsttime_[%d];\n", idx);
        iput(p, "_cmpst_timeinfo_->total_time += CMPGETTIME(&_cmpst_start_, &_cmpst_end_);\n");
        iput(p, "_cmpst_timeinfo_->count += 1;\n");
        if (kind == 4) {
            bool isdo = timed && timed->kind == 3;
            if (isdo) iput(p, "if (_cmpst_timeinfo_->stnum == 0) {\n");
            iput(p, "_cmpst_timeinfo_->stnum = stack_trace.stnum;\n");
            if (isdo) iput(p, "}\n");
        }
        if (p->gs.methodmode) iput(p, "CMPSAVEMETHOD(thread, %d);\n", idx);
        iput(p, "_cmpst_start_ = _cmpst_end_;\n");
        iput(p, "}\n\n");
        break;
    default:
        return;
    }
    flush(p);
}

// A fast block of a profiled program times each statement from the marks
// it reads into its own array (qkpt), and counts them only after the block
// passed its test: a block that replays runs its checked code, whose own
// timing lines count every statement once, the failed attempt included in
// the first one's time.
bool cmpqkg_gprofmark(GCMP *ctx, CMPSTMT *st, int mark) {
    CMPQKGPGM *p = pgm(ctx);
    if (!p || !p->profiling || !endsstatement(st)) return false;
    iput(p, "if (_cmpsttime_ != 0) CMPGETCLOCK(&qkpt[%d]);\n", mark);
    flush(p);
    return true;
}

void cmpqkg_gprofblock(GCMP *ctx, const std::vector<std::pair<CMPSTMT *, int64_t>> &marked, CMPSTMT *last) {
    CMPQKGPGM *p = pgm(ctx);
    if (!p || !p->profiling) return;
    if (!marked.empty()) {
        iput(p, "if (_cmpsttime_ != 0) {\n");
        for (size_t i = 0; i < marked.size(); i++) {
            const int idx = cmpprof_slot(ctx->cs, profpool(ctx), marked[i].first);
            if (idx < 0) {
                if (ctx->cs->status) *ctx->cs->status = CMP_ST_NOMEM;
                return;
            }
            iput(p, "_cmpst_timeinfo_ = _cmpsttime_[%d];\n", idx);
            if (i == 0) iput(p, "_cmpst_timeinfo_->total_time += CMPGETTIME(&_cmpst_start_, &qkpt[0]);\n");
            else iput(p, "_cmpst_timeinfo_->total_time += CMPGETTIME(&qkpt[%zu], &qkpt[%zu]);\n", i - 1, i);
            iput(p, "_cmpst_timeinfo_->count += 1;\n");
            iput(p, "_cmpst_timeinfo_->stnum = %li;\n", static_cast<long>(marked[i].second));
        }
        iput(p, "_cmpst_start_ = _cmpst_end_ = qkpt[%zu];\n", marked.size() - 1);
        iput(p, "}\n");
    }
    iput(p, "stack_trace.curstmt = (ptr)0x%p;\n", (void *)last);
    flush(p);
}

extern "C" void cmpqkg_setmatinitc(CMPSYM *sym, CMPMAT *mat) {
    if (!sym || !mat || sym->kind != 'm' || sym->type != 'c' || !sym->info) return;
    const CMPSYMI *info = sym->info;
    if (!info->initvals || info->initlen <= 0 || sym->ninit < 1 || !mat->a) return;
    const char *vals = static_cast<const char *>(info->initvals);
    const int64_t total = info->initlen;
    int64_t elemlen = sym->size > 0 ? sym->size : 1;
    auto *elems = reinterpret_cast<X_STRING *>(mat->a);
    int64_t pos = 0;  // next initial value in vals
    for (uint64_t i = 0; i < mat->n; i++) {
        X_STRING *e = &elems[i];
        if (sym->subtype & 128) {
            if (e->data && e->alloclen >= 2) {
                e->curlen = 0;
                e->data[0] = ' ';
                e->data[1] = 0;
            }
            continue;
        }
        if (!e->data || e->alloclen < elemlen + 1) continue;
        int64_t len = elemlen;
        if (e->maxlen > 0 && e->maxlen < len) len = e->maxlen;
        e->curlen = e->maxlen > 0 ? e->maxlen : len;
        std::memset(e->data, ' ', static_cast<size_t>(len));
        e->data[len] = 0;
        if (static_cast<int64_t>(i) < sym->ninit && pos < total) {
            const auto tl = static_cast<int64_t>(strnlen(vals + pos, static_cast<size_t>(total - pos)));
            const int64_t k = qkzsu8Fit(vals + pos, tl, len);
            if (k > 0) std::memcpy(e->data, vals + pos, static_cast<size_t>(k));
            pos += tl + 1;  // past the value's NUL
        }
    }
}
