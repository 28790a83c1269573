// where_fuzz.cpp - fuzz target of the WHERE-expression extension "hestrine"
// (qk print --where): any text is wrapped into its filter program, parsed,
// checked to be nothing but the wrapper and compiled, then evaluated over a
// few records.  Every text is taken or refused with one of the extension's
// codes, never a crash or a hang; an evaluation answers 0 or 1 and never
// writes into the record, whatever the text tried to add.
//
// Input: expressions one a line (at most four; the last through setexpr,
// the others through addexpr).  The records have x (a number) at 0, name
// (16 bytes of text) at 8 and y (a number) at 24.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "front/qkcmpaccess.h"
#include "front/qkcmpobj.h"
#include "qkhestrine.h"
#include "qkhost.h"

namespace {

struct Rec {
    double x;
    char name[16];
    double y;
};

int32_t resolve(void *, const char *name, int16_t len, QKHestrineLocation *loc) {
    const std::string n(name, static_cast<size_t>(len));
    if (n == "x" || n == "X") *loc = {0, 8, 1, 0, {}};
    else if (n == "name" || n == "NAME") *loc = {8, 16, 2, 0, {}};
    else if (n == "y" || n == "Y") *loc = {24, 8, 1, 0, {}};
    else return -1;
    return 0;
}

struct Session {
    QKHandle *h = nullptr;
    QKHestrineInterface *ext = nullptr;
    Session() {
        // The deliverables' folder holds libhestrine.so (the test sets it).
        setenv("QK_MODULE_DIR", QK_FUZZ_MODULE_DIR, 0);
        QKHostConfig cfg{};
        cfg.size = sizeof cfg;
        cfg.logSink = [](void *, const char *, size_t) {};
        h = qkHostStart(&cfg);
        if (!h) std::abort();
        ext = static_cast<QKHestrineInterface *>(h->loadExtension(h, U"hestrine", 8, nullptr));
        if (!ext) std::abort();
    }
    ~Session() {
        ext->hdr.release(ext);
        qkHostStop(h);
    }
};

bool known(int32_t rc) { return rc == 0 || (rc <= QKHESTRINE_E_NOMEM && rc >= QKHESTRINE_E_PARSE); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Session s;
    std::vector<std::string> exprs;
    std::string cur;
    for (size_t i = 0; i < size && exprs.size() < 4; i++) {
        if (data[i] == '\n') {
            exprs.push_back(cur);
            cur.clear();
        } else {
            cur += static_cast<char>(data[i]);
        }
    }
    if (exprs.size() < 4 && !cur.empty()) exprs.push_back(cur);
    QKHestrineInstance *in = s.ext->createInstance(s.ext, nullptr, 1, resolve, nullptr);
    if (!in) std::abort();
    auto define = reinterpret_cast<decltype(&qkcmp_symdefine)>(
        static_cast<QKCMP *>(in->cmp)->api[static_cast<int>(QKCMPW_qkcmp_symdefine) - static_cast<int>(QKCMP_W_API)]);
    define(static_cast<QKCMP *>(in->cmp), "name", 4, 'c', 'v');
    bool ok = true;
    for (size_t k = 0; k + 1 < exprs.size(); k++) {
        const int32_t rc = in->addexpr(in, exprs[k].data(), static_cast<int32_t>(exprs[k].size()), 0);
        if (!known(rc)) std::abort();
        ok = ok && rc == 0;
    }
    const std::string *last = exprs.empty() ? nullptr : &exprs.back();
    int32_t rc = in->setexpr(in, last ? last->data() : nullptr, last ? static_cast<int32_t>(last->size()) : 0, 0);
    if (!known(rc)) std::abort();
    rc = in->prepare(in);
    if (!known(rc)) std::abort();
    if (ok && rc == 0) {
        const double xs[] = {0, 4, -1e300};
        for (double x : xs) {
            Rec r{};
            r.x = x;
            std::memcpy(r.name, "Bob             ", 16);
            r.y = x / 2;
            const Rec before = r;
            const int32_t got = in->eval(in, &r, 0);
            if ((got != 0 && got != 1) || std::memcmp(&r, &before, sizeof r) != 0) std::abort();
        }
    }
    s.ext->destroyInstance(s.ext, in);
    return 0;
}
