// fastblock_fuzz.cpp - fuzz target of the fast blocks: the input bytes choose
// a program of arithmetic statements and calls of SQRT, EXP, LOG, MIN,
// MAX, MOD, ROUND and the like (over operands that are now and then
// zero, huge, negative or missing, with IF/ELSE and labels between them),
// which is compiled twice, once with fast blocks and once with every
// statement on its checked code, and run twice by each.  The two logs (the
// run-time errors with their statement numbers and positions, and a PUT of
// every variable after each run) and the missing-value tally must be the
// same; a difference aborts.  An input whose first byte has its high bit
// set also asks for the derivatives of every variable with respect to v0
// and v1, PUTs them (GETDER) and runs once with derivatives and once
// without: the derivative code inside the blocks, unguarded in the fast
// copy, must give what the checked copy gives.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "codegen/cmpgen.h"
#include "dataflow/cmpdfla.h"
#include "deriv/cmpder.h"
#include "front/cmprun.h"
#include "runtime/cmperr.h"
#include "runtime/cmpexi.h"
#include "front/qkcmpobj.h"
#include "front/quelix.h"
#include "emptyefnc.h"
#include "qkhost.h"
#include "qkkernel.h"

namespace {

const QKBuiltinExt kBuiltins[] = {{"qkefnc", emptyEfncFactory}};

std::string gLog;
void collect(void *, const char *text, size_t len) {
    gLog.append(text, len);
    gLog += '\n';
}

struct Process {
    QKHandle *h = nullptr;
    QUELIXIFACE *iface = nullptr;
    Process() {
        // The kernel's own host functions (MIN, MAX, MOD, ...) where it
        // serves them, else a stand-in without any.
        QKHostConfig cfg{};
        cfg.size = sizeof cfg;
        cfg.logSink = collect;
        h = qkHostStart(&cfg);
        auto *efnc = h ? static_cast<QKExtHeader *>(h->loadExtension(h, U"qkefnc", 6, nullptr)) : nullptr;
        if (efnc && efnc->release) efnc->release(efnc);
        if (!efnc) {
            if (h) qkHostStop(h);
            cfg.builtins = kBuiltins;
            cfg.builtinCount = 1;
            h = qkHostStart(&cfg);
        }
        if (!h) std::abort();
        iface = static_cast<QUELIXIFACE *>(h->loadExtension(h, U"quelix", 6, nullptr));
        if (!iface || !iface->initializeQKCmp) std::abort();
    }
    ~Process() {
        if (iface) iface->hdr.release(iface);
        if (h) qkHostStop(h);
    }
};

Process &process() {
    static Process p;
    return p;
}

template <class F>
F word(QKCMP *obj, int w) {
    return reinterpret_cast<F>(obj->api[w - QKCMP_W_API]);
}

constexpr int kVars = 6, kWrt = 2;

bool derivatives(const uint8_t *data, size_t size) { return size > 0 && (data[0] & 0x80); }
const char *const kConstants[] = {"0", "1", "2", "3", "0.5", "1e300", "-4", ".", "7", "1e-300"};
const char *const kOps[] = {" + ", " - ", " * ", " / "};
// Functions with an unguarded form inside a block: their domains and
// ranges meet the constants above (0, negatives, 1e300, missing).
const char *const kCalls1[] = {"sqrt", "exp", "log", "log2", "log10", "abs", "sign", "round"};
const char *const kCalls2[] = {"min", "max", "mod", "round"};
constexpr size_t kNCalls1 = sizeof kCalls1 / sizeof *kCalls1, kNCalls2 = sizeof kCalls2 / sizeof *kCalls2;

// The program the bytes choose; every variable is PUT after each statement
// run of the program as a whole.
std::string program(const uint8_t *data, size_t size) {
    size_t pos = 0;
    auto next = [&]() -> unsigned { return pos < size ? data[pos++] : 0; };
    auto operand = [&]() -> std::string {
        unsigned b = next();
        if (b & 1) return "v" + std::to_string((b >> 1) % kVars);
        return kConstants[(b >> 1) % (sizeof kConstants / sizeof *kConstants)];
    };
    auto expr = [&]() -> std::string {
        unsigned b = next();
        switch (b % 8) {
        case 0: return operand();
        case 1: return "-" + operand();
        case 2: return operand() + " ** 2";
        case 3: return operand() + kOps[(b >> 3) % 4] + operand();
        case 5: return std::string(kCalls1[(b >> 3) % kNCalls1]) + "(" + operand() + ")";
        case 6: {
            std::string a = operand();
            return std::string(kCalls2[(b >> 3) % kNCalls2]) + "(" + a + ", " + operand() + ")";
        }
        case 7: {
            std::string a = operand();
            return std::string(kCalls1[(b >> 3) % kNCalls1]) + "(" + a + kOps[(b >> 6) % 4] + operand() + ")";
        }
        default: return operand() + kOps[(b >> 3) % 4] + "(" + operand() + kOps[(b >> 5) % 4] + operand() + ")";
        }
    };
    auto target = [&]() { return "v" + std::to_string(next() % kVars); };
    std::string text;
    for (int i = 0; i < kVars; i++) text += "v" + std::to_string(i) + " = " + operand() + ";\n";
    int labels = 0;
    for (int n = 0; n < 40 && pos < size; n++) {
        unsigned b = next();
        if (b % 8 == 0) {
            std::string c = operand();
            text += "if " + c + " > " + operand() + " then " + target() + " = " + expr() + ";\n";
            if (b & 8) text += "else " + target() + " = " + expr() + ";\n";
        } else if (b % 8 == 1) {
            text += "l" + std::to_string(labels++) + ": " + target() + " = " + expr() + ";\n";
        } else {
            text += target() + " = " + expr() + ";\n";
        }
    }
    text += "put";
    for (int i = 0; i < kVars; i++) text += " v" + std::to_string(i) + "=";
    text += ";\n";
    if (derivatives(data, size)) {
        for (int i = 0; i < kVars; i++)
            for (int w = 0; w < kWrt; w++)
                text += "d" + std::to_string(i) + "_" + std::to_string(w) + " = getder(v" + std::to_string(i) + ", v" +
                        std::to_string(w) + ");\n";
        text += "put";
        for (int i = 0; i < kVars; i++)
            for (int w = 0; w < kWrt; w++) text += " d" + std::to_string(i) + "_" + std::to_string(w) + "=";
        text += ";\n";
    }
    return text;
}

// The derivatives of every variable with respect to the first kWrt, asked
// as the host asks them (first order, guarded by the run's level).
bool differentiate(QKCMP *obj) {
    auto find = word<CMPSYM *(*)(QKCMP *, const char *, int64_t, int)>(obj, QKCMPW_qkcmp_symfind);
    std::vector<void *> of, wrt;
    for (int i = 0; i < kVars; i++) {
        const std::string n = "v" + std::to_string(i);
        CMPSYM *s = find(obj, n.c_str(), static_cast<int64_t>(n.size()), 0);
        if (!s) return false;
        of.push_back(s);
        if (i < kWrt) wrt.push_back(s);
    }
    CMPLIST ofl{static_cast<int64_t>(of.size()), static_cast<int64_t>(of.size()), of.data(), nullptr};
    CMPLIST wrtl{static_cast<int64_t>(wrt.size()), static_cast<int64_t>(wrt.size()), wrt.data(), nullptr};
    CMPDFLAREQ dreq{};
    if (qkcmp_dfla(obj, &dreq) != 0) return false;
    CMPDERREQ r{};
    r.ofvars = &ofl;
    r.wrtvars = &wrtl;
    r.set = 1;
    r.kind = 'p';
    r.guard = 1;
    const bool ok = qkcmp_der(obj, &r, 0) == 0;
    qkcmp_derf(obj, &r.result);
    return ok;
}

// Compiles and runs the program twice; the log of it all.
std::string runlog(const std::string &text, bool checked, bool der) {
    Process &p = process();
    QKCMPINIT init{};
    init.errjnl = qkHostSessionLog(p.h);
    init.nthreads = 1;
    QKCMP *obj = p.iface->initializeQKCmp(p.iface, &init);
    if (!obj) std::abort();
    gLog.clear();
    auto push = word<int (*)(QKCMP *, const QKChar *, int)>(obj, QKCMPW_qkcmp_push2);
    static const QKChar kEmpty[] = {0};
    bool ok = push(obj, kEmpty, 0) == 0;
    size_t start = 0;
    while (ok && start < text.size()) {
        size_t end = text.find('\n', start);
        std::u32string line(text.begin() + static_cast<std::ptrdiff_t>(start),
                            text.begin() + static_cast<std::ptrdiff_t>(end));
        ok = push(obj, reinterpret_cast<const QKChar *>(line.c_str()), static_cast<int>(line.size())) == 0;
        start = end + 1;
    }
    ok = ok && word<int (*)(QKCMP *)>(obj, QKCMPW_qkcmp_pars)(obj) == 0 && obj->gcmp->status == 0;
    ok = ok && (!der || differentiate(obj));
    ok = ok && word<int (*)(QKCMP *, void *)>(obj, QKCMPW_qkcmp_pdv)(obj, nullptr) == 0;
    CMPGENOPTS opts{};
    opts.flags = checked ? 4 : 0;
    ok = ok && word<int (*)(QKCMP *, CMPGENOPTS *)>(obj, QKCMPW_qkcmp_gen)(obj, &opts) == 0;
    CMPEXIARGS args{1, 0, 0, -1, 0, 0};
    if (ok) word<void (*)(QKCMP *, int, CMPEXIARGS *)>(obj, QKCMPW_qkcmp_exi)(obj, 0, &args);
    std::string out = ok ? "" : "(no compile)\n";
    for (int r = 0; ok && r < 2; r++) {
        CMPRUNREQ req{};
        req.derlevel = der && r == 0 ? 1 : 0;
        req.logjnl = req.lstjnl = qkHostSessionLog(p.h);
        int rc = word<int (*)(QKCMP *, CMPRUNREQ *)>(obj, QKCMPW_qkcmp_run)(obj, &req);
        out += "rc=" + std::to_string(rc) + " errors=" + std::to_string(req.errors) + "\n";
    }
    // The missing-value tally: each place with its count.
    CMPTHREAD *t = ok ? qkcmp_getthread(obj, 0) : nullptr;
    for (const CMPTALLY *m = t && t->m ? cmperr_exec(t)->misshead : nullptr; m; m = m->next)
        out += "tally " + std::to_string(m->stnum) + " " + std::to_string(m->srcpos) + " " + std::to_string(m->count) + "\n";
    p.iface->terminateQKCmp(p.iface, obj);
    // A program neither copy compiles fails in both at different lines of
    // the unit: the line is left out of the comparison.
    std::string log = gLog;
    for (size_t at = log.find("unit:"); at != std::string::npos; at = log.find("unit:", at + 5)) {
        size_t end = at + 5;
        while (end < log.size() && std::isdigit(static_cast<unsigned char>(log[end]))) end++;
        log.erase(at + 5, end - at - 5);
    }
    return log + out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 4096) return 0;
    const std::string text = program(data, size);
    const bool der = derivatives(data, size);
    const std::string fast = runlog(text, false, der);
    const std::string checked = runlog(text, true, der);
    if (std::getenv("FASTBLOCK_SHOW")) std::fprintf(stderr, "%s--- log\n%s", text.c_str(), fast.c_str());
    if (fast != checked) {
        std::fprintf(stderr, "fast and checked runs differ for\n%s\n--- fast\n%s--- checked\n%s", text.c_str(),
                     fast.c_str(), checked.c_str());
        std::abort();
    }
    return 0;
}
