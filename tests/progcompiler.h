// progcompiler.h - compiles whole programs as qk run does (push one chunk
// per line, parse, PDV layout, generation and the in-memory C compile)
// without running them, many programs in a row through one compiler: the
// kernel, the library and the compiler are set up once, and each program is
// purged after its compile (statements, symbols, error state, source
// queue), so every program meets a compiler as fresh as a new one.  Used by
// the random-program test of the suite and by the generation fuzz targets.
#ifndef TESTS_PROGCOMPILER_H
#define TESTS_PROGCOMPILER_H

#include <cstdlib>
#include <string>
#include <vector>

#include "base/cmpstate.h"
#include "codegen/cmpgen.h"
#include "front/cmpinit.h"
#include "front/cmpparse.h"
#include "front/cmptoken.h"
#include "front/qkcmpobj.h"
#include "front/quelix.h"
#include "qkhost.h"
#include "qkkernel.h"

namespace progcompiler {

struct Result {
    bool parsed = false;     // the front end accepted the program
    bool generated = false;  // its code was generated and compiled
    std::vector<std::string> log;
    // A message of the generator that the C compiler refused its text.
    bool internal() const {
        for (const auto &l : log)
            if (l.find("Internal error of the compiler") != std::string::npos) return true;
        return false;
    }
    std::string text() const {
        std::string t;
        for (const auto &l : log) t += l + "\n";
        return t;
    }
};

class Session {
public:
    // One compiler per entry of `options` (compile option text, may be
    // null), each with `nthreads` worker threads.
    explicit Session(const std::vector<const char *> &options, int nthreads = 1) {
        QKHostConfig cfg{};
        cfg.size = sizeof cfg;
        cfg.logSink = sink;
        cfg.logSinkCtx = &lines_;
        h_ = qkHostStart(&cfg);
        if (!h_) std::abort();
        iface_ = static_cast<QUELIXIFACE *>(h_->loadExtension(h_, U"quelix", 6, nullptr));
        if (!iface_ || !iface_->initializeQKCmp) std::abort();
        for (const char *o : options) {
            QKCMPINIT init{};
            init.errjnl = qkHostSessionLog(h_);
            init.nthreads = nthreads;
            init.opts.opttext = o;
            QKCMP *obj = iface_->initializeQKCmp(iface_, &init);
            if (!obj || !obj->gcmp || !obj->gcmp->cs) std::abort();
            compilers_.push_back(obj);
        }
    }
    ~Session() {
        for (QKCMP *obj : compilers_) iface_->terminateQKCmp(iface_, obj);
        if (iface_) iface_->hdr.release(iface_);
        if (h_) qkHostStop(h_);
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    size_t compilers() const { return compilers_.size(); }

    // Compiles `text` with compiler `which`; the compiler is purged after.
    Result compile(const std::string &text, size_t which = 0) {
        QKCMP *obj = compilers_.at(which);
        lines_.clear();
        Result r;
        r.parsed = parse(obj, text);
        if (r.parsed) {
            r.generated = word<int (*)(QKCMP *, void *)>(obj, QKCMPW_qkcmp_pdv)(obj, nullptr) == 0 &&
                          word<int (*)(QKCMP *, CMPGENOPTS *)>(obj, QKCMPW_qkcmp_gen)(obj, nullptr) == 0;
        }
        purge(obj);
        r.log.swap(lines_);
        return r;
    }

private:
    QKHandle *h_ = nullptr;
    QUELIXIFACE *iface_ = nullptr;
    std::vector<QKCMP *> compilers_;
    std::vector<std::string> lines_;

    static void sink(void *ctx, const char *line, size_t len) {
        static_cast<std::vector<std::string> *>(ctx)->emplace_back(line, len);
    }
    template <class F>
    static F word(QKCMP *obj, int w) {
        return reinterpret_cast<F>(obj->api[w - QKCMP_W_API]);
    }

    // One chunk per source line, after an empty first chunk, as qk pushes.
    static bool parse(QKCMP *obj, const std::string &text) {
        auto push = word<int (*)(QKCMP *, const QKChar *, int)>(obj, QKCMPW_qkcmp_push2);
        auto pars = word<int (*)(QKCMP *)>(obj, QKCMPW_qkcmp_pars);
        static const QKChar kEmpty[] = {0};
        bool pushed = push(obj, kEmpty, 0) == 0;
        std::vector<QKChar> wide;
        for (size_t pos = 0; pos < text.size() && pushed;) {
            size_t end = text.find('\n', pos);
            if (end == std::string::npos) end = text.size();
            size_t len = end - pos;
            if (len > 0 && text[pos + len - 1] == '\r') --len;
            size_t need = qkHostToWide(text.data() + pos, len, nullptr, 0);
            wide.assign(need + 1, 0);
            size_t n = qkHostToWide(text.data() + pos, len, wide.data(), wide.size());
            pushed = push(obj, wide.data(), static_cast<int>(n < need ? n : need)) == 0;
            pos = end + 1;
        }
        // The parse also drains what a failed push left queued.
        bool ok = pars(obj) == 0;
        return pushed && ok && obj->gcmp && obj->gcmp->status == 0;
    }

    // Forgets the last program and its errors.
    static void purge(QKCMP *obj) {
        GCMP *ctx = obj->gcmp;
        CMPSTATE *cs = ctx->cs;
        qkcmp_purge_program(ctx, 1);
        qkcmp_freeTokenizer(obj->pstate);
        cs->errflag = 0;
        cs->semstatus = 0;
        if (cs->status) *cs->status = 0;
        if (CMPPARSEREC *pr = cmpparserec(cs)) pr->actstatus = 0;
        ctx->status = 0;
    }
};

}  // namespace progcompiler

#endif  // TESTS_PROGCOMPILER_H
