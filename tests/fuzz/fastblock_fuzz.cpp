// fastblock_fuzz.cpp - fuzz target of the fast blocks: the input bytes choose
// a program of arithmetic statements and calls of SQRT, EXP, LOG, MIN,
// MAX, MOD, ROUND and the like (over operands that are now and then
// zero, huge, negative or missing, with IF/ELSE and labels between them,
// the branches of an IF now and then DO groups or IFs again),
// which is compiled twice, once with fast blocks and once with every
// statement on its checked code, and run twice by each.  The two logs (the
// run-time errors with their statement numbers and positions, and a PUT of
// every variable after each run) and the missing-value tally must be the
// same; a difference aborts.  An input whose first byte has its high bit
// set also asks for the derivatives of every variable with respect to v0
// and v1, PUTs them (GETDER) and runs once with derivatives and once
// without: the derivative code inside the blocks, unguarded in the fast
// copy, must give what the checked copy gives.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dataflow/cmpdfla.h"
#include "deriv/cmpder.h"
#include "tests/fuzz/fastcheck.h"

namespace {

using fastcheck::word;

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
    // A branch of an IF: an assignment or, two levels deep at most, a DO
    // group of one to three branches or an IF again (with an ELSE or not).
    auto branch = [&](auto &self, int depth) -> std::string {
        const unsigned c = next();
        if (depth < 2 && c % 4 == 1) {
            std::string t = "do;\n";
            for (unsigned k = 0; k <= (c >> 2) % 3; k++) t += self(self, depth + 1);
            return t + "end;\n";
        }
        if (depth < 2 && c % 4 == 2) {
            const std::string a = operand();
            std::string t = "if " + a + " > " + operand() + " then " + self(self, depth + 1);
            if (c & 16) t += "else " + self(self, depth + 1);
            return t;
        }
        const std::string t = target();
        return t + " = " + expr() + ";\n";
    };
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
    // Bytes left over: statements among IFs whose branches are DO groups
    // and IFs (after the others, so that the inputs above keep their
    // programs).
    for (int n = 0; n < 24 && pos < size; n++) {
        const unsigned b = next();
        if (b % 4 == 0) {
            const std::string c = operand();
            text += "if " + c + " > " + operand() + " then " + branch(branch, 0);
            if (b & 4) text += "else " + branch(branch, 0);
        } else {
            const std::string t = target();
            text += t + " = " + expr() + ";\n";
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

bool gDer = false;
bool prepare(QKCMP *obj) { return !gDer || differentiate(obj); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 4096) return 0;
    const std::string text = program(data, size);
    const bool der = derivatives(data, size);
    gDer = der;
    const std::string fast = fastcheck::runlog(text, false, prepare, der ? 1 : 0);
    const std::string checked = fastcheck::runlog(text, true, prepare, der ? 1 : 0);
    if (std::getenv("FASTBLOCK_SHOW")) std::fprintf(stderr, "%s--- log\n%s", text.c_str(), fast.c_str());
    if (fast != checked) {
        std::fprintf(stderr, "fast and checked runs differ for\n%s\n--- fast\n%s--- checked\n%s", text.c_str(),
                     fast.c_str(), checked.c_str());
        std::abort();
    }
    return 0;
}
