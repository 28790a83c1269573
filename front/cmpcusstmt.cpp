// Statement actions: opening and closing statement nodes (actions 41, 42,
// 44, 64), the variable-list action (62) with its ranges and generated
// names, the argument list all expression actions share, and the DO control
// records.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/client/qkclient.h"
#include "base/cmpgraph.h"
#include "base/cmpiede.h"
#include "base/cmpmem.h"
#include "base/cmppare.h"
#include "base/cmpstop.h"
#include "base/cmpstr.h"
#include "base/cmpsym.h"
#include "front/cmpcust.h"
#include "front/cmpexpr.h"
#include "front/cmptoken.h"

// Statement text store and the function services of other subsystems,
// referenced weakly; each default does what a program without them needs.
extern "C" {
// Stores the statement's source text (session encoding) in the statement:
// 0, or non-zero when it cannot be stored.
__attribute__((weak)) int cmpqk_wsttext(GCMP *ctx, CMPSTMT *st, const char *text, int64_t len) {
    CMPSTATE *cs = ctx->cs;
    // The extra zero-filled byte ends the copy, so a length of 0 stores an empty string and never
    // reads the source pointer. Here st->textlen leaves that byte out.
    char *copy = static_cast<char *>(cmpalloc(cs, cs->pgmpool, (size_t)len + 1, QK_ZEROFILL, CMPMU_TEXT));
    if (!copy) return 1;
    if (len > 0) std::memcpy(copy, text, (size_t)len);
    st->text = copy;
    st->textlen = len;
    return 0;
}
// The return variable of the FUNCTION being compiled, or null outside one.
__attribute__((weak)) CMPSYM *cmpfunc_retvar(GCMP *) { return nullptr; }
// Marks the implicit output function used (OUTPUT statement).
__attribute__((weak)) void cmpfunc_markoutput(GCMP *) {}
}

namespace {

// Statement kinds as the grammar passes them in action 41. The kinds from kTest to kEstimate must
// stay consecutive, because cmpcuss tests them as one range when it records the model statement.
enum : uint16_t {
    kDecl0 = 0, kAssign = 1, kLink = 6, kStop = 7, kAbort = 11, kDelete = 12, kGoto = 5, kOutput = 20, kSubmit = 27,
    kTest = 61, kRestrict = 62, kBounds = 63, kEstimate = 64, kComment = 101, kProcInsert = 200
};
// Set in structflags when a statement takes over the label that stood in front of a preceding
// comment statement.
constexpr uint8_t kMovedLabel = 0x08;
constexpr int64_t kSuffixLimit = 9007199254740992LL;
// Fifteen digits give at most 999999999999999, which lies below kSuffixLimit (2 to the power 53)
// and fits 64 bits, so a suffix that passes this check converts without overflow.
constexpr int kMaxSuffixDigits = 15;
constexpr int kRangeNameMax = 60;  // longest second name of a VARn-VARm range

#define QKCMP_STMT_NOT_INFUNC 0x80FFC8DBu
#define QKCMP_STMT_BADARGS    0x80FFC891u
#define QKCMP_TYPE_USAGE      0x80FFC8DEu
#define QKCMP_SUFFIX_NONUM    0x80FFC8F7u
#define QKCMP_SUFFIX_TOOLARGE 0x80FFC8F6u
#define QKCMP_ALPHA_ROOTS     0x80FFC8F4u
#define QKCMP_SUFFIX_RANGE    0x80FFC8F5u
#define QKCMP_RANGE_NOVARS    0x80FFC8FFu
#define QKCMP_RANGE_NOVAR     0x80FFC8F8u
#define QKCMP_RANGE_BADORDER  0x80FFC8F9u
#define QKCMP_LIST_NOVARS4    0x80FFC8FEu
#define QKCMP_LIST_NOVARS3    0x80FFC8FDu
#define QKCMP_LIST_BADTYPE    0x80FFC8FAu
#define QKCMP_RANGE_NOVARS2   0x80FFC900u
#define QKCMP_LIST_NOVARS     0x80FFC8FBu
#define QKCMP_LIST_NOVARS2    0x80FFC8FCu
#define QKCMP_BAD_RETURN      0x80FFC8DFu

CMPPARSEREC *prec(GCMP *ctx) { return cmpparserec(ctx->cs); }

// Writes the action status of the parse record, which is separate from the compile status word
// behind cs->status. Without a parse record the call does nothing.
void set_actstatus(GCMP *ctx, int st) {
    if (CMPPARSEREC *pr = prec(ctx)) pr->actstatus = (int16_t)st;
}

// Only reports. Without an error journal the message is dropped, so callers that must stop the
// compile set a status themselves.
template <class... A>
void jerr(GCMP *ctx, int level, QKStatus code, A... a) {
    if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, level, code, a...);
}

// The statement's name without its padding, 0-terminated.
std::string stname(const CMPSTMT *st) { return std::string(st->name, (size_t)qkcmp_zstrip(st->name, 8)); }

// A name such as RESTRICT fills all 8 bytes and leaves no room for a terminator, so the field must
// be read back through stname and not as a C string.
void setname(CMPSTMT *st, const char *name) { qkcmp_stringmove(name, (int)std::strlen(name), st->name, 8); }

// Type word of the variable-list messages ("No numeric variables ...").
std::string typeword(int type) { return type == 'c' ? "character" : type == 'n' ? "numeric" : ""; }

// Blank stands for "no type asked for", and any code other than 1 or 2 yields it.
char listtype_of(int code) { return code == 1 ? 'n' : code == 2 ? 'c' : ' '; }

// Accepts null, so the result of a symbol lookup can be passed in directly.
bool is_variable(const CMPSYM *s) { return s && (s->kind == 'v' || s->kind == 'm'); }

// A variable of the program that lists take: the system variables (_N_,
// _ERROR_, _THREADID_ ...) lead the definition chain but belong to no
// _ALL_, _NUMERIC_, _CHAR_ or prefix list.
bool listable(const CMPSYM *s) { return is_variable(s) && !(s->flag6 & SYM_F6_SYSTEM); }

// Finds or defines a variable through the client's lookup hook or the
// symbol table.
CMPSYM *lookup_var(CMPACTST *as, const char *name, int64_t len, GCMP *ctx) {
    // The hook comes first so that a client can supply its own symbol. A null from it is no error:
    // the symbol table is asked next, with a blank type so that a list or a later use can settle
    // it.
    if (as->symhook)
        if (CMPSYM *s = as->symhook(name, len, 'v', ' ', ctx)) return s;
    return cmpsymd(name, len, 'v', ' ', ctx);
}

// Appends every variable of the wanted type (blank: all) from first up to
// last (null: to the end of the chain); the count appended.
int64_t append_chain(CMPSYM *first, CMPSYM *last, char type, CMPSTATE *cs) {
    // The comparison with last stands outside the type filter, so a last variable of another type
    // still ends the walk. In a chain a(n) b(c) c(n) d(n), the range a to c with type 'n' appends
    // a and c and returns 2.
    int64_t n = 0;
    for (CMPSYM *s = first; s; s = s->chain) {
        if (listable(s) && (type == ' ' || s->type == type)) {
            if (cmparga(s, cs) != 0) break;
            ++n;
        }
        if (s == last) break;
    }
    return n;
}

// Splits a name into its alphabetic root and its decimal suffix.
void split_suffix(const char *name, int len, int *rootlen, int *digits) {
    // Scans backwards over digits: "ab12" gives a root of 2 and 2 digits, "abc" gives no digits,
    // and "12" gives a root of 0.
    int i = len;
    while (i > 0 && name[i - 1] >= '0' && name[i - 1] <= '9') --i;
    *rootlen = i;
    *digits = len - i;
}

}  // namespace

extern "C" {

CMPACTST *cmpactst_make(CMPSTATE *cs) {
    if (!cs) return nullptr;
    // Repeated calls hand back the same state, so lists, counters and marks already gathered
    // survive.
    if (cs->actext) return static_cast<CMPACTST *>(cs->actext);
    auto *as = static_cast<CMPACTST *>(cmpalloc(cs, cs->mainpool, sizeof(CMPACTST), QK_ZEROFILL, CMPMU_OTHER));
    if (!as) return nullptr;
    // The zero fill covers the rest; these four fields start at something other than zero. Action
    // 41 puts the three list fields back to the same values at each statement it begins.
    as->listreq = 'n';
    as->listtype = ' ';
    as->listthird = 1;
    as->allowfuncs = 1;
    cs->actext = as;
    return as;
}

// ---- Argument list --------------------------------------------------------

int32_t cmparga(CMPSYM *sym, CMPSTATE *cs) {
    if (!cs || !cs->status) return CMP_ST_FAIL;
    // An earlier failure sticks: once the status word is set, nothing more is appended and callers
    // get that status back. Loops that append stop on a non-zero result for this reason.
    if (*cs->status) return *cs->status;
    CMPACTST *as = cmpactst(cs);
    if (!as) return *cs->status;
    CMPARG *a = cmparg(cs);
    if (!a) {
        *cs->status = CMP_ST_NOMEM;
        return *cs->status;
    }
    a->sym = sym;
    a->next = nullptr;
    // Head and tail are both null or both set. The first record becomes both; later ones are
    // linked behind the tail, which keeps the list in source order.
    if (as->argtail) as->argtail->next = a;
    else as->arghead = a;
    as->argtail = a;
    as->argcount++;
    return *cs->status;
}

// Works in two ways: a null pos frees the whole list, otherwise up to n records after pos go and
// pos itself stays. With A B C, pos at A and n = 1, the list becomes A C with a count of 2.
void cmpargd(CMPARG *pos, int64_t n, CMPSTATE *cs) {
    CMPACTST *as = cs ? cmpactst(cs) : nullptr;
    if (!as) return;
    if (!pos) {
        for (CMPARG *a = as->arghead; a;) {
            // The link must be read before the record is released.
            CMPARG *next = a->next;
            cmpargf(a, cs);
            a = next;
        }
        as->arghead = as->argtail = nullptr;
        as->argcount = 0;
        // Both marks point into the list just freed and would dangle if they were kept.
        as->listpos = as->listpos2 = nullptr;
        return;
    }
    CMPARG *a = pos->next;
    for (int64_t i = 0; i < n && a; ++i) {
        CMPARG *next = a->next;
        // A mark on a record about to be released is cleared, while marks on the records that stay
        // are left alone.
        if (as->listpos == a) as->listpos = nullptr;
        if (as->listpos2 == a) as->listpos2 = nullptr;
        cmpargf(a, cs);
        a = next;
        as->argcount--;
    }
    // Closes the gap. The tail moves back to pos only when nothing is left behind it, as when n
    // exceeds the records that follow.
    pos->next = a;
    if (!a) as->argtail = pos;
}

// Copies the list in reverse: A B C comes back as C B A, because each new record goes in front.
// The copies are separate records that share the symbols. When a record cannot be had, the status
// is set and the part copied so far is returned.
CMPARG *cmpargc(CMPSTATE *cs) {
    CMPACTST *as = cs ? cmpactst(cs) : nullptr;
    if (!as) return nullptr;
    CMPARG *copy = nullptr;
    for (CMPARG *a = as->arghead; a; a = a->next) {
        CMPARG *c = cmparg(cs);
        if (!c) {
            if (cs->status) *cs->status = CMP_ST_NOMEM;
            return copy;
        }
        c->sym = a->sym;
        c->mark = a->mark;
        c->next = copy;
        copy = c;
    }
    return copy;
}

// ---- DO control records ---------------------------------------------------

CMPDOREC *cmpdo(GCMP *ctx) {
    if (!ctx || !ctx->cs) return nullptr;
    CMPSTATE *cs = ctx->cs;
    // One record for each thread, and a single one when the thread count is zero or negative.
    int n = ctx->nthreads > 0 ? ctx->nthreads : 1;
    auto *recs = static_cast<CMPDOREC *>(
        cmpalloc(cs, cs->pgmpool, sizeof(CMPDOREC) * (size_t)n, QK_ZEROFILL, CMPMU_STMT));
    if (!recs) return nullptr;
    // Each record points at its own jump word, so a record copied bytewise would still refer to
    // the word of the one it came from.
    for (int i = 0; i < n; ++i) recs[i].jump = &recs[i].jumpword;
    return recs;
}

CMPDOITER *cmpdoi(CMPSTATE *cs) {
    if (!cs) return nullptr;
    auto *it = static_cast<CMPDOITER *>(cmpalloc(cs, cs->pgmpool, sizeof(CMPDOITER), QK_ZEROFILL, CMPMU_STMT));
    if (!it) return nullptr;
    // The zero fill would read as the valid number 0; a missing value marks the loop values as not
    // yet set.
    for (double &v : it->loopval) v = cmp_missing();
    return it;
}

// ---- Statements -----------------------------------------------------------

int cmpstend(const int16_t *shorts, const int16_t *args, GCMP *ctx) {
    (void)shorts, (void)args;
    // Closes the current statement. The order matters: a held-over label must be settled before it
    // is registered, and the number is given before the label, the reference and the text are
    // handled.
    CMPSTATE *cs = ctx->cs;
    CMPACTST *as = cmpactst(cs);
    CMPBLOCKEXT *bx = cmpblockext(cs);
    CMPSTMT *st = cs->curstmt;
    if (!as || !bx || !st || st == as->endedstmt) return 0;  // no statement, or ended already
    // Remembering the statement makes a second end action for it harmless. Without this it would
    // be linked and counted twice. Action 41 clears the mark when it opens a new node.
    as->endedstmt = st;

    // 1.
    cmppass_link(cs, st);
    // 2. Numbers and labels.
    if (st->kind == kComment) {
        // A comment gets the next number without using it up. With base 0 and counter 4 the
        // comment is 5, and the next real statement is 5 as well.
        st->number = cs->stbase + cs->stcounter + 1;
        if (st->label.length > 0) {
            if (bx->pendlabel.text)
                cmprelease(cs->pgmpool, bx->pendlabel.text, (size_t)bx->pendlabel.capacity, CMPMU_STMT);
            // The label text changes owner: the pending slot takes it and the comment's own label
            // is emptied, so one buffer never has two owners. A label already waiting is released
            // first.
            bx->pendlabel = st->label;
            st->label = CMPLABEL{};
        }
    } else {
        // From here on the statement is a real one, so the counter advances before the number is
        // taken.
        cs->stcounter++;
        st->number = cs->stbase + cs->stcounter;
        if (bx->pendlabel.length > 0) {
            if (st->label.length > 0) {
                // Both the held-over label and the statement's own would name the same place. The
                // statement keeps its own, and the pending one is reported and its text released.
                jerr(ctx, QK_LVL_ERROR, QKCMP_LABEL_NOCODE, (int64_t)bx->pendlabel.length, bx->pendlabel.text,
                     (int64_t)bx->pendlabel.length, bx->pendlabel.text, (int64_t)st->label.length, st->label.text);
                cs->errflag = 1;
                cmprelease(cs->pgmpool, bx->pendlabel.text, (size_t)bx->pendlabel.capacity, CMPMU_STMT);
            } else {
                st->label = bx->pendlabel;
                st->structflags |= kMovedLabel;
            }
            // Cleared in both cases: the text has either moved to the statement or been released,
            // and must not be used again.
            bx->pendlabel = CMPLABEL{};
        }
        // Registered only now, so that a label moved from a comment is entered with the statement
        // that carries it.
        if (st->label.length > 0) cmpiede_addlabel(st, ctx);
    }
    // 3.
    if (st->kind == kGoto || st->kind == kLink) cmpiede_addref(st, ctx);
    if (st->kind != kComment) cmpiede_process(st, ctx);
    // 4.
    CMPTEXTBUF *tb = cmptok_stmttext(cs);
    if (tb && tb->data && cmpqk_wsttext(ctx, st, tb->data, tb->length) != 0 && cs->status)
        *cs->status = CMP_ST_NOMEM;
    // 5.
    as->assignstmt = 0;
    return 0;
}

int cmpcuss(const int16_t *shorts, const int16_t *args, GCMP *ctx) {
    CMPSTATE *cs = ctx->cs;
    CMPACTST *as = cmpactst(cs);
    if (!as) return CMP_ST_NOMEM;
    // The first short is the action number and the second the count of arguments. Actions 42, 44
    // and 64 return from their own branches; any other number falls through to opening a
    // statement.
    int code = shorts[0];
    int n = shorts[1];

    if (code == 42) return cmpstend(shorts, args, ctx);

    if (code == 44) {
        CMPSTMT *st = cs->curstmt;
        if (!st) return 0;
        // The tail of the argument list is the last symbol the expression actions appended, and so
        // the value of the finished expression. It is null when the list is empty.
        CMPSYM *value = as->argtail ? as->argtail->sym : nullptr;
        CMPSTMT_VALUE(st) = value;
        if (n >= 1 && value) {
            value->flag1 |= SYM_F1_REF;
            if (value->type == 'o') {
                // SELECT (obj), DO WHILE (obj): an object is no value.
                std::string nm = stname(st);
                for (char &c : nm) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                cmpexpr_objectvalue(value, nm.c_str(), ctx);
                cs->semstatus = CMP_ST_FAIL;
            } else if (args[0] == 1 && value->type != 'n') {
                std::string nm = stname(st);
                // An argument of 1 demands a numeric value. Failure goes to semstatus and not to
                // the status word, so the operations below are still attached and the lists are
                // still emptied.
                jerr(ctx, QK_LVL_ERROR, QKCMP_STMT_BADARGS, nm.c_str());
                cs->semstatus = CMP_ST_FAIL;
            }
        }
        if (as->ophead) {
            // Splices the pending operations behind those the statement already has, so several
            // expressions of one statement keep their order.
            if (st->lastop) st->lastop->next = as->ophead;
            else st->firstop = as->ophead;
            st->lastop = as->optail;
        }
        // The chain now belongs to the statement. Leaving these pointers set would attach the same
        // operations to the next one too.
        as->ophead = as->optail = nullptr;
        cmpargd(nullptr, 0, cs);
        return 0;
    }

    if (code == 64) {
        // The text goes to the last statement opened with a kind from 61 to 64, which need not be
        // the current one.
        CMPSTMT *st = as->modelstmt;
        CMPTEXTBUF *tb = cmptok_stmttext(cs);
        if (st && tb && tb->data && cmpqk_wsttext(ctx, st, tb->data, tb->length) != 0 && cs->status)
            *cs->status = CMP_ST_NOMEM;
        // The slot number comes from the grammar and is checked against the eight places in
        // valfield.
        if (n >= 1 && args[0] >= 0 && args[0] < 8) as->valfield[args[0]] = st;
        return 0;
    }

    // Action 41: a statement begins.
    CMPACTREC *tok = as->curtok;
    int64_t srcpos = tok ? cmp_tokpos(tok) : 257;
    if (tok && tok->source) {
        size_t kl = std::strlen(tok->source);
        if (kl > CMP_KEYWORD_MAX) kl = CMP_KEYWORD_MAX;
        // The keyword is cut at CMP_KEYWORD_MAX and ended by hand, since memcpy brings no
        // terminator.
        std::memcpy(as->keyword, tok->source, kl);
        as->keyword[kl] = 0;
    } else {
        as->keyword[0] = 0;
    }
    // Arguments and list settings left by an earlier statement must not leak into this one, so
    // they are reset even for the kinds that create no node.
    cmpargd(nullptr, 0, cs);
    as->listreq = 'n';
    as->listtype = ' ';
    as->listthird = 1;

    int kind = n >= 1 ? args[0] : 0;
    // Kind 0 needs just the reset above: no node is made and the current statement stays as it
    // was.
    if (kind == kDecl0) return 0;
    if (kind == kProcInsert) {
        CMPPASS *ps = cmppass(cs);
        int l = cs->curlist >= 0 && cs->curlist < CMP_NSTLISTS ? cs->curlist : 0;
        // This kind comes in pairs. The first call remembers the end of the list; the second flags
        // the statements linked since. With S1 S2 present at the first call and S3 S4 added before
        // the second, S3 and S4 get the flag.
        if (!as->procmarkset) {
            as->procmark = ps ? ps->tail[l] : nullptr;
            as->procmarkset = 1;
        } else {
            // A null mark means the list was empty at the first call, so flagging starts from its
            // head.
            CMPSTMT *s = as->procmark ? as->procmark->next : (ps ? ps->head[l] : nullptr);
            for (; s; s = s->next) s->stflags |= 0x10;
            as->procmark = nullptr;
            as->procmarkset = 0;
        }
        return 0;
    }

    CMPSTMT *st = cmpst(cs);
    if (!st) return CMP_ST_NOMEM;
    cs->curstmt = st;
    // Lets cmpstend accept the new statement.
    as->endedstmt = nullptr;
    st->kind = (uint16_t)kind;
    as->assignstmt = kind == kAssign;
    if (n >= 2 && args[1] == 1) st->genflags |= 0x04;

    // The listed kinds have a fixed name whatever the token says. The others are named by the
    // token text, held to the 8 bytes of the name field.
    switch (kind) {
    case kAssign: setname(st, "ASSIGN"); break;
    case 9: setname(st, "ELSE"); break;
    case kDelete: setname(st, "DELETE"); break;
    case kSubmit: setname(st, "SUBMIT"); break;
    case kTest: setname(st, "TEST"); break;
    case kRestrict: setname(st, "RESTRICT"); break;
    case kBounds: setname(st, "BOUNDS"); break;
    case kEstimate: setname(st, "ESTIMATE"); break;
    default: setname(st, as->keyword); break;
    }
    // A context whose outer state differs from the current one is compiling a function body, where
    // these three kinds are refused. The node is still opened, so parsing can go on after the
    // error.
    if ((kind == kLink || kind == kStop || kind == kAbort) && ctx->outer && ctx->outer != cs) {
        std::string nm = stname(st);
        jerr(ctx, QK_LVL_ERROR, QKCMP_STMT_NOT_INFUNC, nm.c_str());
        set_actstatus(ctx, CMP_ST_SEMANTIC);
    }
    if (kind == kOutput) {
        cmpfunc_markoutput(ctx);
        as->outputstmt = 1;
    }
    // Kept for action 64, which stores the text later.
    if (kind >= kTest && kind <= kEstimate) as->modelstmt = st;

    // 5. The label the token callback read in front of the statement.
    CMPTOKSTATE *ts = cmptok_stateof(ctx);
    if (ts && ts->labellen > 0) {
        int ln = ts->labellen;
        char *copy = static_cast<char *>(cmpalloc(cs, cs->pgmpool, (size_t)ln + 1, QK_ZEROFILL, CMPMU_STMT));
        if (copy) {
            std::memcpy(copy, ts->label, (size_t)ln);
            // Capacity counts the terminator and length does not; cmpstend passes the capacity
            // when it releases the text.
            st->label = {ln + 1, ln, copy};
        }
        // Taken: a statement opened before the next statement end (the
        // block of a SUBMIT) must not carry it a second time.
        ts->labellen = 0;
    }
    // 6.
    st->srcpos = srcpos;
    if (tok) cmpstmt_setwidecol(st, cmp_tokwide(tok));
    return 0;
}

// ---- Variable lists ---------------------------------------------------------

int addvarrange(CMPSYM *first, CMPSYM *last, int type, const char *text, GCMP *ctx) {
    CMPSTATE *cs = ctx->cs;
    CMPACTST *as = cmpactst(cs);
    if (!as) return CMP_ST_NOMEM;
    char want = (char)type;
    // A list bound to one type refuses a request for the other: _NUMERIC_ in a character list is
    // an error, and nothing is appended.
    if (as->listtype != ' ' && want != ' ' && want != as->listtype) {
        std::string a = typeword(want), b = typeword(as->listtype);
        jerr(ctx, QK_LVL_ERROR, QKCMP_LIST_BADTYPE, a.c_str(), b.c_str());
        set_actstatus(ctx, CMP_ST_SEMANTIC);
        return CMP_ST_SEMANTIC;
    }
    // A request without a type narrows to the type of the list, so _ALL_ in a numeric list brings
    // in the numeric variables alone.
    if (want == ' ') want = as->listtype;
    int64_t added = append_chain(first, last, want, cs);
    if (added == 0) {
        std::string tw = typeword(want);
        // A last variable means a range with two ends, while null means a whole-chain list such as
        // _ALL_, which has its own wording. An empty result is only a warning and the function
        // still returns 0.
        if (last) {
            std::string a(first ? first->name : ""), b(last->name);
            if (want != ' ')
                jerr(ctx, QK_LVL_WARNING, QKCMP_RANGE_NOVARS, tw.c_str(), a.c_str(), text ? text : "", b.c_str());
            else jerr(ctx, QK_LVL_WARNING, QKCMP_RANGE_NOVARS2, a.c_str(), text ? text : "", b.c_str());
        } else {
            if (want != ' ') jerr(ctx, QK_LVL_WARNING, QKCMP_LIST_NOVARS, tw.c_str(), text ? text : "");
            else jerr(ctx, QK_LVL_WARNING, QKCMP_LIST_NOVARS2, text ? text : "");
        }
    }
    return 0;
}

int cmpcusv(const int16_t *shorts, const int16_t *args, GCMP *ctx) {
    (void)shorts;
    CMPSTATE *cs = ctx->cs;
    CMPACTST *as = cmpactst(cs);
    if (!as) return CMP_ST_NOMEM;
    int n = shorts[1];
    int sub = n >= 1 ? args[0] : 0;
    // Only sub-codes 12 and 99 take further arguments; other forms with more than one are ignored.
    if (n > 1 && sub != 12 && sub != 99) return 0;
    CMPACTREC *tok = as->curtok;
    const char *text = tok && tok->text ? tok->text : "";
    int tlen = (int)std::strlen(text);

    switch (sub) {
    case 0: {  // the current token becomes the pending name
        int len = tlen;
        if (len > CMP_PNAME_MAX) {
            // An error, not a warning: two long names cut to the same prefix
            // would otherwise silently become one variable.
            std::string nm(text, CMP_PNAME_MAX);
            jerr(ctx, QK_LVL_ERROR, QKCMP_NAME_TOOLONG, (int)CMP_PNAME_MAX, nm.c_str());
            set_actstatus(ctx, CMP_ST_SEMANTIC);
            // The cut name still fits the buffer and lets parsing continue, while the status set
            // above keeps the error.
            len = CMP_PNAME_MAX;
        }
        std::memcpy(as->pname, text, (size_t)len);
        as->pname[len] = 0;
        as->pnamelen = len;
        as->pnamepos = tok ? tok->pos.line : 0;
        return 0;
    }
    case 1: {  // the pending name as one variable
        // An empty pending name is treated like a failed lookup, so no nameless variable is
        // defined.
        CMPSYM *s = as->pnamelen > 0 ? lookup_var(as, as->pname, as->pnamelen, ctx) : nullptr;
        if (!s) {
            set_actstatus(ctx, CMP_ST_NOMEM);
            return CMP_ST_NOMEM;
        }
        // An untyped variable takes its type from the list later.
        if (as->listtype != ' ' && s->type != ' ' && s->type != as->listtype) {
            // A single named variable of the wrong type is an error, unlike in the ranges and
            // prefix lists below, which pass over it.
            char a[48] = {0}, b[48] = {0};
            qkcmp_symmsg(s, 0, s->type, s->subtype, a);
            qkcmp_symmsg(nullptr, 0, as->listtype, as->listtype == 'c' ? 64 : 1, b);
            jerr(ctx, QK_LVL_ERROR, QKCMP_TYPE_USAGE, (int64_t)s->namelen, s->name, a, b);
            set_actstatus(ctx, CMP_ST_SEMANTIC);
            return CMP_ST_SEMANTIC;
        }
        cmparga(s, cs);
        return 0;
    }
    case 2: {  // VARn-VARm
        if (tlen > kRangeNameMax) {
            // The range fails the compile: say why, not only in the debug log.
            if (ctx->errjnl) {
                static const QKChar kFmt[] =
                    U"%1zThe variable name %.*hs is too long for a VARn-VARm variable list (at most %i characters).";
                qklMessageToJnl(ctx->errjnl, QK_LVL_ERROR, kFmt, sizeof kFmt / sizeof kFmt[0] - 1, (int64_t)tlen,
                                text, kRangeNameMax);
            }
            set_actstatus(ctx, CMP_ST_SEMANTIC);
            return CMP_ST_SEMANTIC;
        }
        std::string a(as->pname, (size_t)as->pnamelen), b(text, (size_t)tlen);
        std::string whole = a + "-" + b;
        int r1, d1, r2, d2;
        split_suffix(a.data(), (int)a.size(), &r1, &d1);
        split_suffix(b.data(), (int)b.size(), &r2, &d2);
        // The checks run in order and the first failure alone is reported: x-x5 has no first
        // suffix, x1-y5 differs in its root. Roots are compared without regard to case.
        QKStatus err = 0;
        if (d1 == 0) err = QKCMP_SUFFIX_NONUM, jerr(ctx, QK_LVL_ERROR, err, a.c_str());
        else if (d2 == 0) err = QKCMP_SUFFIX_NONUM, jerr(ctx, QK_LVL_ERROR, err, b.c_str());
        else if (d1 > kMaxSuffixDigits || d2 > kMaxSuffixDigits)
            err = QKCMP_SUFFIX_TOOLARGE, jerr(ctx, QK_LVL_ERROR, err, a.c_str(), b.c_str(), (int64_t)kSuffixLimit);
        else if (r1 != r2 || qkcmp_zcompup(a.data(), b.data(), r1) != 0)
            err = QKCMP_ALPHA_ROOTS, jerr(ctx, QK_LVL_ERROR, err, whole.c_str());
        if (err) {
            set_actstatus(ctx, CMP_ST_SEMANTIC);
            return CMP_ST_SEMANTIC;
        }
        int64_t from = std::stoll(a.substr((size_t)r1)), to = std::stoll(b.substr((size_t)r2));
        // Equal ends are allowed and give a list of one name.
        if (from > to) {
            jerr(ctx, QK_LVL_ERROR, QKCMP_SUFFIX_RANGE, whole.c_str());
            set_actstatus(ctx, CMP_ST_SEMANTIC);
            return CMP_ST_SEMANTIC;
        }
        // Each name of the list costs at least its symbol, its text and its
        // place in the argument list: a list that cannot fit (a typo such as
        // v1-v100000000 under an address-space limit) is refused before any
        // name is made, not after minutes of growth.
        const uint64_t count = (uint64_t)(to - from) + 1;
        // A low estimate of the cost of one name, with the root length and room for digits and
        // terminator counted in.
        const uint64_t pername = sizeof(CMPSYM) + sizeof(CMPARG) + sizeof(CMPSYM *) + (uint64_t)r1 + 17;
        if (!cmpmem_fits(count * pername)) {
            cmpsym_nomem(ctx);
            if (cs->status) *cs->status = CMP_ST_NOMEM;
            set_actstatus(ctx, CMP_ST_NOMEM);
            return CMP_ST_NOMEM;
        }
        int64_t added = 0;
        std::string root = a.substr(0, (size_t)r1);
        for (int64_t k = from; k <= to; ++k) {
            // A long list yields to a stop signal as a run does.
            if (((k - from) & 0xFFF) == 0xFFF && cmpstop_requested()) {
                // Asked at the 4096th name and every 4096 after it, so shorter ranges run without
                // the test. Names made up to then stay defined.
                set_actstatus(ctx, CMP_ST_FAIL);
                return CMP_ST_FAIL;
            }
            char num[32];
            // Numbers are padded to the width of the first suffix: x01-x03 gives x01, x02, x03,
            // and x8-x10 gives x8, x9, x10, since the width is a minimum.
            std::snprintf(num, sizeof num, "%0*lld", d1, static_cast<long long>(k));
            std::string nm = root + num;
            CMPSYM *s = lookup_var(as, nm.data(), (int64_t)nm.size(), ctx);
            if (!s) {
                set_actstatus(ctx, CMP_ST_NOMEM);
                return CMP_ST_NOMEM;
            }
            // Names of another type are left out of the list but remain defined. An untyped
            // variable is taken whatever the list asks for.
            if (as->listtype == ' ' || s->type == ' ' || s->type == as->listtype) {
                if (cmparga(s, cs) != 0) return CMP_ST_NOMEM;
                ++added;
            }
        }
        if (added == 0) {
            std::string tw = typeword(as->listtype);
            // Reached only when the list has a type, because without one the loop appends every
            // name and the range holds at least one.
            jerr(ctx, QK_LVL_WARNING, QKCMP_RANGE_NOVARS, tw.c_str(), a.c_str(), "-", b.c_str());
        }
        return 0;
    }
    case 3:
    case 4:
    case 5: {  // name ranges: --, -NUMERIC-, -CHARACTER-
        // Both tables are indexed by sub - 3 and must stay in step with the three case labels.
        static const char *const kJoin[] = {"--", "-NUMERIC-", "-CHARACTER-"};
        static const char kType[] = {' ', 'n', 'c'};
        const char *join = kJoin[sub - 3];
        std::string a(as->pname, (size_t)as->pnamelen), b(text, (size_t)tlen);
        // Both ends are only looked up: a name range covers variables that exist, while the
        // numbered range above defines those it lacks.
        CMPSYM *s1 = cmpsyms(a.data(), (int64_t)a.size(), ctx);
        CMPSYM *s2 = cmpsyms(b.data(), (int64_t)b.size(), ctx);
        for (auto [s, nm] : {std::pair{s1, &a}, std::pair{s2, &b}}) {
            if (!is_variable(s)) {
                jerr(ctx, QK_LVL_ERROR, QKCMP_RANGE_NOVAR, nm->c_str(), a.c_str(), join, b.c_str());
                set_actstatus(ctx, CMP_ST_SEMANTIC);
                return CMP_ST_SEMANTIC;
            }
        }
        // Walks the definition chain to see which end comes first. With the chain A B C, the range
        // C--A meets A first and is refused. Without this, append_chain would never meet its last
        // variable and would run on to the end of the chain.
        if (s1 != s2) {
            bool ok = false;
            for (CMPSYM *s = cs->var_head; s; s = s->chain) {
                if (s == s1) {
                    ok = true;
                    break;
                }
                if (s == s2) break;
            }
            if (!ok) {
                jerr(ctx, QK_LVL_ERROR, QKCMP_RANGE_BADORDER, a.c_str(), join, b.c_str());
                set_actstatus(ctx, CMP_ST_SEMANTIC);
                return CMP_ST_SEMANTIC;
            }
        }
        return addvarrange(s1, s2, kType[sub - 3], join, ctx);
    }
    case 6:
    case 10: {  // name: prefix lists
        int64_t added = 0;
        int pl = as->pnamelen;
        for (CMPSYM *s = cs->var_head; s; s = s->chain) {
            // Names shorter than the prefix are dropped before the comparison, which looks at as
            // many characters as the prefix has.
            if (!listable(s) || s->namelen < pl) continue;
            if (qkcmp_zcompup(s->name, as->pname, pl) != 0) continue;
            // Types must match exactly here, so a typed prefix list passes over variables that
            // have no type yet.
            if (as->listtype != ' ' && s->type != as->listtype) continue;
            // Sub-code 10 is stricter: it also leaves out names longer than 32 characters and
            // names with a period after the prefix.
            if (sub == 10 && (s->namelen > 32 || std::memchr(s->name + pl, '.', (size_t)(s->namelen - pl)))) continue;
            if (cmparga(s, cs) != 0) return CMP_ST_NOMEM;
            ++added;
        }
        if (added == 0) {
            std::string p(as->pname, (size_t)pl);
            if (as->listtype == ' ') jerr(ctx, QK_LVL_WARNING, QKCMP_LIST_NOVARS4, p.c_str());
            else jerr(ctx, QK_LVL_WARNING, QKCMP_LIST_NOVARS3, typeword(as->listtype).c_str(), p.c_str());
        }
        return 0;
    }
    case 7: return addvarrange(cs->var_head, nullptr, 'n', "_NUMERIC_", ctx);
    case 8: return addvarrange(cs->var_head, nullptr, 'c', "_CHAR_", ctx);
    case 9: return addvarrange(cs->var_head, nullptr, ' ', "_ALL_", ctx);
    case 11: {  // a name qualified with the statement's name
        CMPSTMT *st = cs->curstmt;
        if (!st) return 0;
        // The length before qualification is kept because it is the return value; this case
        // returns a length, not a status.
        int unq = as->pnamelen;
        std::string q = stname(st) + "." + std::string(as->pname, (size_t)unq);
        if (q.size() > 255) q.resize(255);
        std::memcpy(as->pname, q.data(), q.size());
        as->pname[q.size()] = 0;
        as->pnamelen = (int32_t)q.size();
        // Turns the open statement into an assignment. Its name field is not touched, so it still
        // shows the original keyword.
        st->kind = kAssign;
        as->assignstmt = 1;
        return unq;
    }
    case 12: {  // generated names
        int which = n >= 2 ? args[1] : 0;
        CMPSTMT *st = cs->curstmt;
        CMPSYM *s = nullptr;
        char nm[300];
        switch (which) {
        // Each counter is raised before use, so generated numbers start at 1. They live in the
        // action state and go on counting from one statement to the next.
        case 0: cmpname(nm, "_test", 5, ++as->ntest, 0); s = lookup_var(as, nm, (int64_t)std::strlen(nm), ctx); break;
        case 2: cmpname(nm, "Restrict", 8, ++as->nrestrict, 0); s = lookup_var(as, nm, (int64_t)std::strlen(nm), ctx); break;
        case 3: cmpname(nm, "_est", 4, ++as->nest, 0); s = lookup_var(as, nm, (int64_t)std::strlen(nm), ctx); break;
        case 1:  // marks a model statement's recorded symbol for its client grammar: nothing here
            return 0;
        case 4:
            s = cmpfunc_retvar(ctx);
            if (!s) {
                jerr(ctx, QK_LVL_ERROR, QKCMP_BAD_RETURN);
                set_actstatus(ctx, CMP_ST_SEMANTIC);
                return CMP_ST_SEMANTIC;
            }
            if (st) st->flags4 |= CMPST_F4_RETURN;
            break;
        case 5: {
            char buf[300];
            int len = tok ? xtokstr(tok, buf) : -1;
            if (len < 0 || (tok && tok->len > 258) || len > 256) {
                jerr(ctx, QK_LVL_ERROR, len < 0 ? QKCMP_INVALID_STRING : QKCMP_QS_TOOLONG);
                set_actstatus(ctx, CMP_ST_SEMANTIC);
                return CMP_ST_SEMANTIC;
            }
            // A third argument of 0 selects the _rest names; a missing or different one selects
            // _est. The counters are those of cases 2 and 3, so the numbering is shared with them.
            bool rest = n >= 3 && args[2] == 0;
            int64_t k = rest ? ++as->nrestrict : ++as->nest;
            cmpname(nm, rest ? "_rest" : "_est", rest ? 5 : 4, k, 0);
            s = lookup_var(as, nm, (int64_t)std::strlen(nm), ctx);
            if (s) {
                if (!s->info) s->info = cmpsymi(ctx);
                char *lab = static_cast<char *>(cmpalloc(cs, cs->mainpool, (size_t)len + 1, QK_ZEROFILL, CMPMU_NAME));
                if (s->info && lab) {
                    std::memcpy(lab, buf, (size_t)len);
                    s->info->label = lab;
                    s->info->labellen = (int16_t)len;
                }
            }
            break;
        }
        case 6: {
            CMPTEXTBUF *tb = cmptok_stmttext(cs);
            std::string eq = "EQ.";
            if (tb && tb->data) {
                // The name is the text before the last equals sign without its blanks: "x + y = z"
                // gives "EQ.x+y". With no equals sign, last stays -1, the copying loop does not
                // run and the name is just "EQ.".
                int64_t last = -1;
                for (int64_t i = 0; i < tb->length; ++i)
                    if (tb->data[i] == '=') last = i;
                for (int64_t i = 0; i < last && eq.size() < 225; ++i)
                    if (tb->data[i] != ' ') eq += tb->data[i];
            }
            // Goes straight to the symbol table with a numeric type, so the client's lookup hook
            // is not asked for this name.
            s = cmpsymd(eq.data(), (int64_t)eq.size(), 'v', 'n', ctx);
            if (s) s->flag1 |= SYM_F1_GENNED;
            break;
        }
        case 13: s = cmpsymd("_when_", 6, 'v', 'n', ctx); break;
        default: return 0;
        }
        if (!s) {
            set_actstatus(ctx, CMP_ST_NOMEM);
            return CMP_ST_NOMEM;
        }
        int len = s->namelen < CMP_PNAME_MAX ? s->namelen : CMP_PNAME_MAX;
        // The generated name also becomes the pending name, replacing the one the grammar last
        // read.
        std::memcpy(as->pname, s->name, (size_t)len);
        as->pname[len] = 0;
        as->pnamelen = len;
        cmparga(s, cs);
        s->flag3 |= SYM_F3_IGNORE;
        // The variable just appended is meant to receive the expression, so the open statement
        // becomes an assignment.
        if (st) st->kind = kAssign;
        as->assignstmt = 1;
        if (which != 4 && which != 6) {
            if (st) st->flags4 |= CMPST_F4_GEN;
            // The mask keeps the index within the eight slots. The return variable and the EQ.
            // names are not recorded here.
            as->valfield[as->curvalfield & 7] = s;
        }
        return 0;
    }
    // Marks the present end of the list, or null when it is empty. cmpargd clears the mark when
    // the marked record is released.
    case 13: as->listpos = as->argtail; return 0;
    case 14:
    case 15: {
        CMPSYM *s = sub == 14 ? cs->sym_epsilon_m1 : cs->sym_epsilon;
        // Looked up on first use and then kept in the compile state, so later uses skip the
        // lookup.
        if (!s) s = cmpsym_system(sub == 14 ? "_EPSILON_M1_" : "_EPSILON_", sub == 14 ? 12 : 9, 'v', 'n', ctx);
        if (sub == 14) cs->sym_epsilon_m1 = s;
        else cs->sym_epsilon = s;
        if (s) cmparga(s, cs);
        return 0;
    }
    case 16: as->listpos2 = as->argtail; return 0;
    case 99:
        // An argument of 0 leaves a setting as it is. To lift a type restriction the grammar must
        // pass a code other than 0, 1 and 2, which maps to blank.
        if (n >= 2 && args[1] != 0) as->listtype = listtype_of(args[1]);
        if (n >= 3 && args[2] != 0) as->listreq = listtype_of(args[2]);
        if (n >= 4) as->listthird = (uint8_t)args[3];
        return 0;
    default:
        return 0;
    }
}

}  // extern "C"
