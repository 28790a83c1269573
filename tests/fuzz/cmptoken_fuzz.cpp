// cmptoken_fuzz.cpp - fuzz target of the token callback: any bytes, pushed as
// source lines into a compiler of the library, are fetched token by token
// through qkcmp_tokenizer (labels, assignments, sum statements, merges, the
// statement text) and read back through the token readers, without a crash,
// a hang or a broken token record.
//
// Input: byte 0 sets the flags of the grammar actions (bit 0 signed numbers,
// bit 1 keyword before "=", bit 2 keyword before "("), bit 3 reads a SUBMIT
// block after the first statement; the rest is the source, one pushed line
// per line feed.  Bytes are characters U+0000-U+00FF.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "front/cmptoken.h"
#include "front/qkcmpobj.h"
#include "front/quelix.h"
#include "tests/fuzz/emptyefnc.h"
#include "qkhost.h"

namespace {

const QKBuiltinExt kBuiltins[] = {{"qkefnc", emptyEfncFactory}};

void check(bool ok) {
    if (!ok) std::abort();
}

// One kernel and one compiler for the whole run.
QKCMP *compiler() {
    static QKCMP *cmp = [] {
        QKHostConfig cfg{};
        cfg.size = sizeof cfg;
        cfg.builtins = kBuiltins;
        cfg.builtinCount = 1;
        cfg.logSink = [](void *, const char *, size_t) {};
        QKHandle *h = qkHostStart(&cfg);
        check(h != nullptr);
        auto *iface = static_cast<QUELIXIFACE *>(h->loadExtension(h, U"quelix", 6, nullptr));
        check(iface != nullptr);
        QKCMPINIT init{};
        QKCMP *c = iface->initializeQKCmp(iface, &init);
        check(c != nullptr);
        return c;
    }();
    return cmp;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0 || size > 1 << 16) return 0;
    QKCMP *cmp = compiler();
    check(qkcmp_initTokenizer(cmp) == QK_OK);
    CMPTOKSTATE *ts = cmptok_state(cmp);
    const uint8_t mode = data[0];
    std::u32string line;
    for (size_t i = 1; i <= size; i++) {
        if (i == size || data[i] == '\n') {
            check(qkcmp_push2(cmp, line.data(), int(line.size())) == 0);
            line.clear();
        } else {
            line += char32_t(data[i]);
        }
    }
    ts->signednum = mode & 1;
    ts->kwbeforeeq = (mode >> 1) & 1;
    ts->kwbeforeparen = (mode >> 2) & 1;
    ts->user->stmtstart = 1;
    QKParseGrammar *ctl = ts->parser->control(ts->parser);
    bool submitted = !(mode & 8);
    size_t tokens = 0;
    for (;;) {
        QKToken *t = nullptr;
        QKStatus st = qkcmp_tokenizer(cmp, ts->parser, ctl, &t);
        check(st == QK_OK && t);
        check(t->text && t->length <= t->capacity && t->text[t->length] == 0);
        if (t->kind == QKTOK_EOB) break;
        check(++tokens <= size + 1);
        CMPACTREC rec{};
        rec.kind = t->kind;
        rec.subkind = t->subkind;
        rec.qkcmp = cmp;
        rec.token = t;
        char buf[300];
        int n = xtokstr(&rec, buf);
        check(n >= -1 && n <= 257);
        double v;
        xtoknum(&rec, &v);
        char b8[8];
        xtok2char8(&rec, b8);
        check(xtoktransize(&rec) >= 1);
        if (t->kind == QKTOK_ENDJB) {
            cmptok_endstmt(cmp->gcmp);
            ts->user->stmtstart = 1;
            if (!submitted) {
                submitted = true;
                QKChar *text = nullptr;
                int64_t len = 0;
                st = qkcmp_gsrc(cmp, &text, &len);
                check(st == QK_OK ? text != nullptr : text == nullptr);
                if (text) qkcmp_gsrcRelease(cmp, text);
            }
        }
    }
    cmptok_endstmt(cmp->gcmp);
    return 0;
}
