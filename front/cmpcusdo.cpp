// DO, option and lag-bracket actions: the parts of a DO statement (45), the
// option keywords of clients' statements (60), and the shift bracket that
// puts the operations of a lag or difference function between a BSHIFT and
// an FSHIFT (cmpcusb, cmpcusf, called by the expression actions).
#include <cstring>
#include <unordered_map>
#include <vector>

#include "base/client/qkclient.h"
#include "base/cmpgraph.h"
#include "base/cmpmem.h"
#include "base/cmpname.h"
#include "base/cmpops.h"
#include "front/cmpdecl.h"
#include "front/cmpexpr.h"
#include "front/cmptoken.h"
#include "runtime/cmprt.h"

namespace {

// Operation codes and flags of the shift bracket.
constexpr int kBShift = 10, kFShift = 11;
constexpr uint8_t kZeroFill = 0x40;   // the shifted values of the first rows are 0, not missing
constexpr uint8_t kFitted = 0x10;     // bracket fitted to the first argument of a two-argument lag
constexpr uint8_t kRelative = 0x04;   // the shift is relative to the enclosing depth
constexpr int kMaxLag = 32767;        // an operation's shift is 16-bit

// Indexed by the part number that cmpcus5 takes from args[0]. Parts start at 1, so the empty entry
// 0 only keeps the numbering straight.
const char *const kDoRole[] = {"", "index variable", "value", "TO value", "BY value", "WHILE expression",
                               "UNTIL expression"};

// Tested with the code known when the bracket opens. cmpcusf does not ask again; it carries the
// flag over from the BSHIFT.
bool zero_filling(int lagcode) {
    return lagcode == 14 || lagcode == 16 || lagcode == 21 || lagcode == 22 || lagcode == 68;
}

// Writes an error from a message text of this file.
template <size_t N, class... A>
void message(GCMP *ctx, const char32_t (&fmt)[N], A... args) {
    // N counts the literal's closing zero, so N - 1 is the text length. Without a journal the
    // message is dropped, and callers still set the statement status themselves.
    if (ctx->errjnl) qklMessageToJnl(ctx->errjnl, QK_LVL_ERROR, reinterpret_cast<const QKChar *>(fmt), N - 1, args...);
}

// Each %.*hs in the messages takes a length and then the pointer, so every string is passed
// together with its len().
int64_t len(const char *s) { return (int64_t)std::strlen(s); }

// The chain is singly linked, so this walks from the head. It returns null when op is the head,
// but the tail when op is not in the chain at all; callers must check which case they have.
CMPOP *predecessor(CMPACTST *as, CMPOP *op) {
    CMPOP *prev = nullptr;
    for (CMPOP *o = as->ophead; o && o != op; o = o->next) prev = o;
    return prev;
}

// Takes one operation out of the statement's chain and frees it.
void unlink_op(CMPACTST *as, CMPOP *op, CMPSTATE *cs) {
    if (!op) return;
    CMPOP *prev = predecessor(as, op);
    // For an operation outside the chain, predecessor gives the tail, whose next is null, so the
    // test fails and nothing is unlinked or freed.
    bool found = prev ? prev->next == op : as->ophead == op;
    if (!found) return;
    if (prev) prev->next = op->next;
    else as->ophead = op->next;
    // When the last operation goes, the tail falls back to its predecessor, or to null if the
    // chain is now empty.
    if (as->optail == op) as->optail = prev;
    op->next = nullptr;
    cmpopf(op, cs);
}

// pos must already be in the chain, and op must not be, since its next pointer is overwritten.
void insert_after(CMPACTST *as, CMPOP *pos, CMPOP *op) {
    op->next = pos->next;
    pos->next = op;
    if (as->optail == pos) as->optail = op;
}

// Makes a shift operation without operands, placed at the source position of the function call. It
// is not linked yet: the caller must append it, insert it or free it with cmpopf.
CMPOP *shift_op(int code, int shift, const CMPFRAME *f, uint8_t flags, CMPSTATE *cs) {
    CMPOP *op = cmpop(0, cs);
    if (!op) return nullptr;
    op->code = (int16_t)code;
    op->shift = (int16_t)shift;
    op->srcpos = f->srcpos;
    op->widecol = static_cast<uint32_t>(f->widecol);
    op->flags = flags;
    return op;
}

// thopts is one flat array with CMP_THREAD_OPTBYTES bytes per thread, so the byte for thread 1
// lies at CMP_THREAD_OPTBYTES + byte. A thread count of zero or less is treated as one thread.
void option_threads(GCMP *ctx, int byte, uint8_t v) {
    CMPSTATE *cs = ctx->cs;
    if (!cs->thopts) return;
    int n = ctx->nthreads > 0 ? ctx->nthreads : 1;
    for (int t = 0; t < n; ++t) cs->thopts[(size_t)t * CMP_THREAD_OPTBYTES + (size_t)byte] = v;
}

}  // namespace

extern "C" {

// Creates the extension on first use and returns the same one afterwards. It is zero-filled, so
// switches and the maximum lag depth start at 0. Null means there is no action state or no memory.
CMPDOEXT *cmpdoext(CMPSTATE *cs) {
    CMPACTST *as = cmpactst(cs);
    if (!as) return nullptr;
    if (!as->doext) as->doext = cmpalloc(cs, cs->mainpool, sizeof(CMPDOEXT), QK_ZEROFILL, CMPMU_OTHER);
    return static_cast<CMPDOEXT *>(as->doext);
}

// Only reads: unlike cmpdoext it allocates nothing, so a null result also covers a statement for
// which no extension was ever made.
const CMPOPTSW *cmpoptsw(const CMPSTATE *cs) {
    const auto *as = cs ? static_cast<const CMPACTST *>(cs->actext) : nullptr;
    const auto *x = as ? static_cast<const CMPDOEXT *>(as->doext) : nullptr;
    return x ? &x->opt : nullptr;
}

// ---- DO parts -----------------------------------------------------------------

int cmpcus5(const int16_t *args, GCMP *ctx) {
    if (!ctx || !ctx->cs || !args) return 0;
    CMPSTATE *cs = ctx->cs;
    CMPACTST *as = cmpactst(cs);
    CMPSTMT *st = cs->curstmt;
    const int part = args[0];
    if (!as || !st || part < 1 || part > 6) return 0;
    // The first part to arrive creates the records, and the later parts fill in the same ones. The
    // result is used as an array with one record per thread.
    if (!st->dorecs) {
        st->dorecs = cmpdo(ctx);
        if (!st->dorecs) {
            cs->semstatus = CMP_ST_FAIL;
            return CMP_ST_FAIL;
        }
    }
    // The part's value is the newest argument on the action state, so this must run after the
    // expression for the part has been built.
    CMPSYM *sym = as->argtail ? as->argtail->sym : nullptr;
    if (!sym) return 0;
    const char *role = kDoRole[part];
    if (sym->kind == 'a' || sym->kind == 'm') {
        static const char32_t kFmt[] = U"%1zThe %.*hs for the DO statement cannot be an array. The array %.*hs is "
                                       U"incorrectly used as the %.*hs for the DO statement.";
        const char *nm = sym->name ? sym->name : "";
        message(ctx, kFmt, len(role), role, len(nm), nm, len(role), role);
        cs->semstatus = CMP_ST_FAIL;
        return CMP_ST_FAIL;
    }
    if (cmpexpr_objectvalue(sym, "DO", ctx)) {
        cs->semstatus = CMP_ST_FAIL;
        return CMP_ST_FAIL;
    }
    // A symbol whose type is still undecided becomes numeric here. The default length is set only
    // when the size is 0, so a length given earlier stays.
    if (sym->type == ' ') {
        sym->type = 'n';
        sym->subtype = CMP_SUB_NUM;
        if (sym->size == 0) sym->size = cmpdecl_numlen(cs);
    } else if (sym->type == 'c') {
        static const char32_t kFmt[] = U"%1zThe %.*hs for the DO statement must be numeric. The character DO "
                                       U"statement %.*hs is invalid.";
        message(ctx, kFmt, len(role), role, len(role), role);
        cs->semstatus = CMP_ST_FAIL;
        return CMP_ST_FAIL;
    }
    // The DO statement writes its index variable, which therefore becomes the statement's target;
    // the other parts are only marked as referenced.
    if (part == 1) {
        sym->flag1 |= 0xC0;
        sym->flag2 |= 0x41;
        sym->flag5 |= 0x40;
        st->target = sym;
    } else {
        sym->flag1 |= SYM_F1_REF;
    }
    // Every thread's record gets the same symbol and the same chain head; the operations are
    // shared, not copied.
    CMPOP *ops = as->ophead;
    auto *recs = static_cast<CMPDOREC *>(st->dorecs);
    int n = ctx->nthreads > 0 ? ctx->nthreads : 1;
    for (int t = 0; t < n; ++t) {
        CMPDOREC *d = &recs[t];
        switch (part) {
        case 1: d->index = sym; break;
        // Each value opens a new item, and TO and BY attach to the newest one, so a value must
        // come before its TO and BY. For DO i = 1 TO 5, 8 the parts 2, 3, 2 give two items: start
        // 1 with TO 5, then start 8 without a TO.
        case 2: {
            CMPDOITER *it = cmpdoi(cs);
            if (!it) {
                cs->semstatus = CMP_ST_FAIL;
                return CMP_ST_FAIL;
            }
            it->start = sym;
            it->startops = ops;
            // Appending at the end keeps the items in source order.
            if (d->lastiter) d->lastiter->next = it;
            else d->iters = it;
            d->lastiter = it;
            break;
        }
        case 3:
            if (d->lastiter) d->lastiter->to = sym, d->lastiter->toops = ops;
            break;
        case 4:
            if (d->lastiter) d->lastiter->by = sym, d->lastiter->byops = ops;
            break;
        case 5: d->whilesym = sym, d->whileops = ops; break;
        case 6: d->untilsym = sym, d->untilops = ops; break;
        }
    }
    // The operations now belong to the DO record: the next expression starts
    // a chain of its own.
    as->ophead = as->optail = nullptr;
    return 0;
}

// ---- option keywords --------------------------------------------------------------

int cmpcus4(const int16_t *shorts, const int16_t *args, CMPACTREC *rec, GCMP *ctx) {
    if (!ctx || !ctx->cs || !shorts || shorts[1] < 1 || !args) return 0;
    CMPSTATE *cs = ctx->cs;
    CMPDOEXT *x = cmpdoext(cs);
    if (!x) return CMP_ST_NOMEM;
    const int a0 = args[0];
    CMPOPTSW &o = x->opt;
    auto debug_bytes = [&](uint8_t v) { o.tracedebug[0] = o.tracedebug[1] = o.tracedebug[2] = v; };
    // Mostly, code n turns a switch on and n + 100 turns it off. The exceptions are 4 and 5, which
    // choose a mode, 100, which carries a number, and 17 and 117, where the lower code clears the
    // bit and the higher one sets it.
    switch (a0) {
    case 1: o.flow = 1; break;
    case 101: o.flow = 0; break;
    case 2: o.print = 1; break;
    // printall implies print: code 3 sets both and 102 clears both, while 103 drops back to plain
    // print.
    case 102: o.print = o.printall = 0; break;
    case 3: o.print = o.printall = 1; break;
    case 103: o.printall = 0; break;
    case 4: o.mode = 's'; break;
    case 5: o.mode = 't'; break;
    case 10: o.details = 1; break;
    case 110: o.details = o.debug = o.debugd = o.debugp = 0; break;
    // Each debug switch also turns on details, and the plain debug switch with it. Turning debug
    // off with 111 leaves details as it was.
    case 11: o.details = o.debug = 1; debug_bytes(1); break;
    case 111: o.debug = o.debugd = o.debugp = 0; debug_bytes(0); break;
    case 12: o.details = o.debug = o.debugd = 1; debug_bytes(1); break;
    case 112: o.debugd = 0; break;
    case 13: o.details = o.debug = o.debugp = 1; debug_bytes(1); break;
    case 113: o.debugp = 0; break;
    case 14: o.derflow = 1; break;
    case 114: o.derflow = 0; break;
    case 15: o.memtrace = 1; break;
    case 115: o.memtrace = 0; break;
    case 16: o.details = o.debug = o.debugxg = 1; debug_bytes(1); break;
    case 116: o.debugxg = 0; break;
    case 17: cs->optbits &= (uint8_t)~0x10; break;
    case 117: cs->optbits |= 0x10; break;
    // The code is turned into an index: 18 to 20 set sw[0] to sw[2], and 118 to 120 clear them, so
    // 119 clears sw[1].
    case 18: case 19: case 20: o.sw[a0 - 18] = 1; break;
    case 118: case 119: case 120: o.sw[a0 - 118] = 0; break;
    case 100: {
        // The number is stored only if the conversion returns 0 and a status block exists. It is
        // copied bytewise to offset 32 of that block.
        double d = 0;
        if (rec && xtoknum(rec, &d) == 0 && cs->status)
            std::memcpy(reinterpret_cast<char *>(cs->status) + 32, &d, sizeof d);
        break;
    }
    // An unknown code leaves before the thread bytes are rewritten.
    default: return 0;
    }
    // The generator and run time read the listing switches from each
    // thread's option bytes.
    option_threads(ctx, CMP_OPT_FLOW, o.flow);
    option_threads(ctx, CMP_OPT_PRINT, o.print);
    option_threads(ctx, CMP_OPT_PRINTALL, o.printall);
    return 0;
}

// ---- lag bracket --------------------------------------------------------------------

void cmpcusb(CMPFRAME *f, int lagcode, GCMP *ctx) {
    if (!f || !ctx || !ctx->cs) return;
    CMPSTATE *cs = ctx->cs;
    f->lagcode = lagcode;
    f->code = (int16_t)lagcode;
    // These are the counts for the code at opening. Code 68 needs at least two arguments and has
    // no upper limit.
    const int nargs = (lagcode == 20 || lagcode == 21 || lagcode == 68) ? 2 : 1;
    f->lagargs[0] = f->lagargs[1] = (int16_t)nargs;
    f->minargs = (int16_t)nargs;
    f->maxargs = (int16_t)(lagcode == 68 ? CMP_FN_NOMAX : nargs);
    // Length of the letters in front of the count. For DIF12, code 15, the prefix is 3 and the
    // digits from name[3] on give 12. The name is read from namebuf, which must still hold this
    // function's name.
    const int plen = (lagcode == 12 || lagcode == 15 || lagcode == 20) ? 3 : lagcode == 22 ? 6 : 4;
    const char *name = cs->namebuf;
    const size_t nlen = std::strlen(name);
    int64_t count = 0;
    bool digits = false;
    for (size_t i = (size_t)plen; i < nlen; ++i) {
        // A count the 16-bit shift of an operation cannot hold is refused
        // like a malformed one.
        if (name[i] < '0' || name[i] > '9' || count > kMaxLag) {
            if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, QKCMP_INVALID_LAG_FOR_FUNC, (int64_t)nlen, name);
            cs->semstatus = CMP_ST_FAIL;
            return;
        }
        count = count * 10 + (name[i] - '0');
        digits = true;
    }
    // The test in the loop looks at the count before the next digit is added, which keeps it below
    // 327680. A limit passed by the last digit is caught only here: LAG40000 enters its last round
    // with 4000 and ends with 40000.
    if (count > kMaxLag) {
        if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, QKCMP_INVALID_LAG_FOR_FUNC, (int64_t)nlen, name);
        cs->semstatus = CMP_ST_FAIL;
        return;
    }
    // A name without digits means a lag of 1.
    f->lagcount = digits ? (int32_t)count : 1;
    // lagdepth is the sum of the lags now open: inside LAG2(LAG3(x)) it goes to 2 and then to 5.
    // cmpcusf takes the same count off again, so the two calls must pair up on one frame.
    cs->lagdepth += f->lagcount;
    if (CMPDOEXT *x = cmpdoext(cs); x && cs->lagdepth > x->maxlagdepth) x->maxlagdepth = cs->lagdepth;
    CMPOP *b = shift_op(kBShift, f->lagcount, f, zero_filling(lagcode) ? kZeroFill : 0, cs);
    if (!b) return;
    cmpexpr_append(b, ctx);
    // Remembered so that cmpcusf can find, change or remove the opening shift once the argument's
    // operations are known.
    f->bshift = b;
}

// Closes the bracket after the arguments' operations have been appended. The result is the
// temporary holding the unshifted argument of DIF or ZDIF; it is null for other functions and when
// the bracket turned out empty.
CMPSYM *cmpcusf(CMPFRAME *f, CMPOP *lagop, GCMP *ctx) {
    if (!f || !ctx || !ctx->cs) return nullptr;
    CMPSTATE *cs = ctx->cs;
    CMPACTST *as = cmpactst(cs);
    // Done before the test for a BSHIFT, because cmpcusb raises the depth even when it then fails
    // to create that operation.
    cs->lagdepth -= f->lagcount;
    if (!as || !f->bshift) return nullptr;
    CMPOP *b = f->bshift;
    // The builder knows the final code: LAG and ZLAG with two arguments
    // became 20 and 21 after the bracket was opened.
    const int code = lagop ? lagop->code : f->lagcode;
    // With this function's own count already taken off, this is the shift of the lags still open
    // around it.
    const int depth = cs->lagdepth;
    const bool fitted = code == 20 || code == 21 || code == 22;
    // The BSHIFT is still the last operation, so the arguments needed no computing and there is
    // nothing to shift. The empty bracket is removed.
    if (as->optail == b) {
        unlink_op(as, b, cs);
        f->bshift = nullptr;
        if (fitted && lagop) lagop->flags |= kFitted;
        return nullptr;
    }
    // Not in the chain yet, so the paths below that give it up must free it themselves.
    CMPOP *e = shift_op(kFShift, f->lagcount, f, b->flags & kZeroFill, cs);
    if (!e) return nullptr;
    bool append_end = true;
    if (fitted && lagop) {
        CMPSYM *first = lagop->slot[1];
        CMPOP *comp = nullptr;
        // The search does not stop at the first hit: comp ends as the last operation that writes
        // the first argument, or null when nothing in the bracket computes it.
        for (CMPOP *o = b->next; o; o = o->next)
            if (o->slot[0] == first) comp = o;
        if (code == 22 || !comp) {
            b->flags |= kFitted;
            e->flags |= kFitted;
        } else if (comp == as->optail) {
            lagop->flags |= kFitted;
            if (depth == 0) {
                unlink_op(as, b, cs);
                f->bshift = nullptr;
                cmpopf(e, cs);
                e = nullptr;
                append_end = false;
            } else {
                b->shift = (int16_t)-depth;
                b->flags |= kRelative;
                e->shift = (int16_t)-depth;
            }
        } else {
            // Operations follow the first argument, so the bracket is split: a new BSHIFT after
            // comp covers only those. For a count of 2 inside a LAG5, the old BSHIFT becomes -5,
            // the new one 7 and the FSHIFT 2, which balances. It is built before the old one is
            // freed because it copies its zero-fill flag.
            CMPOP *nb = shift_op(kBShift, f->lagcount + depth, f, (uint8_t)((b->flags & kZeroFill) | kFitted), cs);
            if (!nb) {
                cmpopf(e, cs);
                return nullptr;
            }
            insert_after(as, comp, nb);
            if (depth == 0) {
                unlink_op(as, b, cs);
            } else {
                b->shift = (int16_t)-depth;
                b->flags |= kRelative;
            }
            // The old BSHIFT may be freed by now, so both references move to the new one.
            f->bshift = nb;
            b = nb;
            e->shift = (int16_t)f->lagcount;
            e->flags |= kFitted;
        }
    }
    // Taken before the FSHIFT is appended, so it marks the last operation of the argument itself.
    CMPOP *bracket_end = as->optail;
    if (append_end && e) cmpexpr_append(e, ctx);
    if ((code != 15 && code != 16) || !append_end) return nullptr;

    // DIF and ZDIF: the argument is computed once more without the shift,
    // after the bracket, into fresh temporaries.
    std::unordered_map<CMPSYM *, CMPSYM *> renamed;
    renamed.reserve(13);
    CMPSYM *last = nullptr;
    // Collected first, because the copies are appended to the same chain that is being walked.
    std::vector<CMPOP *> originals;
    for (CMPOP *o = b->next; o && o != e; o = o->next) {
        originals.push_back(o);
        if (o == bracket_end) break;
    }
    for (CMPOP *o : originals) {
        CMPOP *c = cmpop((int)o->nslots, cs);
        // Running out of memory ends the copying early and returns the last temporary made so far.
        if (!c) return last;
        c->code = o->code;
        c->flags = o->flags;
        c->flags2 = o->flags2;
        c->nargs = o->nargs;
        c->srcpos = o->srcpos;
        c->widecol = o->widecol;
        c->work = o->work;
        // Slot 0 is the result and slots 1 to nslots are the operands, hence the <=.
        for (uint32_t i = 0; i <= o->nslots; ++i) c->slot[i] = o->slot[i];
        int shift = o->shift;
        const int cls = o->code >= 0 && o->code < CMP_NOPCODES ? cmpopclass(o->code) : 0;
        // Ordinary operations run at the depth outside this function: for DIF2 inside LAG3 the
        // argument was built at depth 5 and its copy gets 3. Lags and shifts keep their own count.
        if (o->code >= CMP_NOPCODES || (cls != CMPC_LAG && cls != CMPC_SHIFT)) {
            shift = depth;
        } else if (cls == CMPC_SHIFT && shift < 0) {
            shift += f->lagcount;
            if (shift == 0) {
                cmpopf(c, cs);
                continue;
            }
        }
        c->shift = (int16_t)shift;
        // Operands are replaced before the result is renamed, so an operation that reads the
        // temporary it writes still gets the earlier value. Symbols not in the map, such as plain
        // variables, stay shared with the original.
        for (uint32_t i = 1; i <= o->nslots; ++i)
            if (auto it = renamed.find(c->slot[i]); it != renamed.end()) c->slot[i] = it->second;
        // Each copied result goes to a new temporary, so the shifted value computed in the bracket
        // is not overwritten. A character temporary takes the absolute size of the original.
        if (o->slot[0] && cls != CMPC_SHIFT) {
            CMPSYM *r = o->slot[0];
            CMPSYM *t = r->type == 'c' ? cmpctmp(r->size < 0 ? -r->size : r->size, r->subtype == CMP_SUB_VCHAR, ctx)
                                       : cmptemp(ctx);
            if (!t) {
                cmpopf(c, cs);
                return last;
            }
            t->flag1 |= SYM_F1_DEF;
            // Only temporaries are renamed for later operands.
            if (r->kind == 't') renamed[r] = t;
            c->slot[0] = t;
            last = t;
        }
        cmpexpr_append(c, ctx);
    }
    return last;
}

}  // extern "C"
