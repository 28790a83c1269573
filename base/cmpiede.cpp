// Block structure of statements: nesting checks and control links of IF,
// ELSE, DO, SELECT, WHEN, OTHERWISE and END as the statements arrive, labels
// with their C identifiers, and GOTO/LINK references for the end of parse.
#include "base/cmpiede.h"

#include <cstring>
#include <string_view>

#include "base/client/qkclient.h"
#include "base/cmpdorec.h"
#include "base/cmpmem.h"
#include "base/cmpparserec.h"
#include "base/cmpstr.h"

namespace {

enum : uint16_t {
    kIf = 2, kDo = 3, kGoto = 5, kLink = 6, kElse = 9, kEnd = 10, kSelect = 15, kWhen = 16, kOtherwise = 17,
    kComment = 101
};
// Set on a statement that by itself is the branch of an IF or ELSE, and on the END of a group that
// is such a branch.
constexpr uint8_t kSingleBranch = 0x02;
constexpr uint8_t kJoin = 0x04;
// Longest C identifier of a label, and the part of the label it keeps when
// a counter has to be added (three digits at most).
constexpr int kCNameMax = 31;
constexpr int kCNameKeep = 28;

// Reports a nesting error: the compile fails and the parse stops.
void nesting_error(GCMP *ctx, QKStatus code, const char *word = nullptr) {
    // Only the message depends on a journal being there; the error flag is set regardless, and the
    // action status whenever a parse record exists.
    CMPSTATE *cs = ctx->cs;
    if (ctx->errjnl) {
        if (word) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, code, word);
        else qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, code);
    }
    cs->errflag = 1;
    if (auto *pr = static_cast<CMPPARSEREC *>(cs->parserec)) pr->actstatus = CMP_ST_SEMANTIC;
}

// Takes the head of the free list, or allocates when it is empty. The list head moves on before
// the record is cleared, because clearing wipes the link. Null means no memory.
CMPPEND *take_pend(CMPBLOCKEXT *bx, CMPSTATE *cs) {
    CMPPEND *p = bx->freepend;
    if (p) bx->freepend = p->next;
    else p = static_cast<CMPPEND *>(cmpalloc(cs, cs->parsepool, sizeof(CMPPEND), QK_ZEROFILL, CMPMU_OTHER));
    if (p) *p = CMPPEND{};
    return p;
}

void give_pend(CMPBLOCKEXT *bx, CMPPEND *p) {
    p->next = bx->freepend;
    bx->freepend = p;
}

// Works like take_pend, but free blocks are chained through enclosing, so a block on the free list
// no longer knows its outer block.
CMPBLOCK *take_block(CMPBLOCKEXT *bx, CMPSTATE *cs) {
    CMPBLOCK *b = bx->freeblk;
    if (b) bx->freeblk = b->enclosing;
    else b = static_cast<CMPBLOCK *>(cmpalloc(cs, cs->parsepool, sizeof(CMPBLOCK), QK_ZEROFILL, CMPMU_OTHER));
    if (b) *b = CMPBLOCK{};
    return b;
}

// Counts one IF that continues at s. ELSE links are set without this function, so joincount stays
// a count of IFs alone.
void join_at(CMPSTMT *from, CMPSTMT *s) {
    from->control = s;
    s->structflags |= kJoin;
    s->joincount++;
}

// Control goes on at s for the IF or ELSE just before it, or for every IF
// and ELSE of this list still waiting at the head of the block's chains.
void resolve(CMPBLOCKEXT *bx, CMPBLOCK *b, CMPSTMT *s, int list) {
    // s is the THEN branch of the IF just before it. That IF stays on the chain, since where it
    // goes when false is known only at a later ELSE or at the statement after the branch. A DO is
    // not flagged here; its END is.
    if (b->ifpend) {
        b->ifpend = b->elsepend = 0;
        if (s->kind != kDo) s->structflags |= kSingleBranch;
        return;
    }
    // s starts an ELSE branch, so the newest pending IF goes here when false and leaves the chain.
    // The ELSE itself stays on elses until the statement after its branch.
    if (b->elsepend) {
        CMPPEND *p = b->ifs;
        if (p && p->list == list) {
            join_at(p->st, s);
            b->ifs = p->next;
            give_pend(bx, p);
            b->elsepend = 0;
            if (s->kind != kDo && s->kind != kIf) s->structflags |= kSingleBranch;
        }
        return;
    }
    // Neither branch is starting, so s ends every pending one. For IF a, IF b, S1, ELSE, S2, S3:
    // S2 has already taken IF b, so here S3 becomes the target of IF a and then of the ELSE, with
    // joincount 1. The walk stops at the first record of another list, which leaves branches begun
    // there open.
    while (b->ifs && b->ifs->list == list) {
        CMPPEND *p = b->ifs;
        join_at(p->st, s);
        b->ifs = p->next;
        give_pend(bx, p);
    }
    while (b->elses && b->elses->list == list) {
        CMPPEND *p = b->elses;
        p->st->control = s;
        b->elses = p->next;
        give_pend(bx, p);
    }
}

int keyword_len(const CMPSTMT *st) { return qkcmp_zstrip(st->name, 8); }

bool valid_cname(const char *t, int n) {
    // The length test comes first, so t[0] is not read for an empty name. Letters are tested by
    // range, which keeps the result independent of the locale.
    if (n < 1 || n > kCNameMax || (t[0] >= '0' && t[0] <= '9')) return false;
    for (int i = 0; i < n; ++i) {
        char c = t[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    }
    return true;
}

// Identifiers a label cannot have in the generated unit: the C keywords
// (a label may be spelled DO or INT), and names without a lower-case letter,
// which is where the unit's own labels (STMTEND_1, CMPEND, ERR1_1, ...) and
// the prologue's macros (NULL, PDV_STACK, ...) live.  Such a label's
// identifier gets kReservedPrefix in front, which leaves both spaces.
constexpr char kReservedPrefix[] = "lbl_";
constexpr int kReservedPrefixLen = 4;

bool reserved_cname(const char *t, int n) {
    static constexpr std::string_view kKeywords[] = {
        "_Alignas", "_Alignof", "_Atomic", "_Bool", "_Complex", "_Generic", "_Imaginary", "_Noreturn",
        "_Static_assert", "_Thread_local", "__asm__", "__attribute__", "__inline__", "__typeof__", "asm",
        "auto", "break", "case", "char", "const", "continue", "default", "do", "double", "else", "enum",
        "extern", "float", "for", "goto", "if", "inline", "int", "long", "register", "restrict", "return",
        "short", "signed", "sizeof", "static", "struct", "switch", "typedef", "typeof", "union", "unsigned",
        "void", "volatile", "while"};
    std::string_view v(t, (size_t)n);
    for (std::string_view k : kKeywords)
        if (v == k) return true;
    // One lower-case letter is enough to pass: "Loop" is free to use, while "LOOP", "A1" and "_23"
    // count as reserved.
    for (char c : v)
        if (c >= 'a' && c <= 'z') return false;
    return true;
}

bool cname_taken(const CMPBLOCKEXT *bx, const char *t, int n) {
    // Compares byte for byte because C identifiers are case-sensitive: "Loop" and "loop" can stand
    // side by side.
    for (const CMPLBLREC *r = bx->cnames; r; r = r->nextc)
        if (r->cname.length == n && std::memcmp(r->cname.text, t, (size_t)n) == 0) return true;
    return false;
}

CMPLBLREC *find_label(CMPLBLREC *list, const char *t, int n) {
    for (CMPLBLREC *r = list; r; r = r->next)
        if (qkcmp_zcompar(r->label.text, r->label.length, t, n) == 0) return r;
    return nullptr;
}

}  // namespace

extern "C" {

CMPBLOCKEXT *cmpblockext(CMPSTATE *cs) {
    if (!cs) return nullptr;
    if (cs->blockext) return static_cast<CMPBLOCKEXT *>(cs->blockext);
    auto *bx = static_cast<CMPBLOCKEXT *>(cmpalloc(cs, cs->mainpool, sizeof(CMPBLOCKEXT), QK_ZEROFILL, CMPMU_OTHER));
    if (!bx) return nullptr;
    // The outermost block holds the IFs and ELSEs outside every group.
    bx->cur = static_cast<CMPBLOCK *>(cmpalloc(cs, cs->mainpool, sizeof(CMPBLOCK), QK_ZEROFILL, CMPMU_OTHER));
    if (!bx->cur) return nullptr;
    // Stored only once both records exist, so a call after a memory failure starts again instead
    // of finding a state without an outermost block.
    cs->blockext = bx;
    return bx;
}

void cmpiede_process(CMPSTMT *s, GCMP *ctx) {
    if (!s || !ctx || !ctx->cs) return;
    CMPSTATE *cs = ctx->cs;
    CMPBLOCKEXT *bx = cmpblockext(cs);
    if (!bx) return;
    CMPBLOCK *b = bx->cur;
    int list = cs->curlist;

    // A SELECT must be followed directly by a WHEN or by its END. The statement is still processed
    // after the message, which keeps the links and the group count in step.
    if (bx->selectpend && s->kind != kWhen && s->kind != kEnd) nesting_error(ctx, QKCMP_SEL_NOWHEN);

    switch (s->kind) {
    case kIf: {
        // Earlier IFs must be resolved before this one is pushed; otherwise it would find itself
        // on the chain and become its own target. ifpend is set last for the same reason, as
        // resolve clears it.
        resolve(bx, b, s, list);
        CMPPEND *p = take_pend(bx, cs);
        if (!p) break;
        p->st = s;
        p->list = list;
        p->next = b->ifs;
        b->ifs = p;
        b->ifpend = 1;
        break;
    }
    case kElse: {
        // resolve is not called for an ELSE: it would send the pending IFs to the ELSE and take
        // them off the chain, leaving none for the ELSE branch to claim.
        if (!b->ifs) {
            nesting_error(ctx, QKCMP_ELSE_NOIF);
            bx->selectpend = 0;
            return;
        }
        CMPPEND *p = take_pend(bx, cs);
        if (!p) break;
        p->st = s;
        p->list = list;
        p->next = b->elses;
        b->elses = p;
        b->elsepend = 1;
        break;
    }
    case kDo:
    case kSelect: {
        // Runs on the outer block, to which the DO or SELECT belongs as a statement. The new block
        // starts with empty chains, so statements inside the group cannot resolve IFs that wait
        // outside it.
        resolve(bx, b, s, list);
        CMPBLOCK *nb = take_block(bx, cs);
        if (!nb) break;
        nb->enclosing = b;
        nb->opener = s;
        nb->isselect = s->kind == kSelect;
        bx->cur = nb;
        bx->opengroups++;
        break;
    }
    case kEnd: {
        // The outermost block has no enclosing block and no opener, so this test also guards the
        // uses of opener below.
        if (bx->opengroups < 1 || !b->enclosing) {
            nesting_error(ctx, QKCMP_END_NODO);
            bx->selectpend = 0;
            return;
        }
        // b is still the inner block here: IFs and ELSEs pending inside the group continue at its
        // END, those outside at the statement after it.
        resolve(bx, b, s, list);
        if (b->lastwhen) b->lastwhen->control = s;
        b->opener->control = s;
        s->control = b->opener;
        CMPSTMT *before = b->opener->prev;
        // When the whole group is the branch of an IF or ELSE, the branch finishes at the END, so
        // the END carries the flag.
        if (before && (before->kind == kIf || before->kind == kElse)) s->structflags |= kSingleBranch;
        // The outer block has to be read before enclosing is reused as the free-list link.
        CMPBLOCK *outer = b->enclosing;
        bx->cur = outer;
        b->enclosing = bx->freeblk;
        bx->freeblk = b;
        bx->opengroups--;
        break;
    }
    case kWhen:
    case kOtherwise: {
        resolve(bx, b, s, list);
        const char *word = s->kind == kWhen ? "WHEN" : "OTHERWISE";
        if (!b->isselect) nesting_error(ctx, QKCMP_WHEN_NOSEL, word);
        else if (b->otherwise) nesting_error(ctx, QKCMP_PREV_OTHERWISE, word);
        if (s->kind == kOtherwise) b->otherwise = 1;
        s->group = b->opener;
        // Builds the chain one step late: each WHEN gets its target when the next one arrives. In
        // WHEN a, WHEN b, OTHERWISE, END, a points at b, b at the OTHERWISE, and the END case
        // links the OTHERWISE to the END.
        if (b->lastwhen) b->lastwhen->control = s;
        b->lastwhen = s;
        break;
    }
    default:
        resolve(bx, b, s, list);
        break;
    }
    // The error exits above return before this line and therefore clear selectpend themselves.
    bx->selectpend = s->kind == kSelect;
}

void cmpiede_addlabel(CMPSTMT *s, GCMP *ctx) {
    if (!s || !ctx || !ctx->cs || !s->label.text || s->label.length <= 0) return;
    CMPSTATE *cs = ctx->cs;
    CMPBLOCKEXT *bx = cmpblockext(cs);
    if (!bx) return;
    const char *lt = s->label.text;
    int ln = s->label.length;

    // 1. A label may stand on one statement only.
    CMPLBLREC *hit = find_label(bx->labels, lt, ln);
    if (!hit) hit = find_label(bx->labels2, lt, ln);
    if (hit) {
        if (ctx->errjnl)
            qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, QKCMP_LABEL_REDEF, (int64_t)ln, lt, (int64_t)keyword_len(s),
                           s->name, (int64_t)keyword_len(hit->st), hit->st->name);
        cs->errflag = 1;
        return;
    }

    // 2.
    auto *r = static_cast<CMPLBLREC *>(cmpalloc(cs, cs->pgmpool, sizeof(CMPLBLREC), QK_ZEROFILL, CMPMU_STMT));
    char *copy = static_cast<char *>(cmpalloc(cs, cs->pgmpool, (size_t)ln + 1, QK_ZEROFILL, CMPMU_STMT));
    if (!r || !copy) return;
    // The copy is one byte longer than the label and zero-filled, so it ends in a null byte.
    std::memcpy(copy, lt, (size_t)ln);
    r->st = s;
    r->label = {ln + 1, ln, copy};
    r->next = bx->labels;
    bx->labels = r;

    // 3. The C identifier.
    char built[kCNameMax + 1];
    int n = 0;
    // The label is used unchanged only if it passes all three tests; a label of capitals alone
    // takes the other path.
    if (valid_cname(lt, ln) && !reserved_cname(lt, ln) && !cname_taken(bx, lt, ln)) {
        std::memcpy(built, lt, (size_t)ln);
        n = ln;
    } else {
        // Writes up to room characters of the label at built + from, with '_' for whatever C does
        // not allow, and returns the total length.
        auto build = [&](int from, int room) {
            int keep = ln < room ? ln : room;
            for (int i = 0; i < keep; ++i) {
                char c = lt[i];
                bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
                // A digit is replaced only at the very start of the identifier. Behind the prefix
                // it may stay: "123" first becomes "_23", which is reserved, and is then rebuilt
                // as "lbl_123".
                if (from + i == 0 && c >= '0' && c <= '9') ok = false;
                built[from + i] = ok ? c : '_';
            }
            return from + keep;
        };
        int keep = build(0, kCNameKeep);
        // Tests the built text rather than the label, since cutting and replacing characters can
        // produce a reserved name. With the prefix, 4 + 24 characters again make at most 28.
        if (reserved_cname(built, keep)) {
            std::memcpy(built, kReservedPrefix, kReservedPrefixLen);
            keep = build(kReservedPrefixLen, kCNameKeep - kReservedPrefixLen);
        }
        n = keep;
        // Each round writes its number over the previous one at the same place: lbl_A, then
        // lbl_A0, lbl_A1 and so on. Stopping at 999 keeps the name within 28 + 3 = 31 characters,
        // which fits built.
        for (int counter = 0; cname_taken(bx, built, n) && counter < 1000; ++counter) {
            n = keep + qkcmp_zitos(counter, built + keep);
        }
    }
    size_t cap = (size_t)n + 1;
    char *cid = static_cast<char *>(cmpalloc(cs, cs->pgmpool, cap, QK_ZEROFILL, CMPMU_STMT));
    char *cid2 = cid ? static_cast<char *>(cmpalloc(cs, cs->pgmpool, cap, QK_ZEROFILL, CMPMU_STMT)) : nullptr;
    if (!cid || !cid2) {
        if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, QKCMP_NOMEM_LBL, (int64_t)cap);
        if (cs->status) *cs->status = CMP_ST_NOMEM;
        return;
    }
    std::memcpy(cid, built, (size_t)n);
    std::memcpy(cid2, built, (size_t)n);
    r->cname = {(int32_t)cap, n, cid};
    // 4.
    s->clabel = {(int32_t)cap, n, cid2};
    // Joined to the C-name list only now that cname is filled, because cname_taken reads the text
    // of every record on it. After a failure above, the record is on the label list alone.
    r->nextc = bx->cnames;
    bx->cnames = r;
}

CMPREFREC *cmpiede_addref(CMPSTMT *s, GCMP *ctx) {
    if (!s || !ctx || !ctx->cs) return nullptr;
    CMPSTATE *cs = ctx->cs;
    CMPBLOCKEXT *bx = cmpblockext(cs);
    if (!bx) return nullptr;
    // A loop that contains a jump cannot keep its index in a register.
    if (s->kind == kGoto || s->kind == kLink) {
        // dorecs is an array with one record per thread, and a single one when no threads are in
        // use.
        int nrec = ctx->nthreads > 0 ? ctx->nthreads : 1;
        // Marks every open loop from the innermost outwards, not just the nearest. The outermost
        // block has no opener and is skipped, as are groups without loop records.
        for (CMPBLOCK *b = bx->cur; b; b = b->enclosing) {
            if (!b->opener || !b->opener->dorecs) continue;
            auto *recs = static_cast<CMPDOREC *>(b->opener->dorecs);
            for (int i = 0; i < nrec; ++i)
                if (recs[i].jump) *recs[i].jump = 1;
        }
    }
    auto *r = static_cast<CMPREFREC *>(cmpalloc(cs, cs->pgmpool, sizeof(CMPREFREC), QK_ZEROFILL, CMPMU_STMT));
    if (!r) return nullptr;
    // A missing or negative length gives an empty target: a copy holding just the null byte.
    int n = s->jumplabel.length > 0 ? s->jumplabel.length : 0;
    char *copy = static_cast<char *>(cmpalloc(cs, cs->pgmpool, (size_t)n + 1, QK_ZEROFILL, CMPMU_STMT));
    if (!copy) return nullptr;
    if (n) std::memcpy(copy, s->jumplabel.text, (size_t)n);
    r->st = s;
    r->target = {n + 1, n, copy};
    r->next = bx->refs;
    bx->refs = r;
    return r;
}

// Uses the same records and free list as the parse-time chains, but the stack belongs to the
// caller, who keeps its head.
int pushifelse(CMPSTMT *s, CMPSTATE *cs, CMPPEND **head) {
    CMPBLOCKEXT *bx = cmpblockext(cs);
    if (!bx || !head) return 0;
    CMPPEND *p = take_pend(bx, cs);
    if (!p) return 0;
    p->st = s;
    p->list = cs->curlist;
    p->next = *head;
    *head = p;
    return cs->curlist;
}

int popifelsestack(CMPSTMT *s, CMPSTATE *cs, CMPPEND **head) {
    (void)s;
    CMPBLOCKEXT *bx = cmpblockext(cs);
    // On a result of 1 the stack is unchanged, so an entry pushed in another list stays until that
    // list is current again.
    if (!bx || !head || !*head || (*head)->list != cs->curlist) return 1;
    CMPPEND *p = *head;
    *head = p->next;
    give_pend(bx, p);
    return 0;
}

}  // extern "C"
