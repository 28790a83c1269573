// PDV definitions and C names for generated code: the definitions from
// which the PDV blocks are declared to the compile unit as structures, the
// unique C identifier of every symbol, the local structure pointers of each
// generated function, and the per-thread PDV tables.
//
// Everything here lives in the pool "CMPUserPDV" of the compile state's PDV
// area until cmppdvf; C names stay the same for one generation pass.  A C
// name consists of letters, digits and '_' only, so no symbol name can
// change the generated text.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/client/qkclient.h"
#include "base/cmphash.h"
#include "base/cmpmem.h"
#include "base/cmpmixhash.h"
#include "base/cmpname.h"
#include "base/cmpstr.h"
#include "base/cmpsym.h"
#include "codegen/cmpcstr.h"
#include "codegen/cmpentrytemps.h"
#include "codegen/cmppdv.h"
#include "cstruct/cmpstruct.h"

#pragma weak cmpfunc_subnext

namespace {

inline void setstatus(CMPSTATE *cs, int32_t v) {
    if (cs && cs->status) *cs->status = v;
}
inline int32_t status(CMPSTATE *cs) { return cs && cs->status ? *cs->status : 1; }

void report(GCMP *ctx, QKStatus code, const char *arg = nullptr) {
    if (ctx && ctx->errjnl) {
        if (arg) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, code, arg);
        else qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, code);
    }
}

void *ualloc(CMPPDVAREA *a, size_t size) {
    if (!a || !a->upool || size == 0) return nullptr;
    return a->upool->alloc(a->upool, size, QK_ZEROFILL);
}

void sanitize(char *p, size_t n) {
    for (size_t i = 0; i < n; i++) {
        if (cmpg::identchar(p[i])) continue;
        p[i] = p[i] == '@' ? 'D' : '_';
    }
}

// A structure variable of a type that a prototype package declared (its C
// text is the package's own).
bool packagetype(const CMPSYM *base) {
    auto *arr = base && base->kind == 'a' ? static_cast<const CMPARRAY *>(base->value) : nullptr;
    auto *type = arr ? static_cast<const CMPSTRTYPE *>(arr->structtype) : nullptr;
    return type && (type->flags & CMPSTRUCT_DECLARED_BY_PACKAGE);
}

// The compiler's numeric temporaries ("##dbl" and a number, cmptemp) get
// the C name the general rule of cmp_qkgsymname gives them when nothing has
// taken it, "_V___dbl" and the number, made without hashing it: a long
// statement names 100,000 of them.  Every C name of that shape, made either
// way, is a bit by its number (CMPPDVAREA.tempbits), which answers whether
// it is made; those the short way are in no hash bucket.  Whether a symbol
// could be found by such a name is one walk of the symbol table for all of
// them while a naming batch lasts (cmp_qkgtempbatch), a lookup each
// outside one.
constexpr char kTempCName[] = "_V___dbl";
constexpr size_t kTempCNameLen = sizeof kTempCName - 1;
constexpr size_t kTempSymLen = sizeof CMP_NTEMP_PREFIX - 1;
// Numbers past this keep to the table: their bits would take more than 2 MB.
constexpr int64_t kTempMost = int64_t{1} << 24;

// The number written in decimal at p[0, n) without a leading zero and below
// kTempMost, or -1.
// Inline: every temporary named is read back through it.
inline int64_t tempdigits(const char *p, size_t n) {
    if (n == 0 || n > 8 || p[0] == '0') return -1;
    int64_t v = 0;
    for (size_t i = 0; i < n; i++) {
        const unsigned d = static_cast<unsigned char>(p[i]) - unsigned{'0'};
        if (d > 9) return -1;
        v = v * 10 + d;
    }
    return v < kTempMost ? v : -1;
}

// N of a C name "_V___dblN", or -1 for a name of any other shape.
int64_t tempnumber(const char *text, size_t len) {
    if (len <= kTempCNameLen || std::memcmp(text, kTempCName, kTempCNameLen) != 0) return -1;
    return tempdigits(text + kTempCNameLen, len - kTempCNameLen);
}

// Whether the bits answer for number n.
bool tempcovered(const CMPPDVAREA *a, int64_t n) { return n < a->ntempbits * 64; }
bool tempbit(const CMPPDVAREA *a, int64_t n) {
    return tempcovered(a, n) && ((a->tempbits[n >> 6] >> (n & 63)) & 1);
}

// Grows the bits (at least doubled) to hold number n; false when they
// could not (and then never will: tempstuck).
bool growtempbits(CMPPDVAREA *a, int64_t n) {
    if (a->tempstuck || !a->upool) return false;
    const int64_t words = std::max((n >> 6) + 1, 2 * a->ntempbits);
    auto *bits = static_cast<uint64_t *>(a->upool->alloc(a->upool, static_cast<size_t>(words) * 8, QK_ZEROFILL));
    if (!bits) {
        a->tempstuck = 1;
        return false;
    }
    if (a->tempbits) {
        std::memcpy(bits, a->tempbits, static_cast<size_t>(a->ntempbits) * 8);
        a->upool->free(a->upool, a->tempbits);
    }
    a->tempbits = bits;
    a->ntempbits = words;
    return true;
}

// Sets bit n; false when the bits could not grow to hold it.
inline bool settempbit(CMPPDVAREA *a, int64_t n) {
    if (!tempcovered(a, n) && !growtempbits(a, n)) return false;
    a->tempbits[n >> 6] |= uint64_t{1} << (n & 63);
    return true;
}

// Whether a symbol of cs may be found by a name of the shape "_V___dblN":
// its name "_V___DBL" in either case and digits, a byte outside ASCII taken
// as possibly either.
bool anytempshaped(const CMPSTATE *cs) {
    if (!cs || !cs->symhash) return false;
    for (int32_t b = 0; b < cs->nbuckets; b++)
        for (const CMPSYM *s = cs->symhash[b]; s; s = s->hnext) {
            if (s->namelen <= kTempCNameLen || !s->name) continue;
            bool maybe = true;
            for (size_t i = 0; maybe && i < s->namelen; i++) {
                const unsigned char c = static_cast<unsigned char>(s->name[i]);
                if (c >= 0x80) continue;
                maybe = i < kTempCNameLen ? (c >= 'a' && c <= 'z' ? c - 32 : c) == static_cast<unsigned char>("_V___DBL"[i])
                                          : c >= '0' && c <= '9';
            }
            if (maybe) return true;
        }
    return false;
}

// Whether no symbol can be found by a name of that shape: known within a
// naming batch whose encoding upper-cases ASCII as ASCII.
bool notempsyms(GCMP *ctx, CMPPDVAREA *a) {
    if (!a->tempbatch) return false;
    if (a->tempfree == 0) {
        const auto *h = static_cast<const QKStrHandle *>(ctx->strh);
        const bool ascii = !h || !h->upcase || qkcmp_ceiascii(h->cei);
        CMPSTATE *outer = ctx->outer && ctx->outer != ctx->cs ? ctx->outer : nullptr;
        a->tempfree = ascii && !anytempshaped(ctx->cs) && !anytempshaped(outer) ? 1 : 2;
    }
    return a->tempfree == 1;
}

// The bucket of a C name: the mixing hash, since the C names of numbered
// variables ("_V_x1" to "_V_x2000000") differ only in their digits, which
// qkcmp_zhash folds onto each other (a RETAIN list of 2,000,000 names
// walked dozens of names per lookup, 25 s where an ARRAY list took 3 s).
// Nothing but lookups reads the table's order.
inline uint32_t cnamebucket(const char *text, size_t len, uint32_t size) {
    return cmp_mixhash(text, static_cast<int64_t>(len), size);
}

// Whether a C name of this text is made; *bucket (when given) gets its
// bucket, which enter then need not hash for again.
bool hashed(CMPPDVAREA *a, const char *text, size_t len, uint32_t *bucket = nullptr) {
    uint32_t h = cnamebucket(text, len, a->ncnamebuckets);
    if (bucket) *bucket = h;
    if (const int64_t n = tempnumber(text, len); n >= 0 && tempcovered(a, n)) return tempbit(a, n);
    for (CMPCNAME *r = a->cnames[h]; r; r = r->next)
        if (static_cast<size_t>(r->length) == len && std::memcmp(cmpcname_text(r), text, len) == 0) return true;
    return false;
}

bool taken(GCMP *ctx, CMPPDVAREA *a, const char *text, size_t len, uint32_t *bucket = nullptr) {
    return hashed(a, text, len, bucket) || cmpsyms(text, static_cast<int64_t>(len), ctx) != nullptr;
}

// A program of many statements names many temporaries: the table grows to
// keep its chains short (a failed allocation keeps the table as it is).
void grow(CMPPDVAREA *a) {
    const uint32_t size = qkcmp_zhashsz(a->ncnames * 2);
    if (size <= a->ncnamebuckets) return;
    auto **heads = static_cast<CMPCNAME **>(ualloc(a, size * sizeof(void *)));
    if (!heads) return;
    for (uint32_t i = 0; i < a->ncnamebuckets; i++) {
        for (CMPCNAME *r = a->cnames[i], *next; r; r = next) {
            next = r->next;
            const uint32_t h = cnamebucket(cmpcname_text(r), static_cast<size_t>(r->length), size);
            r->next = heads[h];
            heads[h] = r;
        }
    }
    a->upool->free(a->upool, a->cnames);
    a->cnames = heads;
    a->ncnamebuckets = size;
}

// Bytes of each block that C-name records are carved from; a record that
// would take more than a quarter of one gets a block of its own.
constexpr int64_t kCNameBlockFirst = 4 * 1024, kCNameBlockMost = 64 * 1024;

// Room for a C-name record of size bytes (a multiple of 8), carved from the
// area's current block or a new one.  Blocks grow with the names made so far,
// so a short program does not pay for a long statement's blocks; they are
// not zero-filled, since enter writes every field of a record.
CMPCNAME *cnameroom(CMPPDVAREA *a, size_t size) {
    if (static_cast<int64_t>(size) > kCNameBlockFirst / 4) return static_cast<CMPCNAME *>(ualloc(a, size));
    if (static_cast<int64_t>(size) > a->cnameleft) {
        if (!a->upool) return nullptr;
        const int64_t bytes = std::clamp(a->usenames, kCNameBlockFirst, kCNameBlockMost);
        auto *block = static_cast<char *>(a->upool->alloc(a->upool, static_cast<size_t>(bytes), 0));
        if (!block) return nullptr;
        a->cnamenext = block;
        a->cnameleft = bytes;
    }
    auto *r = reinterpret_cast<CMPCNAME *>(a->cnamenext);
    a->cnamenext += size;
    a->cnameleft -= static_cast<int64_t>(size);
    return r;
}

// bucket: the name's bucket when the caller has it (UINT32_MAX: hashed
// here).
CMPCNAME *enter(GCMP *ctx, CMPPDVAREA *a, CMPSYM *sym, const char *name, size_t len, const char *access,
                size_t alen, int64_t structlen, uint32_t bucket = UINT32_MAX) {
    const size_t bufsize = len + 1 + (access ? alen + 1 : 0);
    if (len > INT32_MAX || bufsize > INT32_MAX) {
        report(ctx, QKCMP_UPDV_NOMEMGEN);
        return nullptr;
    }
    // The record and its text in one place, records back to back: a long
    // statement names 100,000 temporaries.
    const size_t size = (sizeof(CMPCNAME) + bufsize + 7) & ~size_t{7};
    CMPCNAME *r = cnameroom(a, size);
    if (!r) {
        report(ctx, QKCMP_UPDV_NOMEMGEN);
        return nullptr;
    }
    char *buf = cmpcname_text(r);
    a->usenames += static_cast<int64_t>(size);
    std::memcpy(buf, name, len);
    buf[len] = 0;
    if (access) {
        std::memcpy(buf + len + 1, access, alen);
        buf[len + 1 + alen] = 0;
    }
    r->length = static_cast<int32_t>(len);
    r->structlen = access ? static_cast<int32_t>(structlen) : 0;
    const uint32_t h = bucket != UINT32_MAX ? bucket : cnamebucket(buf, len, a->ncnamebuckets);
    r->next = a->cnames[h];
    a->cnames[h] = r;
    sym->pdvwords[0] = r;
    // Past the bits (they could not grow) the table answers for it.
    if (const int64_t n = tempnumber(name, len); n >= 0) settempbit(a, n);
    if (++a->ncnames > 2 * static_cast<int64_t>(a->ncnamebuckets)) grow(a);
    return r;
}

// The C name "_V___dblN" of temporary "##dblN" when nothing has taken it,
// as the general rule names it (the bare prefix, free, with no counter);
// null when the general rule has to decide.  The name is written straight
// into its record, which goes back when the name turns out taken.
CMPCNAME *tempname(GCMP *ctx, CMPPDVAREA *a, CMPSYM *sym) {
    if (sym->kind != 't' || (sym->flag3 & SYM_F3_STRUCT) || (sym->flag5 & SYM_F5_NAMELIT) || !sym->name ||
        sym->namelen <= kTempSymLen || sym->namelen > kTempSymLen + 8 ||
        std::memcmp(sym->name, CMP_NTEMP_PREFIX, kTempSymLen) != 0)
        return nullptr;
    const size_t digits = sym->namelen - kTempSymLen, len = kTempCNameLen + digits;
    const size_t size = (sizeof(CMPCNAME) + len + 1 + 7) & ~size_t{7};
    CMPCNAME *r = cnameroom(a, size);
    if (!r) return nullptr;
    char *buf = cmpcname_text(r);
    std::memcpy(buf, kTempCName, kTempCNameLen);
    std::memcpy(buf + kTempCNameLen, sym->name + kTempSymLen, digits);
    buf[len] = 0;
    const int64_t n = tempdigits(buf + kTempCNameLen, digits);
    // Past bits that could not grow, the table holds what was made.
    if (n < 0 || tempbit(a, n) || (a->tempstuck && !tempcovered(a, n)) ||
        (!notempsyms(ctx, a) && cmpsyms(buf, static_cast<int64_t>(len), ctx)) || !settempbit(a, n)) {
        a->cnamenext -= size;
        a->cnameleft += static_cast<int64_t>(size);
        return nullptr;
    }
    a->usenames += static_cast<int64_t>(size);
    r->next = nullptr;
    r->length = static_cast<int32_t>(len);
    r->structlen = 0;
    sym->pdvwords[0] = r;
    return r;
}

CMPSTRUCTMEM *memberof(CMPSYM *s) {
    return s && s->info ? static_cast<CMPSTRUCTMEM *>(s->info->structlink) : nullptr;
}

bool ismissing(const CMPSYM *s) {
    auto *v = static_cast<const double *>(s->value);
    return !v || *v != *v;
}

// Pointer and array marks of a structure's own descriptor.
uint8_t selfflags(const CMPSYM *base) {
    const CMPSTRUCTMEM *m = memberof(const_cast<CMPSYM *>(base));
    return m && m->ctype ? m->ctype->mod[0] : 0;
}

// The C field of a member in its structure: a type the compiler declares
// names its fields "_M_<member>" (codegen/cmpgstrtypes.cpp), so that no
// member name is a C keyword or a name the unit defines; a package's type
// keeps the names of its own C text.
std::string field(const CMPSYM *base, const std::string &member) {
    return packagetype(base) ? member : "_M_" + member;
}

const char *membername(GCMP *ctx, CMPSYM *sym) {
    CMPPDVAREA *a = cmppdv_area_peek(ctx->cs);
    CMPSTRUCTMEM *m = memberof(sym);
    CMPSYM *base = m ? m->base : nullptr;
    const char *bname = base ? cmp_qkgsymname(ctx, base) : nullptr;
    if (!bname && base) bname = base->name;
    if (!bname) bname = "";
    // A structure held in a user PDV's block is a member of the block's
    // structure itself (reached with "->" when the member is a pointer to
    // it or an array of them, as C reaches the first element); other
    // structure variables are pointers.
    const bool user = base && base->pdv >= PDV_USER;
    const bool ptrstruct = base && (base->flag5 & SYM_F5_INDIRECT) && !user;
    const char *sel = user && !(base->flag5 & SYM_F5_INDIRECT) && !(selfflags(base) & 0x28) ? "." : "->";
    const size_t nlen = sym->namelen;
    std::string gen = "_S_";
    gen.append(sym->name, nlen);
    const size_t limit = nlen < 29 ? nlen + 3 : 27;
    if (gen.size() > limit) gen.resize(limit);
    sanitize(gen.data(), gen.size());
    if (nlen >= 29) {
        std::string stem = gen.substr(0, 25);
        for (int c = 1; c < 100 && taken(ctx, a, gen.data(), gen.size()); c++) gen = stem + std::to_string(c);
    }
    std::string access;
    if (ptrstruct) {
        access = std::string(bname) + "->" + gen;
    } else if (const char *dot = static_cast<const char *>(std::memchr(sym->name, '.', nlen))) {
        std::string part(dot + 1, static_cast<size_t>(sym->name + nlen - (dot + 1)));
        // A member of a structure embedded in a package's structure is
        // reached through its level ("lo.x"), as the package's C text
        // declares it.
        if (packagetype(base))
            for (size_t at = 0; at < part.size();) {
                size_t d = part.find('.', at);
                if (d == std::string::npos) d = part.size();
                sanitize(part.data() + at, d - at);
                at = d + 1;
            }
        else
            sanitize(part.data(), part.size());
        access = std::string(bname) + sel + field(base, part);
    } else {
        std::string part(sym->name, nlen);
        sanitize(part.data(), part.size());
        access = std::string(bname) + sel + field(base, part);
    }
    CMPCNAME *r = enter(ctx, a, sym, gen.data(), gen.size(), access.data(), access.size(),
                        static_cast<int64_t>(std::strlen(bname)) + 1);
    return r ? cmpcname_text(r) : nullptr;
}

}  // namespace

extern "C" {

int cmp_pdvinit(GCMP *ctx) {
    CMPSTATE *cs = ctx ? ctx->cs : nullptr;
    CMPPDVAREA *a = cmppdv_area(cs);
    if (!a) {
        setstatus(cs, CMP_ST_NOMEM);
        report(ctx, QKCMP_UPDV_NOMEMGEN);
        return 1;
    }
    if (a->upool && a->cnames) return 0;
    QKHandle *h = Exported_QKHandle;
    QKPoolParams params{};
    if (!a->upool && h && h->createPool) a->upool = h->createPool(h, &params, nullptr, U"CMPUserPDV");
    if (a->upool && !a->cnames)
        a->cnames = static_cast<CMPCNAME **>(a->upool->alloc(a->upool, CMP_CNAME_BUCKETS * sizeof(void *), QK_ZEROFILL));
    if (!a->upool || !a->cnames) {
        if (a->upool) a->upool->destroy(a->upool);
        a->upool = nullptr;
        a->cnames = nullptr;
        a->cnamenext = nullptr;
        a->cnameleft = 0;
        a->tempbits = nullptr;
        a->ntempbits = 0;
        setstatus(cs, CMP_ST_NOMEM);
        report(ctx, QKCMP_UPDV_NOMEMGEN);
        return 1;
    }
    a->usedefs += CMP_CNAME_BUCKETS * 8;
    a->ncnamebuckets = CMP_CNAME_BUCKETS;
    a->ncnames = 0;
    return 0;
}

void *cmp_pdvdef(GCMP *ctx, char *base, int64_t size, int64_t capacity, const char *name, int pdvno) {
    if (!ctx || !ctx->cs) return nullptr;
    CMPPDVAREA *a = cmppdv_area(ctx->cs);
    if (!a || ((!a->upool || !a->cnames) && cmp_pdvinit(ctx) != 0)) return nullptr;
    // The generator's member counts are the capacity the structure needs.
    auto *pgm = static_cast<CMPQKGPGM *>(ctx->program);
    if (pgm && pdvno >= 0 && pdvno < CMPQKG_NPDVS && pgm->pdvcount[pdvno] > capacity) capacity = pgm->pdvcount[pdvno];
    if (capacity < 0 || capacity > INT32_MAX - 1) capacity = 0;
    auto *d = static_cast<CMPPDVDEF *>(ualloc(a, sizeof(CMPPDVDEF)));
    char nbuf[32];
    if (!name) {
        std::snprintf(nbuf, sizeof nbuf, "PDV%li", static_cast<long>(pdvno));
        name = nbuf;
    }
    size_t nlen = std::strlen(name);
    char *ncopy = static_cast<char *>(ualloc(a, nlen + 1));
    if (!d || !ncopy) {
        report(ctx, QKCMP_UPDV_NOMEM);
        return nullptr;
    }
    std::memcpy(ncopy, name, nlen);
    d->name = ncopy;
    d->size = size > 0 ? static_cast<uint64_t>(size) : 0;
    d->capacity = static_cast<int32_t>(capacity);
    d->number = pdvno;
    d->base = base;
    d->system = pdvno < PDV_USER;
    if (capacity > 0) {
        d->members = static_cast<CMPPDVMEM *>(ualloc(a, static_cast<size_t>(capacity + 1) * sizeof(CMPPDVMEM)));
        d->symbols = static_cast<CMPSYM **>(ualloc(a, static_cast<size_t>(capacity) * sizeof(CMPSYM *)));
        if (!d->members || !d->symbols) {
            report(ctx, QKCMP_UPDV_NOMEMGEN);
            return nullptr;
        }
    }
    a->usedefs += static_cast<int64_t>(sizeof(CMPPDVDEF)) + (capacity + 1) * 32 + capacity * 8;
    if (d->system) {
        d->next = a->syslist;
        a->syslist = d;
    } else {
        // Only user definitions are counted: the system ones never take a
        // user PDV number.
        d->next = a->userlist;
        a->userlist = d;
        a->nuser++;
    }
    return d;
}

int cmp_pdvmember(GCMP *ctx, CMPPDVDEF *def, const char *decl, int64_t size, int64_t offset, CMPSYM *sym,
                  int complete) {
    if (!ctx || !def || !sym) return 1;
    if (def->count >= def->capacity || !def->members) {
        report(ctx, QKCMP_UPDV_2MANYMEMS, def->name);
        return 1;
    }
    const char *cname = cmp_qkgsymname(ctx, sym);
    if (!cname) return 1;
    CMPPDVMEM &m = def->members[def->count];
    m.name = cname;
    m.size = size > 0 ? static_cast<uint64_t>(size) : 0;
    m.offset = offset > 0 ? static_cast<uint64_t>(offset) : 0;
    m.decl = decl;
    def->symbols[def->count] = sym;
    def->count++;
    sym->offset = offset;
    sym->pdv = static_cast<int16_t>(def->number);
    if (complete && def->count == def->capacity) return cmp_pdvdone(ctx, def);
    return 0;
}

namespace {

// Whether a member's symbol is a user's variable that no statement names
// (a RETAIN list's x1-x2000000 that the program never reads or sets; not
// one the compiler made, whose uses it does not mark): the generated code
// never names it, so its structure declares its bytes
// without a name (the block's layout and values are the same).  libtcc
// keeps every identifier in a table of fixed size, and two million member
// names cost it most of the compile, where an ARRAY's elements, read by
// offset, cost none.
bool unnamed(const CMPSYM *s) {
    return s && s->kind == 'v' && !(s->flag1 & (SYM_F1_DEF | SYM_F1_REF | SYM_F1_GENNED)) &&
           !(s->flag2 & (SYM_F2_REFX | SYM_F2_SPECIAL)) && !(s->flag3 & SYM_F3_STRUCT) && !(s->flag6 & SYM_F6_SYSTEM);
}

}  // namespace

int cmp_pdvdeffinal(GCMP *ctx) {
    if (!ctx || !ctx->cs || status(ctx->cs) != 0) return 1;
    CMPPDVAREA *a = cmppdv_area_peek(ctx->cs);
    auto *pgm = static_cast<CMPQKGPGM *>(ctx->program);
    if (!a || !pgm) return 1;
    const int64_t ntab = a->nuser + 13;
    for (CMPPDVDEF *lists[2] = {a->syslist, a->userlist}; CMPPDVDEF *first : lists) {
        for (CMPPDVDEF *d = first; d; d = d->next) {
            if (d->count > 0) {
                QKCGInterface *cg = pgm->imc.cg;
                auto *mem = static_cast<QKCGMember *>(
                    pgm->pool ? pgm->pool->alloc(pgm->pool, static_cast<size_t>(d->count) * sizeof(QKCGMember), 0) : nullptr);
                if (!mem) {
                    report(ctx, QKCMP_UPDV_NOMEMGEN);
                    return 1;
                }
                // An indirect block holds each member's address, not its
                // value: the member is a pointer to its type
                // ("double (*x)", "double (*m)[2][3]").
                std::vector<std::string> pointers;
                if (d->indirect) pointers.reserve(static_cast<size_t>(d->count));
                uint32_t named = 0;
                for (int32_t i = 0; i < d->count; i++) {
                    if (unnamed(d->symbols ? d->symbols[i] : nullptr)) continue;
                    const char *decl = d->members[i].decl;
                    uint32_t size = static_cast<uint32_t>(d->members[i].size);
                    if (d->indirect && decl) {
                        std::string &p = pointers.emplace_back(decl);
                        const size_t at = p.find("%s");
                        if (at != std::string::npos) p.replace(at, 2, "(*%s)");
                        decl = p.c_str();
                        size = 8;
                    }
                    mem[named++] = QKCGMember{d->members[i].name, decl, static_cast<uint32_t>(d->members[i].offset), size};
                }
                QKCGStruct desc{d->name, static_cast<uint32_t>(d->size), mem, named};
                QKStatus st = cg && pgm->imc.unit ? cg->declareStruct(pgm->imc.unit, &desc) : QK_E_NOTSUPPORTED;
                pgm->pool->free(pgm->pool, mem);
                if (st != QK_OK) {
                    report(ctx, QKCMP_GEN_DEFSTRUCT);
                    return 1;
                }
            }
            for (long t = 0; pgm->rtctx.threads && t < pgm->rtctx.nthreads; t++) {
                CMPTHREAD *th = &pgm->rtctx.threads[t];
                if (!th->pdvs) {
                    th->pdvs = static_cast<char **>(pgm->pool->alloc(pgm->pool, static_cast<size_t>(ntab) * 8, QK_ZEROFILL));
                    if (!th->pdvs) {
                        report(ctx, QKCMP_UPDV_NOMEMGEN);
                        return 1;
                    }
                }
                if (d->base && d->number >= 0 && d->number < ntab) th->pdvs[d->number] = d->base + t * d->size;
            }
        }
    }
    return 0;
}

void cmp_pdvdeclare(GCMP *ctx, const uint8_t *bitmap) {
    CMPPDVAREA *a = ctx ? cmppdv_area_peek(ctx->cs) : nullptr;
    auto *pgm = ctx ? static_cast<CMPQKGPGM *>(ctx->program) : nullptr;
    if (!a || !pgm) return;
    for (CMPPDVDEF *lists[2] = {a->syslist, a->userlist}; CMPPDVDEF *first : lists) {
        for (CMPPDVDEF *d = first; d; d = d->next) {
            if (d->count <= 0) continue;
            const int n = d->number;
            if (bitmap && n <= 31 && !(bitmap[n / 8] & (0x80 >> (n % 8)))) continue;
            cmpqkg_addfmt(pgm, 1, "   struct %s * pdv%i = (struct %s *) thread->pdvs[%i];", d->name, n, d->name, n);
        }
    }
}

const char *cmp_qkgsymaccess(CMPSYM *sym) {
    auto *r = sym ? static_cast<CMPCNAME *>(sym->pdvwords[0]) : nullptr;
    return r && r->structlen > 0 ? cmpcname_text(r) + r->length + 1 : nullptr;
}

int cmp_litnameok(CMPSYM *sym) {
    if (!sym || sym->type != 'n' || sym->kind != 'l' || !sym->name || sym->namelen == 0) return 0;
    if (ismissing(sym)) return 0;
    if (sym->name[0] == '\'' || sym->name[0] == '"') return 0;
    for (uint16_t i = 0; i < sym->namelen; i++)
        if (!std::strchr("0123456789.eE-+", sym->name[i]) || sym->name[i] == 0) return 0;
    return 1;
}

namespace {

// cmp_qkgsymname for a symbol not named yet: apart, so that the name of
// one named before (every reference after its first) costs none of its
// registers and buffer.
__attribute__((noinline)) const char *newname(GCMP *ctx, CMPSYM *sym) {
    CMPPDVAREA *a = cmppdv_area(ctx->cs);
    if (!a || ((!a->upool || !a->cnames) && cmp_pdvinit(ctx) != 0)) return nullptr;
    if (CMPCNAME *r = tempname(ctx, a, sym)) return cmpcname_text(r);
    CMPSTRUCTMEM *m = memberof(sym);
    if ((sym->flag3 & SYM_F3_STRUCT) && m && m->base && m->base != sym) return membername(ctx, sym);
    const size_t L = (sym->flag3 & SYM_F3_STRUCT) ? 26 : 31;
    const size_t nlen = sym->name ? sym->namelen : 0;
    // The name is made in place: a long statement names 100,000
    // temporaries here.  The prefix is at most "_V_" and 19 bytes of the
    // symbol's name, then a counter's digits.
    char name[48];
    size_t plen;
    int32_t localctr = 0;
    int32_t *ctr = &localctr;
    auto fixed = [&](const char *text, int32_t *counter) {
        plen = std::strlen(text);
        std::memcpy(name, text, plen);
        ctr = counter;
    };
    if (sym->kind == 'l' && sym->type == 'c') {
        fixed("_LIT_", &a->litcounter);
    } else if (sym->kind == 'l' && sym->type == 'n' && ismissing(sym)) {
        fixed("_MISS_", &a->misscounter);
    } else if (sym->flag5 & SYM_F5_NAMELIT) {
        fixed("_NLIT_", &a->litcounter);
    } else if (sym->kind == 'd' && nlen > L) {
        fixed("_DER_", &a->dercounter);
    } else {
        const size_t take = nlen < L - 12 ? nlen : L - 12;
        std::memcpy(name, "_V_", 3);
        if (take) std::memcpy(name + 3, sym->name, take);
        plen = 3 + take;
    }
    sanitize(name, plen);
    // The bare prefix first, then the counter's value, counting up while
    // taken; a shared counter then moves past the value used.
    size_t len = plen;
    uint32_t bucket = 0;
    while (taken(ctx, a, name, len, &bucket)) {
        len = plen + static_cast<size_t>(std::snprintf(name + plen, sizeof name - plen, "%i", *ctr));
        if (taken(ctx, a, name, len, &bucket)) {
            if (*ctr == INT32_MAX) return nullptr;  // the counter cannot run away
            ++*ctr;
        }
    }
    if (ctr != &localctr && *ctr < INT32_MAX) ++*ctr;
    CMPCNAME *r = enter(ctx, a, sym, name, len, nullptr, 0, 0, bucket);
    return r ? cmpcname_text(r) : nullptr;
}

}  // namespace

const char *cmp_qkgsymname(GCMP *ctx, CMPSYM *sym) {
    if (!ctx || !ctx->cs || !sym) return nullptr;
    if (auto *r = static_cast<CMPCNAME *>(sym->pdvwords[0])) return cmpcname_text(r);
    return newname(ctx, sym);
}

void cmp_qkgtempbatch(GCMP *ctx, int open) {
    CMPPDVAREA *a = ctx ? cmppdv_area_peek(ctx->cs) : nullptr;
    if (!a) return;
    a->tempbatch = open != 0;
    a->tempfree = 0;
}

void cmppdvf(GCMP *ctx) {
    if (!ctx || !ctx->cs) return;
    auto freearea = [](CMPSTATE *cs) {
        CMPPDVAREA *a = cmppdv_area_peek(cs);
        if (!a) return;
        if (a->upool) a->upool->destroy(a->upool);
        cs->memuse[CMPMU_PDV] -= a->usedefs;
        cs->memuse[CMPMU_NAME] -= a->usenames;
        a->upool = nullptr;
        a->cnames = nullptr;
        a->cnamenext = nullptr;
        a->cnameleft = 0;
        a->tempbits = nullptr;
        a->ntempbits = 0;
        a->tempstuck = a->tempbatch = a->tempfree = 0;
        a->syslist = a->userlist = nullptr;
        a->nuser = 0;
        a->usedefs = a->usenames = 0;
        auto clear = [](CMPSYM *head) {
            for (CMPSYM *s = head; s; s = s->chain) s->pdvwords[0] = nullptr;
        };
        clear(cs->var_head);
        clear(cs->oth_head);
        clear(cs->lit_head);
        clear(cs->arr_head);
        clear(cs->obj_head);
        for (int n = 0; n < CMP_NSTLISTS; n++)
            if (CMPLIST *l = cmppdv_seglist(cs, n))
                for (int64_t i = 0; i < l->count; i++)
                    if (auto *s = static_cast<CMPSYM *>(l->items[i])) s->pdvwords[0] = nullptr;
    };
    freearea(ctx->cs);
    if (cmpfunc_subnext) {
        CMPSUBREF r{};
        for (void *p = cmpfunc_subnext(ctx, nullptr, &r); p; p = cmpfunc_subnext(ctx, p, &r))
            if (r.cs && r.cs != ctx->cs) freearea(r.cs);
    }
}

}  // extern "C"
