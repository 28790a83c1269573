// Bodies of catalog-package functions (cmpcatbody.h).
#include "store/cmpcatbody.h"

#include <cstring>
#include <set>
#include <string>

#include "base/client/qkclient.h"
#include "base/cmpmem.h"
#include "base/cmpnode.h"
#include "base/cmpsym.h"
#include "runtime/cmpsubprog.h"

namespace {

// Kind of the statement that opens a FUNCTION or SUBROUTINE block, and of a
// comment, which may stand before it.
constexpr int16_t kHeaderKind = 65, kCommentKind = 101;

// Symbol names as the compiler compares them: without regard to case.
std::string folded(const char *p, size_t n) {
    std::string s(p, n);
    for (char &c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return s;
}

// The records of an entry as the reader takes them, with the kind of the
// first statement (comments aside) noted on the way: every stored body
// opens with its FUNCTION or SUBROUTINE statement.  The names of the
// symbols the entry holds are noted too: a declaration is checked against
// the body it names by them.
struct HeaderWatch {
    const CMPBINIO *inner;
    int first = -1;
    std::set<std::string> names;

    explicit HeaderWatch(const CMPBINIO *watched) : inner(watched) {}

    static int read(void *arg, int *type, const void **data, int64_t *len) {
        auto *w = static_cast<HeaderWatch *>(arg);
        const int rc = w->inner->read(w->inner->arg, type, data, len);
        // A symbol's name record: the name and its NUL (the reader checks
        // the record against its descriptor).
        if (rc == 0 && *type == CMPBIN_SYMNAME && *data && *len > 1)
            w->names.insert(folded(static_cast<const char *>(*data), strnlen(static_cast<const char *>(*data),
                                                                              static_cast<size_t>(*len))));
        // The statement kind is the 16-bit word at offset 12 of every layout.
        if (rc == 0 && w->first < 0 && *type == CMPBIN_STMT && *data && *len >= 14) {
            const auto *p = static_cast<const uint8_t *>(*data);
            const int kind = static_cast<int16_t>(p[12] | (p[13] << 8));
            if (kind != kCommentKind) w->first = kind;
        }
        return rc;
    }
};

void report(GCMP *ctx, const std::string &text) {
    if (!ctx || !ctx->errjnl) return;
    const std::u32string fmt = U"%1z%hs";
    qklMessageToJnl(ctx->errjnl, QK_LVL_ERROR, reinterpret_cast<const QKChar *>(fmt.data()), fmt.size(), text.c_str());
}

}  // namespace

extern "C" int cmplib_readbody(GCMP *ctx, CMPFUNC *fn, const CMPBINIO *io, int version, const char *what,
                               const char *const *argnames, int64_t nargs) {
    CMPFUNCTAB *t = ctx ? cmpfun_table(ctx) : nullptr;
    if (!t || !fn || !io || !ctx->cs) return CMPBIN_R_GRAPH;
    CMPSTATE *prog = ctx->cs, *outer = ctx->outer;
    const int32_t subflag = ctx->subflag;
    CMPFUNC *defining = t->defining;
    if (!fn->body) {
        if (cmpsbps(ctx) != 0) return CMPBIN_R_GRAPH;
        fn->body = ctx->cs;
    } else {
        ctx->outer = prog;
        ctx->cs = fn->body;
        ctx->subflag = 1;
    }
    t->defining = fn;
    // The body's RETURN statements assign its own result variable.
    if (!(fn->flags1 & CMPFN_F1_NORETURN)) {
        const std::string r = "_" + std::string(fn->name, static_cast<size_t>(fn->namelen)) + "_";
        const bool text = fn->rtype == 'c';
        fn->result = cmpsymdx(r.c_str(), static_cast<int64_t>(r.size()), 'v', text ? 'c' : 'n', text ? 64 : 1, ctx);
    }
    HeaderWatch watch{io};
    const CMPBINIO watched{&watch, io->write, &HeaderWatch::read};
    int rc = gencmpfun(ctx, &watched, version, what, nullptr);
    if (rc == CMPBIN_R_OK && watch.first != kHeaderKind) {
        // A program entry (qk store --program) written under a function's
        // entry name: its statements are no body of the function.
        report(ctx, "The entry " + std::string(what && *what ? what : "of the function") +
                        " holds no FUNCTION or SUBROUTINE body: the function " +
                        std::string(fn->name, static_cast<size_t>(fn->namelen)) + " cannot be read from it.");
        rc = CMPBIN_R_GRAPH;
    }
    // The declaration must be the body's: a function's body assigns its own
    // result variable (_NAME_), and every argument the declaration names is
    // a symbol of the body.  Otherwise the entry holds another function's
    // body, or the declaration renames an argument: either would run with
    // wrong values, so the function is refused.
    const std::string fname(fn->name ? fn->name : "", fn->name ? static_cast<size_t>(fn->namelen) : 0);
    if (rc == CMPBIN_R_OK && !(fn->flags1 & CMPFN_F1_NORETURN) &&
        !watch.names.count(folded(("_" + fname + "_").data(), fname.size() + 2))) {
        report(ctx, "The entry " + std::string(what && *what ? what : "of the function") +
                        " holds no body of the function " + fname + ": it is another function's.");
        rc = CMPBIN_R_GRAPH;
    }
    for (int64_t i = 0; rc == CMPBIN_R_OK && i < (argnames ? nargs : fn->params.count); i++) {
        const auto *s = argnames ? nullptr : static_cast<const CMPSYM *>(fn->params.items[i]);
        const std::string arg = argnames ? std::string(argnames[i] ? argnames[i] : "")
                                         : s && s->name ? std::string(s->name, s->namelen) : std::string();
        if (!watch.names.count(folded(arg.data(), arg.size()))) {
            report(ctx, "The function " + fname + " is declared with the argument " + arg + ", which its body in " +
                            std::string(what && *what ? what : "its entry") + " does not have.");
            rc = CMPBIN_R_GRAPH;
        }
    }
    if (rc == CMPBIN_R_OK && argnames) {
        fn->params = CMPLIST{};
        for (int64_t i = 0; i < nargs && rc == CMPBIN_R_OK; i++) {
            CMPSYM *s = argnames[i] ? cmpsymfind(ctx, argnames[i], static_cast<int64_t>(std::strlen(argnames[i])), 0)
                                    : nullptr;
            if (!s) rc = CMPBIN_R_GRAPH;
            else cmplst(&fn->params, s, ctx);
        }
    }
    cmpsbpp(ctx);
    ctx->cs = prog;
    ctx->outer = outer;
    ctx->subflag = subflag;
    t->defining = defining;
    if (rc == CMPBIN_R_OK && fn->body && (fn->body->errflag || fn->body->semstatus)) rc = CMPBIN_R_GRAPH;
    return rc;
}
