// The JSON writer extension "qkejson": a streaming writer that appends
// compact JSON text as it is written, over nlohmann-json for the escaping
// of texts (RFC 8259, invalid UTF-8 replaced); numbers get the shortest
// text that reads back.
#include "qkejson.h"
#include "kernel/ext/extheader.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

struct QKJsonWriter {
    std::string out;
    // One entry per open container: true for an object; the count of its
    // values decides whether a comma comes first.
    std::vector<std::pair<bool, int64_t>> open;
    bool done = false;   // the outermost value is complete
    bool broken = false; // memory ran out once: every operation fails
};

namespace {

struct Extension {
    QKEjsonInterface iface; // first: the record handed to clients
};

void appendText(std::string &out, const char *s, size_t n) {
    nlohmann::json j = std::string(s ? s : "", s ? n : 0);
    out += j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The separator and key of the next value; QKEJSON_E_STATE when the key
// does not fit where the value goes.
QKStatus prefix(QKJsonWriter *w, const char *key, size_t keylen) {
    if (w->broken) return QK_E_NOMEM;
    if (w->open.empty()) {
        if (w->done || key) return QKEJSON_E_STATE;
        return QK_OK;
    }
    auto &top = w->open.back();
    if (top.first != (key != nullptr)) return QKEJSON_E_STATE;
    if (top.second++ > 0) w->out += ',';
    if (key) {
        appendText(w->out, key, keylen);
        w->out += ':';
    }
    return QK_OK;
}

// Runs one write; a failed allocation marks the writer broken.
template <class F>
QKStatus guarded(QKJsonWriter *w, const char *key, size_t keylen, F body) {
    if (!w) return QK_E_INVALIDARG;
    try {
        QKStatus st = prefix(w, key, keylen);
        if (st != QK_OK) return st;
        body();
        if (w->open.empty()) w->done = true;
        return QK_OK;
    } catch (...) {
        w->broken = true;
        return QK_E_NOMEM;
    }
}

QKJsonWriter *jsCreate(void *) { return new (std::nothrow) QKJsonWriter{}; }

QKStatus jsBeginObject(QKJsonWriter *w, const char *key, size_t keylen) {
    return guarded(w, key, keylen, [&] {
        w->out += '{';
        w->open.emplace_back(true, 0);
    });
}

QKStatus jsBeginArray(QKJsonWriter *w, const char *key, size_t keylen) {
    return guarded(w, key, keylen, [&] {
        w->out += '[';
        w->open.emplace_back(false, 0);
    });
}

QKStatus jsEnd(QKJsonWriter *w) {
    if (!w) return QK_E_INVALIDARG;
    if (w->broken) return QK_E_NOMEM;
    if (w->open.empty()) return QKEJSON_E_STATE;
    try {
        w->out += w->open.back().first ? '}' : ']';
    } catch (...) {
        w->broken = true;
        return QK_E_NOMEM;
    }
    w->open.pop_back();
    if (w->open.empty()) w->done = true;
    return QK_OK;
}

QKStatus jsText(QKJsonWriter *w, const char *key, size_t keylen, const char *value, size_t len) {
    return guarded(w, key, keylen, [&] { appendText(w->out, value, len); });
}

QKStatus jsInteger(QKJsonWriter *w, const char *key, size_t keylen, int64_t value) {
    return guarded(w, key, keylen, [&] { w->out += std::to_string(value); });
}

// The shortest text that reads back as value, with at most p significant
// digits (the nearest text of p digits when the shortest has more).
std::string shortest(double value, int p) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    std::string t(buf, r.ptr);
    int digits = 0;
    bool lead = true;
    for (char c : t) {
        if (c == 'e') break;
        if (c < '0' || c > '9' || (lead && c == '0')) continue;
        lead = false;
        digits++;
    }
    if (digits > p) {
        r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, p);
        t.assign(buf, r.ptr);
    }
    return t;
}

QKStatus jsNumber(QKJsonWriter *w, const char *key, size_t keylen, double value, int32_t precision) {
    return guarded(w, key, keylen, [&] {
        if (!std::isfinite(value)) {
            w->out += "null";
            return;
        }
        w->out += shortest(value, precision >= 1 && precision <= 17 ? precision : 17);
    });
}

QKStatus jsNull(QKJsonWriter *w, const char *key, size_t keylen) {
    return guarded(w, key, keylen, [&] { w->out += "null"; });
}

QKStatus jsResult(QKJsonWriter *w, const char **text, size_t *len) {
    if (!w || !text || !len) return QK_E_INVALIDARG;
    if (w->broken) return QK_E_NOMEM;
    *text = w->out.c_str();
    *len = w->out.size();
    return QK_OK;
}

void jsDestroy(QKJsonWriter *w) { delete w; }

}  // namespace

extern "C" void *qkejsonCreateExtension(QKHandle *, QKJournal *) {
    auto *ext = new (std::nothrow) Extension{};
    if (!ext) return nullptr;
    QKEjsonInterface &f = ext->iface;
    qkext::fillHeader(f.hdr, ext);
    f.create = jsCreate;
    f.beginObject = jsBeginObject;
    f.beginArray = jsBeginArray;
    f.end = jsEnd;
    f.text = jsText;
    f.integer = jsInteger;
    f.number = jsNumber;
    f.null = jsNull;
    f.result = jsResult;
    f.destroy = jsDestroy;
    return &ext->iface;
}
