// cmpdsxutil.cpp - small helpers the files of the data-set layer share
// (cmpdsxint.h): texts between UTF-8 and the service's wide text, quoted
// identifiers, the handle's pool, messages, and one statement run with
// bound values.
#include "dataset/cmpdsxint.h"

#include <cctype>

#include "base/client/qkclient.h"
#include "base/qkwideutf8.h"
#include "base/qkzclient.h"

namespace cmpdsx {

// QKEDCM_SUCCESS_INFO counts as success too, so run goes on after a call that succeeded with a
// diagnostic.
bool isOk(QKStatus st) { return st == 0 || st == QKEDCM_SUCCESS_INFO; }

std::string utf8(const QKChar *w, size_t n) { return qk_wide_to_utf8(w, n); }

std::u32string wide(std::string_view s) {
    std::u32string w;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        // Bytes 0x80 to 0xC1 get n = 2 above but cannot begin a UTF-8 sequence. They, and a
        // sequence cut off by the end of s, become U+FFFD one byte at a time.
        if (i + n > s.size() || (n > 1 && c < 0xC2)) {
            w += 0xFFFD;
            i++;
            continue;
        }
        // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07
        // for four. C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
        uint32_t v = n == 1 ? c : c & (0x3F >> (n - 1));
        for (int k = 1; k < n; k++) v = (v << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        w += static_cast<QKChar>(v);
        i += n;
    }
    return w;
}

std::string quoted(std::string_view name) {
    std::string q = "\"";
    for (char c : name) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + "\"";
}

std::string_view memberOf(const CMPDSX *d) {
    int64_t n = d->memlen < 0 ? 0 : d->memlen > CMPDSX_MAX_MEMBER ? CMPDSX_MAX_MEMBER : d->memlen;
    return {d->member, static_cast<size_t>(n)};
}

std::string upperOf(std::string_view s) {
    std::string u(s);
    for (char &c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

// A size of 0 asks for one byte. addConds relies on the zero fill to end its values.
void *palloc(CMPDSX *d, size_t n) { return d->usepool->alloc(d->usepool, n ? n : 1, QK_ZEROFILL); }

void pfree(CMPDSX *d, void *p) {
    if (p) d->usepool->free(d->usepool, p);
}

void messageText(CMPDSX *d, const char32_t *fmt, const std::string &arg) {
    if (!d->jnl) return;
    std::u32string f(fmt);
    qklMessageToJnl(d->jnl, QK_LVL_ERROR, f.data(), f.size(), arg.c_str());
}

bool run(CMPDSX *d, const std::string &sql, const std::vector<std::string> &values, int64_t *rows) {
    if (!d->ext || !d->dbc) return false;
    QKEdcmHandle *s = nullptr;
    if (!isOk(d->ext->allocStmt(d->dbc, &s))) return false;
    // Sized once before the loop: each binding is given the address of its element, which must not
    // move before execDirect has run.
    std::vector<int64_t> lens(values.size());
    QKStatus st = QK_OK;
    for (size_t i = 0; i < values.size() && isOk(st); i++) {
        lens[i] = static_cast<int64_t>(values[i].size());
        st = d->ext->bindParameter(s, static_cast<uint16_t>(i + 1), QKEDCM_C_CHAR, QKEDCM_SQL_CHAR,
                                   static_cast<uint64_t>(lens[i]), const_cast<char *>(values[i].data()), lens[i],
                                   &lens[i]);
    }
    std::u32string w = wide(sql);
    if (isOk(st)) st = d->ext->execDirect(s, w.data(), w.size());
    // A failed row count does not fail the statement but reports 0 rows; when the statement itself
    // fails, *rows stays as it was.
    if (isOk(st) && rows && !isOk(d->ext->rowCount(s, rows))) *rows = 0;
    d->ext->freeHandle(s);
    return isOk(st);
}

} // namespace cmpdsx
