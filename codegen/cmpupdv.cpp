// User PDVs: blocks of a client's own data that a compiled program reads
// and writes as variables.  A client defines the block (cmppdvd), adds its
// members (cmppdve and the QKCMP words qkcmp_updv*), and before a run hands
// its blocks' addresses to the thread (cmp_updvaddrs).  A user PDV is a PDV
// definition numbered 12 and up; generated code reaches it through the
// thread's PDV table like the program's own blocks.
//
// The client's block is the client's: every address made from it is checked
// to lie inside the declared block size before it is used.
#include <cstring>
#include <string>

#include "base/client/qkclient.h"
#include "base/cmpgraph.h"
#include "base/cmpmem.h"
#include "base/cmpsym.h"
#include "base/qkutf8.h"
#include "codegen/cmpgen.h"
#include "codegen/cmppdv.h"
#include "cstruct/cmpstruct.h"
#include "deriv/cmpder.h"
#include "front/qkcmpobj.h"

namespace {

// cmppdve copies at most 256 bytes of a name, so the last byte of each zero-filled buffer stays
// zero and ends the name.
constexpr int64_t kNameBuf = 257;

// Without a context or an error journal the message is dropped, so callers also signal the failure
// through their return value.
void report(GCMP *ctx, QKStatus code, const char *arg = nullptr) {
    if (ctx && ctx->errjnl) {
        if (arg) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, code, arg);
        else qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, code);
    }
}

// A missing area, a missing pool and a size of zero all give null, so callers need one test for
// the three. The memory is the pool's and is not freed piece by piece here.
void *ualloc(CMPPDVAREA *a, size_t size) {
    if (!a || !a->upool || size == 0) return nullptr;
    return a->upool->alloc(a->upool, size, QK_ZEROFILL);
}

// Rounds a length up to a multiple of 8: 11 becomes 16, and 16 stays 16. String data and the
// record behind it are placed with this, so both sides must use the same rounding.
inline int64_t round8(int64_t n) { return (n + 7) & ~int64_t{7}; }

CMPQKGPGM *program(GCMP *ctx) { return ctx ? static_cast<CMPQKGPGM *>(ctx->program) : nullptr; }

// C declaration ("%s" where the name goes) and size of a member
// description, written by the one helper that writes C declarations;
// false when the description is not one a user PDV can hold.
// A structure member (code 8) is described by a whole member descriptor,
// whose type name names a structure type of the context; its size is the
// type's (8 for a pointer), times its dimensions.
bool ctypetext(GCMP *ctx, const CMPCTYPE *t, std::string &decl, int64_t &size) {
    // Codes 2 to 8 pass, the same set that cmp_symd can make a symbol for.
    if (t->code < 2 || (t->code > 7 && t->code != 8)) return false;  // floats and other types
    CMPSTRMEMD d{};
    // Only a structure member may be read as the longer descriptor. For other codes the caller's
    // object ends after the CMPCTYPE, so just that much is copied and the rest of d stays zero.
    if (t->code == 8) d = *reinterpret_cast<const CMPSTRMEMD *>(t);
    else std::memcpy(&d, t, sizeof *t);
    // A character pointer is a pointer to char.
    if (d.code == 7 && !(d.flags[0] & 0x30)) d.flags[0] |= 0x20;
    // With the pointer bit left on, an inline array without a first dimension would be sized as an
    // 8-byte pointer below.
    if (d.code == 8 && (d.flags[0] & 0x08)) d.flags[0] &= static_cast<uint8_t>(~0x20);  // an inline array
    char buf[600];
    // The "%s" is passed as the name and so stays in the text as the place for the real one. For a
    // structure the size returned here is replaced below.
    size = efnctype(ctx, buf, sizeof buf, &d, "%s", 2, 0);
    decl = buf;
    if (d.code == 8) {
        const CMPSTRTYPE *st = d.sname ? cmpstrs(d.sname->text, d.sname->len, ctx) : nullptr;
        if (!st) return false;
        if ((d.flags[0] & 0x30) && d.dim1 == 0) {
            size = 8;
        } else {
            // A dimension of zero does not multiply: a type of 24 bytes with dimensions 3 and 2
            // takes 144 bytes, with dimensions 3 and 0 it takes 72.
            size = st->size;
            if (d.dim1 > 0) size *= d.dim1;
            if (d.dim2 > 0) size *= d.dim2;
        }
    }
    return size > 0;
}

// The structure type a structure member names; a type the context does
// not know is reported with the member's name.
CMPSTRTYPE *structtype(GCMP *ctx, const CMPSTRMEMD *d, const char *name, int64_t namelen) {
    CMPSTRTYPE *st = d->sname ? cmpstrs(d->sname->text, d->sname->len, ctx) : nullptr;
    // A descriptor without a type name is reported with an empty one of length 0, so the message
    // always has its four arguments.
    if (!st && ctx->errjnl)
        qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, QKCMP_UPDV_NOSTRUCT, d->sname ? d->sname->len : int64_t{0},
                       d->sname && d->sname->text ? d->sname->text : "", namelen, name);
    return st;
}

// How a structure member holds its structure in the client's block.
enum class Holds { other, one, pointer, array };

// Sorts by the flag bits and the first dimension. No flags and no dimension is one structure; 0x20
// alone without a dimension is a pointer; 0x08, or 0x40 in the second byte, with a dimension of 5
// is an array, even if 0x20 is set too. Bit 0x10, an array flag without a dimension, or a
// dimension without an array flag gives other.
Holds holds(const CMPSTRMEMD *d) {
    const uint8_t f0 = d->flags[0];
    const bool arrayflag = (f0 & 0x08) || (d->flags[1] & 0x40);
    if (!(f0 & 0x38) && !(d->flags[1] & 0x40) && d->dim1 <= 0) return Holds::one;
    if ((f0 & 0x30) == 0x20 && !arrayflag && d->dim1 <= 0) return Holds::pointer;
    if (arrayflag && !(f0 & 0x10) && d->dim1 > 0 && d->dim2 >= 0) return Holds::array;
    return Holds::other;
}

// A structure member: an array symbol whose descriptor names the type.  A
// single structure held in the block, a pointer to one and an array of
// them also get their member symbols (name.member), which programs read
// and write like the members of any structure variable, in the client's
// block: the structure itself, the one the pointer designates, or the
// array's first element (STRUCTINDEX points a structure variable at any
// element, and ISNULL, SETNULL and STRUCTINDEX take the pointer).
CMPSYM *structmember(GCMP *ctx, const CMPSTRMEMD *d, const char *name, int64_t namelen) {
    CMPSTRTYPE *st = structtype(ctx, d, name, namelen);
    if (!st) return nullptr;
    if (const Holds h = holds(d); h != Holds::other) {
        CMPSYM *s = cmpstri(st->name.text, st->name.len, name, namelen, 0, 0, ctx);
        if (!s) return nullptr;
        s->sclass = 'a';
        if (h == Holds::one) return s;
        // The structure's own descriptor says what the slot holds.
        auto *self = s->info ? static_cast<CMPSTRLINK *>(s->info->structlink) : nullptr;
        if (!self || !self->ctype) return nullptr;
        // A pointer keeps only 0x20 and an array only its 0x08 bit. An array marked solely by 0x40
        // in the second byte gets 0 here and is still known by flags[1], copied next.
        self->ctype->flags[0] = static_cast<uint8_t>(h == Holds::pointer ? 0x20 : (d->flags[0] & 0x08));
        self->ctype->flags[1] = d->flags[1];
        self->ctype->dim1 = d->dim1;
        self->ctype->dim2 = d->dim2;
        // The block's slot holds an address, not the structure, so access has to go through one
        // more pointer.
        if (h == Holds::pointer) s->flag5 |= SYM_F5_INDIRECT;
        return s;
    }
    // What remains, such as an array of pointers, gets a plain array symbol that knows its
    // structure type but has no name.member symbols.
    CMPSYM *s = cmpsymd(name, namelen, 'a', ' ', ctx);
    if (!s) return nullptr;
    auto *a = cmparay(ctx->cs);
    if (!a) return nullptr;
    a->structtype = st;
    s->value = a;
    s->sclass = 'a';
    return s;
}

// Calls f with the symbol and block offset of each member stored so far, skipping empty symbol
// slots. The offset is the one in the definition's member table, not the symbol's.
template <class F> void eachmember(CMPPDVDEF *d, F f) {
    for (int32_t i = 0; i < d->count; i++)
        if (d->symbols && d->symbols[i]) f(d->symbols[i], static_cast<int64_t>(d->members[i].offset));
}

}  // namespace

extern "C" {

// Makes an empty definition with room for `capacity` members. A capacity of 0 gets no tables, and
// cmppdve then refuses each member. Null means failure.
CMPPDVDEF *cmppdvd(GCMP *ctx, char *base, int64_t size, int64_t capacity, const char *name, int allocate, int indirect) {
    if (!ctx || !ctx->cs || capacity < 0 || size < 0) return nullptr;
    CMPPDVAREA *a = cmppdv_area(ctx->cs);
    if (!a) {
        report(ctx, QKCMP_UPDV_NOMEM);
        return nullptr;
    }
    // Symbols keep the PDV number in an int16_t, so the highest number given out must stay within
    // 32767.
    if (a->nuser >= 32767 - PDV_USER) return nullptr;
    auto *d = static_cast<CMPPDVDEF *>(cmp_pdvdef(ctx, base, size, capacity, name, PDV_USER + a->nuser));
    if (!d) {
        report(ctx, QKCMP_UPDV_NOMEM);
        return nullptr;
    }
    d->indirect = indirect;
    d->allocate = allocate & 0xFF;
    if (capacity > 0) {
        d->names = static_cast<CMPUPDVNAME *>(ualloc(a, static_cast<size_t>(capacity) * sizeof(CMPUPDVNAME)));
        d->symbols = static_cast<CMPSYM **>(ualloc(a, static_cast<size_t>(capacity) * sizeof(CMPSYM *)));
        // One allocation serves all the names: member i's buffer starts at i * kNameBuf.
        d->namebufs = static_cast<char *>(ualloc(a, static_cast<size_t>(capacity * kNameBuf)));
        if (!d->names || !d->symbols || !d->namebufs) {
            report(ctx, QKCMP_UPDV_NOMEM);
            return nullptr;
        }
    }
    return d;
}

// Makes the symbol for a member from its C type: numeric for codes 2, 4, 5 and 6, character for 3
// and 7, a structure for 8. It does not place the symbol in a block; cmppdve sets the PDV number
// and offset afterwards.
CMPSYM *cmp_symd(GCMP *ctx, const CMPCTYPE *type, const char *name, int64_t namelen) {
    if (!ctx || !ctx->cs || !type || !name || namelen <= 0) return nullptr;
    CMPSTATE *cs = ctx->cs;
    CMPCTYPE t = *type;
    char kind = ((t.mod[0] & 0x0C) || (t.mod[1] & 0x40)) ? 'm' : 'v';
    char typ;
    if (t.code == 8) return structmember(ctx, reinterpret_cast<const CMPSTRMEMD *>(type), name, namelen);
    if (t.code == 2 || t.code == 4 || t.code == 5 || t.code == 6) typ = 'n';
    else if (t.code == 3 || t.code == 7) typ = 'c';
    else return nullptr;  // other codes: not a variable of a user PDV
    if (t.code == 7) t.mod[0] |= (t.mod[0] & 0x20) ? 0x10 : 0x20;
    // A character array is one string whose first dimension is its length, not a matrix.
    if (typ == 'c') kind = 'v';
    CMPSYM *s = cmpsymd(name, namelen, kind, typ, ctx);
    if (!s) return nullptr;
    const int64_t d1 = t.dim1 > 0 ? t.dim1 : 0;
    if (typ == 'c') {
        auto *x = static_cast<X_STRING *>(cmpalloc(cs, cs->mainpool, sizeof(X_STRING), QK_ZEROFILL, CMPMU_SYM));
        if (!x) return nullptr;
        if ((type->mod[0] & 0x0C) || (type->mod[1] & 0x40)) {
            // Only a character array gets a buffer of its own, one byte longer than the string: a
            // dimension of 20 allocates 21 bytes and sets both lengths to 20. For other character
            // types data stays null.
            x->data = static_cast<char *>(cmpalloc(cs, cs->mainpool, static_cast<size_t>(d1 + 1), QK_ZEROFILL, CMPMU_SYM));
            if (!x->data) return nullptr;
        }
        x->maxlen = x->curlen = d1;
        x->cei = ctx->cei;
        x->smh = ctx->strh;
        s->sclass = 'a';
        s->value = x;
        s->size = d1;
    } else if (kind == 'm' && !s->value) {
        CMPMAT *m = cmpmtrx(cs, ctx);
        // A failure can also show in the compile's status while a pointer is returned, so both are
        // tested.
        if (!m || (cs->status && *cs->status)) return nullptr;
        const int nt = ctx->nthreads > 0 ? ctx->nthreads : 1;
        // There is one matrix header per thread and all start out alike. Dimensions 3 and 4 give n
        // = 12 and mult[0] = 4, the elements in a row; without a second dimension the matrix has
        // one dimension and n is the first.
        for (int i = 0; i < nt; i++) {
            m[i].ndim = t.dim2 ? 2 : 1;
            m[i].dim[0] = static_cast<uint64_t>(d1);
            if (t.dim2) m[i].dim[1] = static_cast<uint64_t>(t.dim2);
            m[i].n = static_cast<uint64_t>(d1) * static_cast<uint64_t>(t.dim2 ? t.dim2 : 1);
            m[i].dimprod = m[i].n;
            if (t.dim2) m[i].mult[0] = static_cast<uint64_t>(t.dim2);
        }
        s->value = m;
    }
    return s;
}

// Adds one member: checks its type and place, makes its symbol, then fills entry i of the parallel
// tables. The count moves only after the entry is complete, so a refused member leaves no
// half-filled entry. Returns 0 on success and 1 on failure.
int cmppdve(GCMP *ctx, CMPPDVDEF *def, const char *name, int64_t namelen, const CMPCTYPE *type, int64_t offset) {
    if (!ctx || !ctx->cs || !def || !name || namelen <= 0 || !type || offset < 0) return 1;
    if (def->count >= def->capacity || !def->members) {
        report(ctx, QKCMP_UPDV_2MANYMEMS, def->name);
        return 1;
    }
    std::string decl;
    int64_t size = 0;
    // Looked up first for the sake of the message: ctypetext refuses an unknown structure type
    // too, but without reporting it.
    if (type->code == 8 && !structtype(ctx, reinterpret_cast<const CMPSTRMEMD *>(type), name, namelen)) return 1;
    if (!ctypetext(ctx, type, decl, size)) return 1;
    // An indirect block holds only the member's address.
    const int64_t place = def->indirect ? 8 : size;
    // A declared size of 0 means the size is not known and turns the check off. In a block of 100
    // bytes, an 8-byte member at offset 92 fits and one at 96 is refused.
    if (def->size > 0 && static_cast<uint64_t>(offset + place) > def->size) return 1;  // outside the block
    CMPPDVAREA *a = cmppdv_area_peek(ctx->cs);
    char *dcopy = static_cast<char *>(ualloc(a, decl.size() + 1));
    if (!dcopy) {
        report(ctx, QKCMP_UPDV_NOMEM);
        return 1;
    }
    // The member table keeps a pointer to the declaration, which must outlive the local string.
    std::memcpy(dcopy, decl.c_str(), decl.size() + 1);
    CMPSYM *sym = cmp_symd(ctx, type, name, namelen);
    if (!sym) return 1;
    sym->pdv = static_cast<int16_t>(def->number);
    sym->offset = offset;
    const int32_t i = def->count;
    char *nb = def->namebufs ? def->namebufs + i * kNameBuf : nullptr;
    const int64_t nl = namelen < kNameBuf - 1 ? namelen : kNameBuf - 1;
    if (nb) std::memcpy(nb, name, static_cast<size_t>(nl));
    if (def->names) def->names[i] = CMPUPDVNAME{kNameBuf, nl, nb};
    // The size recorded is the variable's own, also in an indirect block, where its slot takes
    // just 8 bytes.
    def->members[i] = CMPPDVMEM{nb, static_cast<uint64_t>(size), static_cast<uint64_t>(offset), dcopy};
    def->symbols[i] = sym;
    def->count++;
    // The member that fills the definition also closes it, so a result of 1 here can mean that
    // closing failed although the member was stored. A definition left partly filled is not closed
    // by this function and needs its own call of cmp_pdvdone.
    if (def->count == def->capacity) return cmp_pdvdone(ctx, def) ? 1 : 0;
    return 0;
}

// Closes a definition: writes the final number, offset and flags to the members' symbols and gives
// the members the names that cmp_qkgsymname returns. A base that is already set is kept, so a
// second call does not allocate the block again.
int cmp_pdvdone(GCMP *ctx, CMPPDVDEF *def) {
    if (!ctx || !ctx->cs || !def) return 1;
    for (int32_t i = 0; i < def->count; i++) {
        CMPSYM *s = def->symbols ? def->symbols[i] : nullptr;
        if (!s) continue;
        s->pdv = static_cast<int16_t>(def->number);
        s->offset = static_cast<int64_t>(def->members[i].offset);
        s->sclass = 'a';
        s->flag1 |= SYM_F1_PROC | SYM_F1_NODS;
        if (def->indirect) s->flag5 |= SYM_F5_INDIRECT;
        const char *cname = cmp_qkgsymname(ctx, s);
        if (!cname) return 1;
        // From here on the entry points at the symbol's generated name and no longer at its buffer
        // in namebufs.
        if (def->names) def->names[i].text = const_cast<char *>(cname), def->names[i].length = static_cast<int64_t>(std::strlen(cname));
        def->members[i].name = cname;
    }
    if (def->allocate && !def->base) {
        CMPSTATE *cs = ctx->cs;
        const int64_t nt = ctx->nthreads > 0 ? ctx->nthreads : 1;
        if (def->size == 0) return 0;
        // One zeroed block per thread, laid end to end: 4 threads and a size of 100 make 400
        // bytes, with thread 2's block at base + 200. cmppdvb and cmppdvp count in the same way.
        def->base = static_cast<char *>(cmpalloc(cs, cs->mainpool, static_cast<size_t>(nt * def->size), QK_ZEROFILL, CMPMU_PDV));
        if (!def->base) return 1;
    }
    return 0;
}

// Binds a thread to the client's blocks. The table is indexed from the first user PDV, and a null
// entry leaves that PDV's earlier address in force. For each block the string records are set up
// first, then the initial values, which are copied through those records, and the thread's table
// is changed last.
void cmp_updvaddrs(GCMP *ctx, CMPTHREAD *t, void *addrs, int rebind, int initflag) {
    CMPPDVAREA *a = ctx ? cmppdv_area_peek(ctx->cs) : nullptr;
    if (!a || !t || !addrs || !t->pdvs) return;
    auto **tab = static_cast<char **>(addrs);
    for (CMPPDVDEF *d = a->userlist; d; d = d->next) {
        const int idx = d->number - PDV_USER;
        if (idx < 0 || idx >= a->nuser) continue;
        char *addr = tab[idx];
        if (!addr) continue;
        // With an undeclared size of 0 only a negative offset is refused.
        auto inblock = [&](int64_t off, int64_t len) { return off >= 0 && (d->size == 0 || static_cast<uint64_t>(off + len) <= d->size); };
        // The records hold absolute data addresses, which go stale when the block is another one.
        // With the same address they are left alone, and so are the current lengths.
        if (rebind && addr != t->pdvs[d->number]) {
            eachmember(d, [&](CMPSYM *s, int64_t off) {
                if (s->type != 'c' || !inblock(off, CMP_XSTR_SIZE)) return;
                auto *x = reinterpret_cast<X_STRING *>(addr + off);
                const int64_t size = s->size > 0 ? s->size : 0;
                // In the first user PDV a varying string's text lies behind its record, after 8
                // bytes that start with a length; cmpupdxd reads the same layout.
                if (d->number == PDV_USER && s->subtype == 128) {
                    if (!inblock(off + CMP_XSTR_SIZE + 8, size + 1)) return;
                    x->data = addr + off + CMP_XSTR_SIZE + 8;
                } else {
                    // Otherwise the data lies before the record. A length of 10 needs round8(11) =
                    // 16 bytes, so a record at offset 56 has its data at 40, which matches the
                    // shift made in qkcmp_updvxstrv.
                    const int64_t room = round8(size + 1);
                    if (off < room) return;  // no room for the data before the record
                    x->data = addr + off - room;
                }
                x->maxlen = x->curlen = size;
                x->data[size] = 0;
            });
        }
        if (initflag) {
            eachmember(d, [&](CMPSYM *s, int64_t off) {
                if (s->kind != 'v' || s->ninit <= 0 || !s->info || !s->info->initvals) return;
                char *place = addr + off;
                // In an indirect block the slot holds the variable's address, so that is followed;
                // a null address skips the variable.
                if (d->indirect) place = inblock(off, 8) ? *reinterpret_cast<char **>(place) : nullptr;
                if (!place) return;
                if (s->type == 'n') {
                    std::memcpy(place, s->info->initvals, 8);
                    return;
                }
                auto *x = reinterpret_cast<X_STRING *>(place);
                if (!x->data) return;
                const char *iv = static_cast<const char *>(s->info->initvals);
                int64_t len = s->info->initlen;
                // A varying string drops the value's trailing blanks, so "ab  " is stored with
                // length 2 and an all-blank value with length 0. The buffer is grown first, and
                // the copy is still limited to what was really allocated.
                if (s->subtype == 128) {
                    while (len > 0 && iv[len - 1] == ' ') len--;
                    cmppdv_growString(t, x, s, len);
                    int64_t n = qkzsu8Fit(iv, len, x->alloclen);
                    std::memcpy(x->data, iv, static_cast<size_t>(n));
                    x->curlen = n;
                } else {
                    // A fixed-length string keeps trailing blanks and is limited by the smaller of
                    // its declared size and the record's own maximum.
                    int64_t n = qkzsu8Fit(iv, len, s->size < x->maxlen ? s->size : x->maxlen);
                    if (n > 0) std::memcpy(x->data, iv, static_cast<size_t>(n));
                    x->curlen = n;
                }
            });
        }
        // Stored last because the rebind test above compares against the previous address.
        t->pdvs[d->number] = addr;
    }
}

// Before a run, gives the varying strings of the first user PDV their values from the length and
// text that the client placed behind each record.
void cmpupdxd(GCMP *ctx, int thread) {
    // Every run calls this; most programs have no such values to set.
    if (!ctx || !(ctx->optbits & 0x40)) return;
    CMPQKGPGM *pgm = program(ctx);
    if (!ctx->cs || !pgm || !pgm->rtctx.threads) return;
    if (thread < 0 || thread >= pgm->rtctx.nthreads) return;
    auto *owner = static_cast<QKCMP *>(ctx->owner);
    CMPTHREAD *t = &pgm->rtctx.threads[thread];
    for (CMPSYM *s = ctx->cs->var_head; s; s = s->chain) {
        if (!(s->flag1 & SYM_F1_DATA) || s->subtype != 128 || s->type != 'c') continue;
        auto *x = reinterpret_cast<X_STRING *>(cmp_pdvaddr(s, t, 0));
        if (!x) continue;
        if (owner && t->pdvs && s->pdv == PDV_USER && t->pdvs[PDV_USER]) {
            // Behind the record come 8 bytes, of which the first is the length, and then the text.
            // One byte limits the length to 255, and the variable's own maximum may cut it
            // further.
            auto *rec = reinterpret_cast<unsigned char *>(t->pdvs[PDV_USER] + s->offset + CMP_XSTR_SIZE);
            int64_t len = rec[0];
            if (s->maxchars > 0 && len > s->maxchars) len = s->maxchars;
            const char *text = reinterpret_cast<const char *>(rec + 8);
            // True after cmp_updvaddrs has rebound the block, since it points data at this very
            // place. Only the length is then missing, and nothing needs to grow or be copied.
            if (x->data == text) {
                x->curlen = len;  // the value already lives at the text
                continue;
            }
            cmppdv_growString(t, x, s, len);
            // The buffer may have grown less than asked, so the copy takes the smaller length.
            int64_t n = len < x->alloclen ? len : x->alloclen;
            if (x->data && n > 0) std::memmove(x->data, text, static_cast<size_t>(n));
            x->curlen = n > 0 ? n : 0;
        }
    }
}

// Moves a definition to a new base and brings the threads' tables in line. Thread t gets base + t
// * size; a null base clears the entries. Before the program has threads only the definition is
// changed.
void cmppdvb(GCMP *ctx, CMPPDVDEF *def, char *base, CMPSYM *structsym) {
    CMPQKGPGM *pgm = program(ctx);
    CMPPDVAREA *a = ctx ? cmppdv_area_peek(ctx->cs) : nullptr;
    if (!def || !a) return;
    def->base = base;
    if (!pgm || !pgm->rtctx.threads) return;
    const int64_t ntab = a->nuser + 13;
    for (long t = 0; t < pgm->rtctx.nthreads; t++) {
        CMPTHREAD *th = &pgm->rtctx.threads[t];
        if (th->pdvs && def->number < ntab) th->pdvs[def->number] = base ? base + t * def->size : nullptr;
        if (structsym && pgm->pdv8block && structsym->pdv == PDV_A) {
            const int64_t cnt = pgm->pdvcount[PDV_A], k = structsym->offset / 8;
            // The pointer block has one row of cnt slots per thread: with 5 slots, an offset of 24
            // is slot 3, and for thread 2 that is index 13.
            if (k >= 0 && k < cnt) static_cast<void **>(pgm->pdv8block)[t * cnt + k] = base;
        }
    }
    if (structsym && structsym->kind == 'a' && structsym->value) static_cast<CMPARRAY *>(structsym->value)->instblock = base;
}

// Address of the n-th block, counted from 0. There is no upper limit here: the caller must keep n
// below the number of blocks that the base holds.
char *cmppdvp(CMPPDVDEF *def, int64_t n) {
    if (!def || !def->base || n < 0) return nullptr;
    return def->base + n * static_cast<int64_t>(def->size);
}

// Makes an existing symbol stand for a place in the block. The indirect flag is set or cleared to
// suit this definition, so no setting from an earlier place survives.
void cmppdvx(GCMP *ctx, CMPSYM *sym, CMPPDVDEF *def, int64_t offset) {
    (void)ctx;
    if (!sym || !def) return;
    sym->pdv = static_cast<int16_t>(def->number);
    sym->offset = offset;
    sym->flag6 |= SYM_F6_ALIAS;
    if (def->indirect) sym->flag5 |= SYM_F5_INDIRECT;
    else sym->flag5 &= static_cast<uint8_t>(~SYM_F5_INDIRECT);
}

// The definition's number goes before the symbol's PDV; with neither, the matrix gets 0.
void cmppdvm(CMPMAT *mat, CMPPDVDEF *def, CMPSYM *sym, int64_t offset) {
    if (!mat) return;
    mat->pdv = def ? def->number : (sym ? sym->pdv : 0);
    mat->offset = offset;
}

// --- QKCMP words of user-PDV members ---

void *qkcmp_updvdef(QKCMP *obj, CMPUPDVREQ *req) {
    GCMP *ctx = obj ? obj->gcmp : nullptr;
    if (!ctx || !req) return nullptr;
    // The sign of namelen carries a second meaning: -5 is a name of 5 bytes and also asks for the
    // block to be allocated.
    const int64_t len = req->namelen < 0 ? -req->namelen : req->namelen;
    std::string name;
    if (req->name && len > 0) {
        name.assign(req->name, static_cast<size_t>(len < 255 ? len : 255));
        // The name must do as a C identifier, so other bytes become underscores, as does a leading
        // digit: "1a-b" turns into "_a_b".
        for (char &c : name)
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) c = '_';
        if (name[0] >= '0' && name[0] <= '9') name[0] = '_';
    }
    return cmppdvd(ctx, req->base, req->size, req->capacity, name.empty() ? nullptr : name.c_str(), req->namelen < 0,
                   req->indirect);
}

int qkcmp_updvnvar(QKCMP *obj, CMPPDVDEF *def, const char *name, int64_t offset) {
    GCMP *ctx = obj ? obj->gcmp : nullptr;
    if (!ctx || !def || !name || offset < 0) return 1;
    CMPSYM *s = cmpsymd(name, static_cast<int64_t>(std::strlen(name)), 'v', 'n', ctx);
    if (!s) return 1;
    s->flag6 &= static_cast<uint8_t>(~SYM_F6_SYSTEM);
    s->sclass = 'a';
    return cmp_pdvmember(ctx, def, "double %s", 8, offset, s, 1);
}

// Adds a string variable, whose place in the block is an X_STRING record. Lengths above the limit
// are cut to it, not refused. For a varying string the length counts bytes: 200 bytes at a
// character width of 4 allow 50 characters.
int qkcmp_updvxstrv(QKCMP *obj, CMPPDVDEF *def, const char *name, int64_t length, int64_t offset, int afterdata,
                    int vary) {
    GCMP *ctx = obj ? obj->gcmp : nullptr;
    if (!ctx || !def || !name || length < 0 || offset < 0) return 1;
    CMPSYM *s = cmpsymd(name, static_cast<int64_t>(std::strlen(name)), 'v', 'c', ctx);
    if (!s) return 1;
    const int64_t width = ctx->charwidth > 0 ? ctx->charwidth : 1;
    if (vary) {
        s->subtype = 128;
        s->size = length < 2147483647 ? length : 2147483647;
        s->maxchars = s->size / width;
    } else {
        s->subtype = 64;
        s->size = s->maxchars = length < CMP_TEMP_MAXLEN ? length : CMP_TEMP_MAXLEN;
    }
    s->sclass = 'a';
    // The caller's offset is then that of the data, and the record follows it: a length of 10 at
    // offset 40 puts the record at 56.
    if (afterdata) offset += round8(s->size + 1);
    return cmp_pdvmember(ctx, def, "struct X_STRING %s", CMP_XSTR_SIZE, offset, s, 1);
}

int qkcmp_updvcvar(QKCMP *obj, CMPPDVDEF *def, const char *name, int64_t length, int64_t offset, int afterdata) {
    return qkcmp_updvxstrv(obj, def, name, length, offset, afterdata, 0);
}

int qkcmp_creatematrix2(QKCMP *obj, CMPSYM *sym, int64_t r, int64_t c);

int qkcmp_updvmvar(QKCMP *obj, CMPPDVDEF *def, const char *name, int64_t rows, int64_t cols, int64_t offset) {
    GCMP *ctx = obj ? obj->gcmp : nullptr;
    if (!ctx || !def || !name || rows < 0 || cols < 0 || offset < 0) return 1;
    // The dimensions are narrowed to int32_t in the type below.
    if (rows > INT32_MAX || cols > INT32_MAX) return 1;
    const int64_t len = static_cast<int64_t>(std::strlen(name));
    CMPSYM *s = cmpsymd(name, len, 'v', 'n', ctx);
    if (!s || (s->kind != 'v' && s->kind != 'm') || s->type != 'n') return 1;
    s->sclass = 'a';
    // The matrix is created with the requested shape before cmppdve, whose cmp_symd leaves a
    // symbol's existing value alone.
    if (qkcmp_creatematrix2(obj, s, rows, cols) != 0) return 1;
    CMPCTYPE type{};
    type.code = 2;
    // These bits mark an inline array, which makes cmp_symd choose kind 'm'.
    type.mod[0] = 0x08;
    type.mod[1] = 0x40;
    type.dim1 = static_cast<int32_t>(rows);
    type.dim2 = static_cast<int32_t>(cols);
    return cmppdve(ctx, def, name, len, &type, offset);
}

// Gives the k-th derivative, counted from 0, a double in the block. For a constant one the result
// is success although no member is added, so the definition's count does not tell how many calls
// succeeded.
int qkcmp_updvder(QKCMP *obj, CMPPDVDEF *def, const CMPDERRES *ders, int64_t k, int64_t offset) {
    GCMP *ctx = obj ? obj->gcmp : nullptr;
    if (!ctx || !def || !ders || k < 0 || offset < 0) return 1;
    if (k >= ders->dersyms.count) return 1;
    auto *s = static_cast<CMPSYM *>(ders->dersyms.items[k]);
    if (!s) return 1;
    if (s->kind == 'l') return 0;  // a constant derivative needs no storage
    s->sclass = 'a';
    return cmp_pdvmember(ctx, def, "double %s", 8, offset, s, 1);
}

int qkcmp_updvmem(QKCMP *obj, CMPPDVDEF *def, const char *name, const CMPCTYPE *type, int64_t offset) {
    GCMP *ctx = obj ? obj->gcmp : nullptr;
    if (!ctx || !name) return 1;
    return cmppdve(ctx, def, name, static_cast<int64_t>(std::strlen(name)), type, offset);
}

// Address of a user-PDV variable in the thread's current block, or null when the symbol belongs to
// another PDV or no block is bound. In an indirect block this is the slot that holds the
// variable's address, not the variable.
void *qkcmp_symgetupdvn(QKCMP *obj, CMPSYM *sym, CMPTHREAD *t) {
    (void)obj;
    if (!sym || !t || !t->pdvs || sym->pdv < PDV_USER) return nullptr;
    GCMP *g = t->ctx ? t->ctx->gcmp : nullptr;
    CMPPDVAREA *a = g ? cmppdv_area_peek(g->cs) : nullptr;
    // The number is checked against the definitions made before it indexes the thread's table.
    if (!a || sym->pdv >= PDV_USER + a->nuser || !t->pdvs[sym->pdv]) return nullptr;
    return t->pdvs[sym->pdv] + sym->offset;
}

// For a character variable the address is that of its X_STRING record, not of the text.
void *qkcmp_symgetupdvc(QKCMP *obj, CMPSYM *sym, CMPTHREAD *t) { return qkcmp_symgetupdvn(obj, sym, t); }

}  // extern "C"
