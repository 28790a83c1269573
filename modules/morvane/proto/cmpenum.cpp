// Enumeration constants of loaded prototype packages as macro variables of
// the session, and the copy of a buffered journal's messages to the log in
// the session encoding.
#include "modules/morvane/proto/cmpenum.h"

#include <cstring>
#include <string>

#include "base/cmpoptsw.h"
#include "external/efnmodel.h"
#include "modules/common/mcn.h"
#include "modules/morvane/mcnhost.h"
#include "qknls.h"
#include "random/zrng.h"
#include "qkservices.h"

namespace {

constexpr uint32_t kSinkTag = 0x6F76656E;
constexpr QKStatus kNoSink = 0x80000805u;
constexpr int64_t kPieceUnits = 8180;
constexpr size_t kPieceBytes = 16380;

bool debugp(GCMP *ctx) {
    const CMPOPTSW *sw = ctx ? cmpoptsw(ctx->cs) : nullptr;
    return sw && sw->debugp;
}

const char *directive(int severity) { return severity >= 4 ? "%1z" : severity == 3 ? "%2z" : severity == 2 ? "%3z" : ""; }

// The leading severity directive of a text ("%1z" to "%3z"), or 0.
int leadingDirective(const char *text) {
    if (text[0] == '%' && text[1] >= '1' && text[1] <= '3' && text[2] == 'z') return text[1] - '0';
    return 0;
}

// The piece is always an argument of "%s"; the format holds at most one of
// the fixed severity directives before it.
void write(const CMPJNLSINK *sink, const char *directive, const char *piece) {
    if (!mcn_hostvec) return;
    const std::string fmt = std::string(directive) + "%s";
    if (sink->mode & CMPJNL_SECOND) hostSvc39_94(sink->out, fmt.c_str(), piece);
    else hostJnlPrintf(sink->out, static_cast<int32_t>(0), fmt.c_str(), piece);
}

void replayLine(void *ctx, const QKChar *text, size_t length, int severity) {
    cmpjnl_sink(static_cast<CMPJNLSINK *>(ctx), text, static_cast<int64_t>(length), severity);
}

}  // namespace

extern "C" {

int cmpenum_macros(EFNSTATE *efn, GCMP *ctx, int all) {
    if (!efn || !mcn_hostvec) return 0;
    void *table = reinterpret_cast<void *>(hostSvc40_277(Exported_QKHandle));
    const bool trace = debugp(ctx);
    for (EFNDECL *e = efn->enums; e; e = e->next) {
        // The registered byte of an enumeration is its done mark.
        if (e->registered && !all) continue;
        e->registered = 1;
        if (trace)
            hostLogDebug("********External enumeration = %*s", static_cast<int>(e->name.len), e->name.text);
        for (EFNARG *m = e->args; m; m = m->next) {
            const auto len = static_cast<int>(m->name.len);
            const double value = m->value;
            if (!table || hostMacroVarSet(table, m->name.text, static_cast<int64_t>(len), value, 'L', 0) != 1) {
                mcn_log(MCN_ERROR, "Unable to create macro for ENUM %.*s.", len, m->name.text);
                continue;
            }
            if (trace) hostLogPrintf(" name = %*s, value = %i ", len, m->name.text, static_cast<int>(m->value));
        }
    }
    return 0;
}

int cmpjnl_sink(CMPJNLSINK *sink, const QKChar *text, int64_t len, int severity) {
    if (!sink || !text || len <= 0) return 0;
    const char *prefix = "";
    // "WORD: " of notes, warnings and errors becomes the severity's directive.
    if ((sink->mode & CMPJNL_SEVERITY) && severity >= 2) {
        int64_t colon = -1;
        for (int64_t i = 0; i < len; i++)
            if (text[i] == ':') {
                colon = i;
                break;
            }
        if (colon >= 0) {
            int64_t from = colon + 1;
            if (from < len && text[from] == ' ') from++;
            if (from >= len) return 0;
            text += from;
            len -= from;
            prefix = directive(severity);
        }
    }
    char piece[kPieceBytes + 4];
    for (int64_t at = 0; at < len; at += kPieceUnits) {
        const int64_t n = len - at < kPieceUnits ? len - at : kPieceUnits;
        size_t bytes = 0;
        bool converted = false;
        if (sink->conv && sink->conv->convert) {
            size_t written = 0;
            if (sink->conv->convert(sink->conv, text + at, static_cast<size_t>(n) * sizeof(QKChar), piece, kPieceBytes,
                                    &written, nullptr) == QK_OK) {
                bytes = written;
                converted = true;
            }
        }
        if (!converted) {
            for (int64_t i = 0; i < n; i++) piece[i] = static_cast<char>(text[at + i] & 0xFF);
            bytes = static_cast<size_t>(n);
        }
        piece[bytes] = 0;
        // A zero byte inside ends the piece's text: what follows it is lost
        // rather than read past.
        const char *body = piece;
        const char *head = prefix;
        if (sink->mode & CMPJNL_HOSTFORMAT) {
            // Only a leading severity directive of the text is honoured; the
            // rest is text, never a format.
            if (int d = leadingDirective(piece)) {
                head = directive(d == 1 ? 4 : d == 2 ? 3 : 2);
                body = piece + 3;
            }
        }
        // A piece ending in eight bytes 0x05 is marked for a third output
        // routine, which this kernel does not have: the mark is dropped and
        // the piece written as the others.
        const size_t blen = std::strlen(body);
        if (blen >= 8 && std::memcmp(body + blen - 8, "\x05\x05\x05\x05\x05\x05\x05\x05", 8) == 0)
            piece[body - piece + static_cast<std::ptrdiff_t>(blen) - 8] = 0;
        write(sink, head, body);
        if (at == 0) prefix = "";
    }
    return 0;
}

int cmpsession_cei(void *out, QKJournal *jnl, uint32_t mode) {
    QKHandle *h = Exported_QKHandle;
    if (!jnl || !h || !h->service) return static_cast<int>(kNoSink);
    CMPJNLSINK sink{};
    sink.tag = kSinkTag;
    sink.mode = mode;
    sink.out = out;
    QKNls *n = h->nls;
    if (!n || !n->openTranscoder || n->openTranscoder(n, QK_CEI_QKCHAR, zSessCei(), &sink.conv) != QK_OK)
        sink.conv = nullptr;
    QKSvcJnlReplay r{jnl, &sink, replayLine};
    const QKStatus st = h->service(h, QK_SVC_JNLREPLAY, &r, 0);
    if (sink.conv && sink.conv->release) sink.conv->release(sink.conv);
    return st == QK_OK ? 0 : static_cast<int>(kNoSink);
}

}  // extern "C"
