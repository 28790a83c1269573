// Checked copies of fast blocks compiled on first use: see cmplazy.h.
#include "codegen/cmplazy.h"

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <charconv>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include <dlfcn.h>
#include <lz4.h>

#include "base/client/qkclient.h"
#include "codegen/cmpcstr.h"
#include "codegen/cmppdv.h"
#include "codegen/cmpgstmt.h"
#include "runtime/cmprt.h"

using namespace cmpg;

#ifndef QK_LZ4_PATH
#define QK_LZ4_PATH "liblz4.so.1"
#endif

namespace {

// LZ4's two routines, from the library opened the first time a held text
// passes a megabyte (QK_LZ4_PATH, the path the build found): every other
// process, an ordinary unit's compile among them, never maps the library
// nor binds its symbols at start-up.  Where it cannot be opened both stay
// null and the text is held as written: more memory, the same compile.
struct Lz4 {
    decltype(&LZ4_compress_default) compress = nullptr;
    decltype(&LZ4_decompress_safe) decompress = nullptr;
};

const Lz4 &lz4() {
    static Lz4 routines;
    static std::once_flag once;
    std::call_once(once, [] {
        // The build's own path first; an installed qk moved to another
        // machine finds the library by its ABI name.
        void *dl = dlopen(QK_LZ4_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!dl) dl = dlopen("liblz4.so.1", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!dl) return;
        Lz4 got;
        got.compress = reinterpret_cast<decltype(got.compress)>(dlsym(dl, "LZ4_compress_default"));
        got.decompress = reinterpret_cast<decltype(got.decompress)>(dlsym(dl, "LZ4_decompress_safe"));
        if (got.compress && got.decompress) routines = got;
    });
    return routines;
}

// Text appended in pieces that never move: each piece is filled up to the
// room it was made with, and a text that does not fit starts a new one,
// each piece twice the room of the one before up to 256 KB (a small
// program's copies take no more than they need).  Once the text passes a
// megabyte its full pieces are compressed (LZ4: the checked statements
// repeat themselves, and compress several times over at a few hundred
// megabytes a second; below that the work would cost an ordinary unit's
// compile more than the memory is worth); the last stays as written, where
// the generator reads its latest text.  That last piece is held whole
// while the fast copy is written, the long statement's peak: a quarter of
// a megabyte of it, not a megabyte (the compression costs the same per
// byte in either size).
class HeldText {
public:
    // The text, then a line end when `line` (a line and its end in one
    // piece, with one test for room: the generator hands over a line at a
    // time).
    void append(const char *text, size_t n, bool line = false) {
        const size_t all = n + line;
        if (pieces_.empty() || pieces_.back().text.capacity() - pieces_.back().text.size() < all) {
            if (size_ >= kPackFrom)
                for (Piece &full : pieces_) pack(full);
            pieces_.emplace_back();
            pieces_.back().text.reserve(std::max(all, kFirstPiece << std::min<size_t>(pieces_.size() - 1, kDoublings)));
        }
        Piece &last = pieces_.back();
        last.text.append(text, n);
        if (line) last.text.push_back('\n');
        last.size += all;
        size_ += all;
    }
    size_t size() const { return size_; }
    // Appends the text from `from` on to out.
    void tail(size_t from, std::string &out) const {
        size_t start = size_;  // where piece k starts, going back
        size_t k = pieces_.size();
        while (k > 0 && start > from) start -= pieces_[--k].size;
        std::string plain;
        for (size_t at = from - start; k < pieces_.size(); k++, at = 0) {
            const std::string &text = pieces_[k].packed ? unpack(pieces_[k], plain) : pieces_[k].text;
            out.append(text, at, std::string::npos);
        }
    }
    // The whole text, the pieces given back as they are copied.
    std::string take() {
        std::string all, plain;
        all.reserve(size_);
        for (Piece &piece : pieces_) {
            all += piece.packed ? unpack(piece, plain) : piece.text;
            std::string().swap(piece.text);
        }
        pieces_.clear();
        size_ = 0;
        return all;
    }

private:
    struct Piece {
        std::string text;  // as written, or compressed when packed
        size_t size = 0;   // as written
        bool packed = false;
        bool tried = false;  // compressed, or found not to get smaller
    };
    static constexpr size_t kFirstPiece = size_t{1} << 16, kDoublings = 2, kPackFrom = size_t{1} << 20;
    // Compressed only when that is smaller, LZ4 takes its length and the
    // library could be opened.  A piece is only ever packed by lz4()'s
    // routines, so an unpacked one needs no library.
    static void pack(Piece &piece) {
        if (piece.tried || piece.size == 0 || piece.size > static_cast<size_t>(LZ4_MAX_INPUT_SIZE)) return;
        piece.tried = true;
        const Lz4 &routines = lz4();
        if (!routines.compress) return;
        const int bound = LZ4_COMPRESSBOUND(static_cast<int>(piece.size));
        std::unique_ptr<char[]> out(new char[static_cast<size_t>(bound)]);
        const int n = routines.compress(piece.text.data(), out.get(), static_cast<int>(piece.size), bound);
        if (n <= 0 || static_cast<size_t>(n) >= piece.size) return;
        piece.text = std::string(out.get(), static_cast<size_t>(n));
        piece.packed = true;
    }
    static const std::string &unpack(const Piece &piece, std::string &plain) {
        plain.resize(piece.size);
        const int n = lz4().decompress(piece.text.data(), plain.data(), static_cast<int>(piece.text.size()),
                                          static_cast<int>(piece.size));
        if (n < 0 || static_cast<size_t>(n) != piece.size) throw std::bad_alloc();
        return plain;
    }
    std::vector<Piece> pieces_;
    size_t size_ = 0;
};

struct Lazy {
    QKCGInterface *cg = nullptr;
    QKCGUnit *unit = nullptr;  // the checked copies, null until the first
    QKCGImage *image = nullptr;
    // Generation.
    bool usable = true;     // no section wrote text, marks fell between lines
    bool entries = false;   // writing entry functions
    size_t sectionstart = 0;
    size_t header = 0;      // declarations: the first unit's text up to here
    int open = -1;          // the entry whose checked function is open
    std::vector<int> blocks;  // its blocks
    std::unordered_set<int> reloads;  // those that go back to RETB_k, not ENDB_k
    QKCGUnit *saved = nullptr;  // the first unit while the second is written
    // The second unit's text after the declarations, held until it is
    // compiled (cmplazy.h); the unit's own text is `unitlength` long.
    HeldText held;
    size_t unitlength = 0;
    std::vector<int> written;   // entries with a checked function
    // Run time.
    std::mutex lock;
    bool tried = false;
    std::unique_ptr<std::atomic<void *>[]> fns;  // per entry
    int nfns = 0;
};

using CheckFn = QKStatus (*)(void *ctx, int nthread, CMPTHREAD *thread, int block, void *frame);

// The second unit's report of an error site where the conditions are
// raised (codegen/cmpgexcept.cpp writes "qk_fperr__(thread,n);"), beside
// the first unit's qk_err__ (codegen/cmproutines.cpp).
constexpr char kFpErrSiteCall[] =
    "static void qk_fperr__(cmpthrdptr t, int n) { if (QK_FP_PENDING()) CMPERRS(t, qk_es, n); }";

Lazy *lazyof(CMPQKGPGM *p) { return p ? static_cast<Lazy *>(p->lazy) : nullptr; }

size_t textlength(CMPQKGPGM *p) {
    size_t n = 0;
    p->imc.cg->text(p->imc.unit, &n);
    return n;
}

// The decimal digits of n, appended (the switches of an entry with some
// thousand blocks are written a case at a time).
void appendnumber(std::string &t, int n) {
    char digits[16];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
    t.append(digits, ec == std::errc() ? static_cast<size_t>(end - digits) : 0);
}

// The first unit's text length, when no line is half written.
bool at(CMPQKGPGM *p, size_t *n) {
    if (p->line.fill != 0) return false;
    *n = textlength(p);
    return true;
}

}  // namespace

extern "C" void cmpqkg_lazysection(GCMP *ctx, int section) {
    CMPQKGPGM *p = cmpqkg_pgm(ctx);
    if (!p || !p->imc.cg || !p->imc.unit) return;
    Lazy *l = lazyof(p);
    if (!l) {
        l = new (std::nothrow) Lazy;
        if (!l) return;
        l->cg = p->imc.cg;
        p->lazy = l;
    }
    size_t n = 0;
    if (!at(p, &n)) {
        l->usable = false;
        return;
    }
    if (section) l->sectionstart = n;
    else if (n != l->sectionstart) l->usable = false;
}

extern "C" void cmpqkg_lazyentries(GCMP *ctx) {
    CMPQKGPGM *p = cmpqkg_pgm(ctx);
    Lazy *l = lazyof(p);
    if (!l) return;
    if (!at(p, &l->header)) l->usable = false;
    l->entries = true;
}

extern "C" int cmpqkg_lazyopen(GCMP *ctx, int block) {
    CMPQKGPGM *p = cmpqkg_pgm(ctx);
    Lazy *l = lazyof(p);
    if (!l || !l->usable || !l->entries || p->profiling || p->guard || p->trace || (ctx->optbits & 0x20) ||
        p->imc.cg->getOption(p->imc.unit, 49) == 1)
        return 0;
    QKCGInterface *cg = p->imc.cg;
    if (!l->unit) {
        l->unit = cg->createUnit(cg, p->pool, ctx->errjnl);
        size_t n = 0;
        const char *text = l->unit ? cg->text(p->imc.unit, &n) : nullptr;
        if (!text || n < l->header || cg->addText(l->unit, 0, text, static_cast<ptrdiff_t>(l->header)) != QK_OK ||
            cg->addText(l->unit, 1, kFpErrSiteCall, -1) != QK_OK || !cg->text(l->unit, &l->unitlength)) {
            l->usable = false;
            return 0;
        }
    }
    flush(p, 0);
    l->saved = p->imc.unit;
    p->imc.unit = l->unit;
    const int segment = static_cast<int>(p->gs.segment);
    if (l->open != segment) {
        // The entry's locals, as its prologue declares them (the prologue
        // leaves a line of its own behind, as in cmpqkg_start).
        const int indent = p->line.indent;
        cmpqkg_addfmt(p, 1,
                      "\n\nQKStatus qkchk_main_%i(cmpctxptr ctx, int nthread, cmpthrdptr thread, int qkblock, "
                      "struct STACK_TRACE *qkouter) {",
                      segment);
        cmpqkg_stackvars(ctx, p, nullptr, nullptr);
        cmpqkg_gdrop(p);
        p->line.indent = indent;
        cmpqkg_addtext(p, 1, "   goto QKCHKSEL;\n", -1);
        l->open = segment;
        l->blocks.clear();
    }
    l->blocks.push_back(block);
    put(p, "CHECKB_%d: ;\n", block);
    flush(p, 0);
    // The one way in is CMPCHKB, called after the entry's dispatch cleared
    // the conditions (cmpqkg_lazydispatch): the copy's first guard has
    // nothing to clear.
    fpmark(p, FpState{true, {}});
    return 1;
}

extern "C" void cmpqkg_lazyclose(GCMP *ctx) {
    CMPQKGPGM *p = cmpqkg_pgm(ctx);
    Lazy *l = lazyof(p);
    if (!l || !l->saved) return;
    iput(p, "goto QKCHKEND;\n");
    flush(p, 0);
    p->imc.unit = l->saved;
    l->saved = nullptr;
}

extern "C" int cmpqkg_lazywriting(const CMPQKGPGM *p) {
    const Lazy *l = p ? static_cast<const Lazy *>(p->lazy) : nullptr;
    return l && l->unit && p->imc.unit == l->unit;
}

extern "C" int cmpqkg_lazyhold(CMPQKGPGM *p, int flag, const char *text, ptrdiff_t len) {
    Lazy *l = lazyof(p);
    if (!l || !l->unit || p->imc.unit != l->unit || (!text && len != 0)) return -1;
    try {
        const size_t n = !text ? 0 : len < 0 ? std::strlen(text) : static_cast<size_t>(len);
        if (n || flag) l->held.append(text ? text : "", n, flag != 0);
    } catch (const std::bad_alloc &) {
        return 1;
    }
    return 0;
}

bool cmpqkg_lazyheldtext(CMPQKGPGM *p, const void **sink, size_t *len, size_t from, std::string *tail) {
    Lazy *l = lazyof(p);
    if (!l || !l->unit || p->imc.unit != l->unit || from > l->held.size()) return false;
    *sink = &l->held;
    *len = l->held.size();
    try {
        if (tail) l->held.tail(from, *tail);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

std::string cmpqkg_lazytext(CMPQKGPGM *p) {
    std::string text;
    if (Lazy *l = lazyof(p)) l->held.tail(0, text);
    return text;
}

extern "C" void cmpqkg_lazyreturn(GCMP *ctx, int block) {
    Lazy *l = lazyof(cmpqkg_pgm(ctx));
    if (l) l->reloads.insert(block);
}

extern "C" int cmpqkg_lazydispatch(GCMP *ctx, int segment) {
    CMPQKGPGM *p = cmpqkg_pgm(ctx);
    Lazy *l = lazyof(p);
    if (!l || l->open != segment || l->blocks.empty()) return 0;
    std::string t;
    t.reserve(128 + l->blocks.size() * 32);
    t.append("QKCHKB:\n   qkcg_fp_clear();\n   if (CMPCHKB(thread,");
    appendnumber(t, segment);
    t.append(",qkchkb,&stack_trace)) { rc = 1; goto CMPEND; }\n   switch (qkchkb) {\n");
    for (int k : l->blocks) {
        t.append("   case ");
        appendnumber(t, k);
        t.append(l->reloads.count(k) ? ": goto RETB_" : ": goto ENDB_");
        appendnumber(t, k);
        t.append(";\n");
    }
    t.append("   }\n   goto CMPEND;\n");
    return cmpqkg_addtext(p, 1, t.c_str(), static_cast<ptrdiff_t>(t.size()));
}

extern "C" int cmpqkg_lazyend(GCMP *ctx, int segment) {
    CMPQKGPGM *p = cmpqkg_pgm(ctx);
    Lazy *l = lazyof(p);
    if (!l || l->open != segment) return 0;
    QKCGUnit *first = p->imc.unit;
    p->imc.unit = l->unit;
    // The thread's frame is the entry's again once CMPCHKB returns.
    std::string t;
    t.reserve(128 + l->blocks.size() * 32);
    t.append("QKCHKEND:\n   qkouter->stnum = stack_trace.stnum;\n   return 0;\nQKCHKSEL:\n   switch (qkblock) {\n");
    for (int k : l->blocks) {
        t.append("   case ");
        appendnumber(t, k);
        t.append(": goto CHECKB_");
        appendnumber(t, k);
        t.append(";\n");
    }
    t.append("   }\n   goto QKCHKEND;\n}\n");
    const int r = cmpqkg_addtext(p, 1, t.c_str(), static_cast<ptrdiff_t>(t.size()));
    p->imc.unit = first;
    l->open = -1;
    l->written.push_back(segment);
    return r;
}

extern "C" int cmpqkg_lazyfinal(GCMP *ctx) {
    CMPQKGPGM *p = cmpqkg_pgm(ctx);
    Lazy *l = lazyof(p);
    if (!l || !l->unit) return 0;
    l->nfns = p->nentries;
    l->fns.reset(new (std::nothrow) std::atomic<void *>[static_cast<size_t>(l->nfns > 0 ? l->nfns : 1)]);
    if (!l->fns) return 1;
    for (int i = 0; i < l->nfns; i++) l->fns[i].store(nullptr, std::memory_order_relaxed);
    return l->cg->copyBindings(l->unit, p->imc.unit) == QK_OK ? 0 : 1;
}

extern "C" void cmpqkg_lazyfree(CMPQKGPGM *p) {
    Lazy *l = lazyof(p);
    if (!l) return;
    if (l->saved) p->imc.unit = l->saved;  // a generation that failed inside a block
    if (l->image) l->cg->destroyImage(l->image);
    if (l->unit) l->cg->destroyUnit(l->unit);
    delete l;
    p->lazy = nullptr;
}

namespace {

// Compiles the second unit, once per program (any thread; the others wait).
// A fault inside the compile service is not resumed from (its process-wide
// lock would stay held): the thread is outside generated code meanwhile.
// Constants the C compiler folds may raise floating-point conditions, which
// the run must not see.
void compileonce(Lazy *l, CMPTHREAD *t) {
    std::lock_guard<std::mutex> guard(l->lock);
    if (l->tried) return;
    l->tried = true;
    const char in = t->incodestream;
    t->incodestream = CMP_INCODE_NONE;
    // The held text follows the declarations, with nothing written to the
    // unit in between (the declarations end before the first entry).
    size_t n = 0;
    bool whole = false;
    try {
        const std::string text = l->held.take();
        whole = l->cg->text(l->unit, &n) && n == l->unitlength &&
                l->cg->addText(l->unit, 0, text.data(), static_cast<ptrdiff_t>(text.size())) == QK_OK;
    } catch (const std::bad_alloc &) {
    }
    l->image = whole ? l->cg->compile(l->unit, -1, "CMPCHK") : nullptr;
    t->incodestream = in;
    std::feclearexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
    if (!l->image) {
        QKJournal *log = reinterpret_cast<QKJournal *>(t->jrnlog);
        if (log) {
            const int kind = l->cg->errorKind(l->unit);
            qklStatusToJnl(log, QK_LVL_ERROR,
                           kind == QKCG_ERR_PARSE   ? QKCMP_GEN_PARSEERR
                           : kind == QKCG_ERR_NOMEM ? QKCMP_GEN_NOMEMCODEGEN
                                                    : QKCMP_GEN_GENERR);
            const char *text = l->cg->errorText(l->unit);
            if (text && *text) {
                std::string detail = std::string("The C compiler reported: ") + text;
                qklStatusToJnl(log, QK_LVL_ERROR, QKCMP_GEN_WRITETOLOG, detail.c_str());
            }
        }
        return;
    }
    for (int n : l->written) {
        if (n < 0 || n >= l->nfns) continue;
        char name[40];
        std::snprintf(name, sizeof name, "qkchk_main_%i", n);
        l->fns[n].store(l->cg->findSymbol(l->image, name), std::memory_order_release);
    }
}

}  // namespace

extern "C" int cmpqkg_checkblock(void *thread, int entry, int block, void *frame) {
    auto *t = static_cast<CMPTHREAD *>(thread);
    auto *ctx = t && t->ctx ? static_cast<GCMP *>(t->ctx->gcmp) : nullptr;
    Lazy *l = ctx ? lazyof(cmpqkg_pgm(ctx)) : nullptr;
    if (!l || !l->fns || entry < 0 || entry >= l->nfns) return 1;
    void *fn = l->fns[entry].load(std::memory_order_acquire);
    if (!fn) {
        compileonce(l, t);
        fn = l->fns[entry].load(std::memory_order_acquire);
        if (!fn) {
            if (t->s && t->s->_error_) *t->s->_error_ = 1;
            return 1;
        }
    }
    STACK_TRACE *outer = t->stack_trace;
    reinterpret_cast<CheckFn>(fn)(t->ctx, static_cast<int>(t->threadn), t, block, frame);
    t->stack_trace = outer;
    return 0;
}
