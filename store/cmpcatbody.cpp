// Bodies of catalog-package functions (cmpcatbody.h).
#include "store/cmpcatbody.h"

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "base/client/qkclient.h"
#include "base/cmpmem.h"
#include "base/cmpnode.h"
#include "base/cmpsym.h"
#include "runtime/cmpsubprog.h"
#include "store/cmpbinlayout.h"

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
// symbols the entry holds are noted too, by number (the writer numbers
// symbols from 1 in the order of their name records), and the body's own
// parameter order when the entry keeps it: a declaration is checked
// against the body it names by them.
struct HeaderWatch {
    const CMPBINIO *inner;
    int first = -1;
    std::set<std::string> names;
    std::vector<std::string> byNumber;  // name of symbol k at k - 1, as stored
    bool hasParams = false, paramsDamaged = false;
    std::vector<int32_t> params;        // symbol numbers, in the body's order

    explicit HeaderWatch(const CMPBINIO *watched) : inner(watched) {}

    static int read(void *arg, int *type, const void **data, int64_t *len) {
        auto *w = static_cast<HeaderWatch *>(arg);
        const int rc = w->inner->read(w->inner->arg, type, data, len);
        // A symbol's name record: the name and its NUL (the reader checks
        // the record against its descriptor).
        if (rc == 0 && *type == CMPBIN_SYMNAME) {
            const auto *p = static_cast<const char *>(*data);
            const std::string name = p && *len > 1 ? std::string(p, strnlen(p, static_cast<size_t>(*len))) : "";
            w->byNumber.push_back(name);
            if (!name.empty()) w->names.insert(folded(name.data(), name.size()));
        }
        if (rc == 0 && *type == CMPBIN_PARAMS) w->noteParams(static_cast<const uint8_t *>(*data), *len);
        // The statement kind is the 16-bit word at offset 12 of every layout.
        if (rc == 0 && w->first < 0 && *type == CMPBIN_STMT && *data && *len >= 14) {
            const auto *p = static_cast<const uint8_t *>(*data);
            const int kind = static_cast<int16_t>(p[12] | (p[13] << 8));
            if (kind != kCommentKind) w->first = kind;
        }
        return rc;
    }

    // A count and that many symbol numbers; one such record per body.
    void noteParams(const uint8_t *p, int64_t len) {
        paramsDamaged = paramsDamaged || hasParams || !p || len < 4;
        hasParams = true;
        if (paramsDamaged) return;
        const int64_t n = cmpbin::get32(p);
        if (n < 0 || len != 4 + 4 * n) {
            paramsDamaged = true;
            return;
        }
        for (int64_t i = 0; i < n; i++) params.push_back(cmpbin::get32(p + 4 + 4 * i));
    }

    // The body's parameter names in their order; false when the record
    // names a symbol the entry does not hold.
    bool paramNames(std::vector<std::string> &out) const {
        if (paramsDamaged) return false;
        for (const int32_t k : params) {
            if (k < 1 || static_cast<size_t>(k) > byNumber.size() || byNumber[static_cast<size_t>(k) - 1].empty())
                return false;
            out.push_back(byNumber[static_cast<size_t>(k) - 1]);
        }
        return true;
    }
};

std::string upperFirst(std::string s) {
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 32);
    return s;
}

std::string listed(const std::vector<std::string> &names) {
    std::string t;
    for (const std::string &n : names) t += (t.empty() ? "" : ", ") + n;
    return "(" + t + ")";
}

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
        if (cmpsbps(ctx) != 0) {
            report(ctx, "The function " + std::string(fn->name ? fn->name : "") +
                            " of a catalog package cannot be read: no compile state could be made for its body.");
            return CMPBIN_R_GRAPH;
        }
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
    // Every refusal names the function, its package and the entry.
    const std::string fname(fn->name ? fn->name : "", fn->name ? static_cast<size_t>(fn->namelen) : 0);
    const std::string who = "the function " + fname +
                            (fn->pkgname && fn->pkgnamelen > 0
                                 ? " of the package " + std::string(fn->pkgname, static_cast<size_t>(fn->pkgnamelen))
                                 : std::string());
    const std::string where = what && *what ? what : "its entry";
    bool told = false;  // a refusal naming all three was reported
    auto refuse = [&](const std::string &text) {
        report(ctx, text);
        told = true;
        rc = CMPBIN_R_GRAPH;
    };
    if (rc == CMPBIN_R_OK && watch.first != kHeaderKind) {
        // A program entry (qk store --program) written under a function's
        // entry name: its statements are no body of the function.
        refuse("The entry " + where + " holds no FUNCTION or SUBROUTINE body: " + who + " cannot be read from it.");
    }
    // The declaration must be the body's: a function's body assigns its own
    // result variable (_NAME_), and every argument the declaration names is
    // a symbol of the body.  Otherwise the entry holds another function's
    // body, or the declaration renames an argument: either would run with
    // wrong values, so the function is refused.
    if (rc == CMPBIN_R_OK && !(fn->flags1 & CMPFN_F1_NORETURN) &&
        !watch.names.count(folded(("_" + fname + "_").data(), fname.size() + 2)))
        refuse("The entry " + where + " holds no body of " + who + ": it is another function's.");
    std::vector<std::string> declared;
    for (int64_t i = 0; i < (argnames ? nargs : fn->params.count); i++) {
        const auto *s = argnames ? nullptr : static_cast<const CMPSYM *>(fn->params.items[i]);
        declared.push_back(argnames ? std::string(argnames[i] ? argnames[i] : "")
                                    : s && s->name ? std::string(s->name, s->namelen) : std::string());
    }
    for (const std::string &arg : declared)
        if (rc == CMPBIN_R_OK && !watch.names.count(folded(arg.data(), arg.size())))
            refuse(upperFirst(who) + " is declared with the argument " + arg + ", which its body in " + where +
                   " does not have.");
    // The arguments in the body's own order, where the entry keeps it: a
    // declaration that lists them in another order (two names exchanged)
    // would hand each call's values to the wrong parameters.
    std::vector<std::string> body;
    if (rc == CMPBIN_R_OK && watch.hasParams && !watch.paramNames(body))
        refuse("The list of parameters of " + who + " in " + where + " is damaged: the function cannot be read from it.");
    if (rc == CMPBIN_R_OK && watch.hasParams) {
        bool same = body.size() == declared.size();
        for (size_t i = 0; same && i < body.size(); i++)
            same = folded(body[i].data(), body[i].size()) == folded(declared[i].data(), declared[i].size());
        if (!same)
            refuse(upperFirst(who) + " is declared with the arguments " + listed(declared) + ", but its body in " +
                   where + " takes " + listed(body) + ": the declaration is not the body's.");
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
    // A damaged record or a body that failed to close was reported by what
    // found it, naming the entry: say whose body it was.
    if (rc != CMPBIN_R_OK && !told) report(ctx, upperFirst(who) + " cannot be read from " + where + ".");
    return rc;
}
