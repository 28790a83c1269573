// Formats of a compiler: the kernel's format service set up per compiler
// context, format texts read and loaded with their width and decimals
// clamped to what the format allows, and formatting that any number of
// worker threads do at once with one shared format record.
#include "runtime/cmpfmt.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "base/client/qkclient.h"
#include "base/cmpmem.h"

namespace {

// With no error journal set the message is dropped, so callers still have to signal the failure
// through their own return value.
void report(GCMP *ctx, QKStatus code) {
    if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, code);
}

// The status word belongs to the compile state and is reached by pointer; a context without a
// state or without that word is left alone.
void setstatus(GCMP *ctx, int32_t v) {
    if (ctx->cs && ctx->cs->status) *ctx->cs->status = v;
}

QKHandle *kernel() { return Exported_QKHandle; }

// The C-locale reader behind a missing locale number reader: the whole text,
// blanks aside, must be one decimal number.
QKStatus creadnum(const char *p, size_t n, double *out) {
    while (n > 0 && (*p == ' ' || *p == '\t')) ++p, --n;
    while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\t')) --n;
    // Empty text and text made of blanks alone end here, before *p is looked at below.
    if (n == 0) return QK_E_NOTNUMBER;
    // std::from_chars takes no leading plus, so "+5" is stepped on to "5". "+-5" and "++5" keep
    // their plus and are then refused, as is a lone "+".
    if (*p == '+' && n > 1 && p[1] != '-' && p[1] != '+') ++p, --n;
    double v = 0;
    auto r = std::from_chars(p, p + n, v, std::chars_format::general);
    // A well-formed number too large for a double, such as 1e999, gets its own status. The
    // caller's *out is written only on success.
    if (r.ec == std::errc::result_out_of_range) return QK_E_NUMRANGE;
    // The pointer test refuses trailing text: for "12abc" the conversion succeeds but stops after
    // "12", short of p + n.
    if (r.ec != std::errc() || r.ptr != p + n) return QK_E_NOTNUMBER;
    *out = v;
    return QK_OK;
}

// The format reference cmpfmt made for an information record, or null.
CMPFMTREF *fmtref(const CMPSYMI *info) {
    // The format object slot can hold records of other makers; the tag is what permits treating
    // one as a CMPFMTREF.
    auto *r = reinterpret_cast<CMPFMTREF *>(info->fmtobj);
    return r && r->tag == CMPFMT_REF_TAG ? r : nullptr;
}

// Release entry of a format reference. It gives back the small record but not the format it points
// to, which belongs to the format service. The size passed must match the one allocated in cmpfmt.
void refrelease(CMPFMTOBJ *obj, GCMP *ctx, int) {
    auto *r = reinterpret_cast<CMPFMTREF *>(obj);
    r->tag = 0;
    r->format = nullptr;
    if (ctx && ctx->cs && ctx->cs->mainpool) cmprelease(ctx->cs->mainpool, r, sizeof *r, CMPMU_OTHER);
}

}  // namespace

extern "C" {

CMPFMTCTX *cmpfmt_ctx(GCMP *ctx) {
    return ctx ? static_cast<CMPFMTCTX *>(ctx->further[CMPFMT_GCMP_SLOT]) : nullptr;
}

// Builds the members in the order they depend on each other: locale, extension, service, then
// BEST. Each stage runs only while its member is still null, so a call after a failure resumes at
// the stage that failed, and a call after full success changes nothing and returns 0.
int cmpfmt_qkinit(GCMP *ctx, void *locname, int32_t len, int64_t *) {
    if (!ctx || !ctx->cs || !ctx->cs->mainpool) return 1;
    QKHandle *h = kernel();
    CMPFMTCTX *f = cmpfmt_ctx(ctx);
    if (!f) {
        // The zero fill matters: a null member is how the stages below know that they have not
        // been done.
        f = static_cast<CMPFMTCTX *>(cmpalloc(ctx->cs, ctx->cs->mainpool, sizeof *f, QK_ZEROFILL, CMPMU_OTHER));
        if (!f) return 1;
        ctx->further[CMPFMT_GCMP_SLOT] = f;
    }
    // The locale handle: the name given (wide, ASCII letters only), else en_US.
    if (!f->locale.name) {
        std::string name;
        const auto *w = static_cast<const QKChar *>(locname);
        for (int32_t i = 0; w && i < len && w[i]; ++i) {
            // The position test leaves room for the terminator: locname has 64 bytes, so at most
            // 63 characters are taken and a longer name is refused, not cut.
            if (w[i] > 0x7F || i >= static_cast<int32_t>(sizeof f->locname) - 1) {
                name.clear();
                report(ctx, QKCMP_FMT_LOCALE);
                setstatus(ctx, 1);
                return 1;
            }
            name += static_cast<char>(w[i]);
        }
        // A null name, a length of zero or a leading zero character all arrive here with an empty
        // string.
        if (name.empty()) name = "en_US";
        if (!h || !h->defaultLocale) {
            report(ctx, QKCMP_FMT_LOCALE);
            setstatus(ctx, 1);
            return 1;
        }
        // The locale handle points at the copy inside the context record, so the name lives
        // exactly as long as the record and the caller's buffer may go away.
        std::memcpy(f->locname, name.c_str(), name.size() + 1);
        f->locale.owner = h->defaultLocale->owner;
        f->locale.name = f->locname;
        // The number reader is optional. When it stays null, set-up still goes on and
        // cmpfmt_readnum uses the C-locale reader.
        if (h->nls && h->nls->number) f->number = h->nls->number(h->nls, f->locname, name.size());
    }
    if (!f->ext) {
        f->ext = h && h->loadExtension
                     ? static_cast<QKEfmtInterface *>(h->loadExtension(h, U"qkefmt", 6, nullptr))
                     : nullptr;
        if (!f->ext) {
            report(ctx, QKCMP_FMT_LOAD);
            setstatus(ctx, 1);
            return 1;
        }
    }
    if (!f->svc) {
        f->svc = f->ext->createService ? f->ext->createService(f->ext, &f->locale) : nullptr;
        if (!f->svc) return 1;
    }
    if (!f->best) {
        // A writable array is needed because cmpfmt_loadTheFormat upper-cases the name in place.
        QKChar best[] = U"BEST";
        f->best = cmpfmt_loadTheFormat(ctx, best, 4, 'f');
        if (!f->best) {
            report(ctx, QKCMP_FMT_BEST);
            return 1;
        }
    }
    return 0;
}

// Takes things down in the reverse order of cmpfmt_qkinit: BEST is released through the service,
// and the service through the extension, so each must go before the one it needs. Works on a
// partly built context too, since every step tests its members first.
void cmpfmt_qkfree(GCMP *ctx) {
    CMPFMTCTX *f = cmpfmt_ctx(ctx);
    if (!f) return;
    if (f->best && f->ext && f->svc && f->ext->release) f->ext->release(f->svc, f->best);
    f->best = nullptr;
    if (f->svc && f->ext && f->ext->destroyService) f->ext->destroyService(f->svc);
    f->svc = nullptr;
    if (f->ext && f->ext->hdr.release) f->ext->hdr.release(f->ext);
    f->ext = nullptr;
    f->locale = QKLocale{};
    f->number = nullptr;
    // The slot is cleared before the record is given back, so that cmpfmt_ctx returns null from
    // here on instead of a dead pointer.
    ctx->further[CMPFMT_GCMP_SLOT] = nullptr;
    if (ctx->cs && ctx->cs->mainpool) cmprelease(ctx->cs->mainpool, f, sizeof *f, CMPMU_OTHER);
}

// Needs the extension and service already in the context, which is why cmpfmt_qkinit calls it
// last. Only ASCII letters are changed; "$", digits and other characters go to the service as they
// are.
const QKFormat *cmpfmt_loadTheFormat(GCMP *ctx, QKChar *name, size_t len, int kind) {
    CMPFMTCTX *f = cmpfmt_ctx(ctx);
    if (!f || !f->ext || !f->svc || !f->ext->load || !name || len == 0) return nullptr;
    for (size_t i = 0; i < len; ++i)
        if (name[i] >= 'a' && name[i] <= 'z') name[i] = name[i] - 'a' + 'A';
    const int mode = kind == 'i' ? QKFMT_MODE_INFORMAT : QKFMT_MODE_FORMAT;
    return f->ext->load(f->svc, name, len, mode, &f->locale);
}

// Splits the text into name, width and decimals, loads the format, then clamps the numbers to its
// limits. "BEST12.3" has its dot at 6; the head "BEST12" splits before its trailing digits into
// "BEST" and 12, and the digits after the dot give 3. -1 stands for "not given" until the
// clamping.
int qkcmpfmt(GCMP *ctx, CMPFMTATTR *rec, const char *spec, int kind) {
    if (!spec || kind == 'i') {
        if (rec) {
            rec->spec = nullptr;
            rec->spare = 0;
            rec->width = 0;
            rec->noformat = 1;
        }
        return 0;
    }
    if (rec) rec->spec = spec;
    std::string s(spec);
    // A '-' before the dot: the text is read from the '-' on.
    size_t dot = s.find('.');
    // "A-BEST8." is read as "BEST8.". In "F8.-2" the minus follows the dot, so the text is kept,
    // and the decimals count as not given because no digit follows the dot.
    if (size_t minus = s.find('-'); minus != std::string::npos && (dot == std::string::npos || minus < dot)) {
        s = s.substr(minus + 1);
        dot = s.find('.');
    }
    // The "$" is taken off so that one set of rules reads both kinds, and is put back before
    // loading: "$CHAR8." becomes "$CHAR" with width 8, and "$8." becomes "$F" with width 8.
    bool character = !s.empty() && s[0] == '$';
    if (character) s.erase(0, 1);
    if (!s.empty() && s.back() == '_') s.pop_back();
    // Searched again because removing the "$" moved the dot one place to the left.
    dot = s.find('.');
    std::string name;
    long width = -1, decimals = -1;
    // Reads digits [b, e) as a number no greater than 32767; false otherwise.
    auto number = [&](size_t b, size_t e, long *out) {
        if (b >= e) return false;
        long v = 0;
        for (size_t i = b; i < e; ++i) {
            if (s[i] < '0' || s[i] > '9') return false;
            v = v * 10 + (s[i] - '0');
            // Testing after each digit keeps v from overflowing on long digit strings, and the
            // limit makes the result fit the 16-bit fields of the record.
            if (v > 32767) return false;
        }
        *out = v;
        return true;
    };
    if (dot == std::string::npos) {
        name = "F";
        // Without a dot: a width alone, or a name and width read the same way.
        size_t e = s.size();
        size_t d = e;
        while (d > 0 && s[d - 1] >= '0' && s[d - 1] <= '9') --d;
        // Digits alone, such as "8", mean F with that width.
        if (d == 0 && e > 0) number(0, e, &width);
    } else {
        std::string head = s.substr(0, dot);
        // "8.2" gives F with width 8 and decimals 2. A head that begins with a digit but holds
        // something else, such as "8X", falls back to the default width.
        if (!head.empty() && head[0] >= '0' && head[0] <= '9') {
            name = "F";
            if (!number(0, head.size(), &width)) width = -1;
        } else {
            size_t e = head.size();
            while (e > 0 && head[e - 1] == ' ') --e;
            size_t d = e;
            while (d > 0 && head[d - 1] >= '0' && head[d - 1] <= '9') --d;
            if (d < e && number(d, e, &width)) name = head.substr(0, d);
            else name = head.substr(0, e);  // no width, or one too large: kept in the name
            if (name.size() > 32) name.resize(32);
        }
        if (dot + 1 < s.size()) {
            size_t e = dot + 1;
            while (e < s.size() && s[e] >= '0' && s[e] <= '9') ++e;
            if (!number(dot + 1, e, &decimals)) decimals = -1;
        }
    }
    if (!name.empty() && name.back() == '.') name.pop_back();
    // ".2" comes here with an empty name: it means F with the default width and 2 decimals.
    if (name.empty()) name = "F";
    if (character) name = "$" + name;
    QKChar wide[40];
    size_t n = 0;
    for (unsigned char c : name) {
        // Bytes are widened one to one, which is right for ASCII only, so other bytes are refused.
        // The name is at most 32 bytes plus "$", well inside the buffer.
        if (c > 0x7F || n >= 39) return 1;
        wide[n++] = c;
    }
    const QKFormat *fmt = cmpfmt_loadTheFormat(ctx, wide, n, kind);
    if (!fmt) return 1;
    if (rec) {
        rec->format = fmt;
        rec->noformat = 0;
        const QKFmtLead &l = fmt->lead;
        long w;
        // Width 0 asks for the default, like a missing one, but a character format without a width
        // keeps -1. With limits 1 to 32, a width of 40 becomes 32.
        if (width < 0) w = character ? -1 : l.defWidth;
        else if (width == 0) w = l.defWidth;
        else w = width < l.minWidth ? l.minWidth : (width > l.maxWidth ? l.maxWidth : width);
        rec->width = static_cast<int16_t>(w);
        long d;
        // Unlike the width, an explicit 0 is a real value here and is clamped; only a missing
        // number takes the default.
        if (decimals < 0) d = l.defDecimals;
        else d = decimals < l.minDecimals ? l.minDecimals : (decimals > l.maxDecimals ? l.maxDecimals : decimals);
        rec->decimals = static_cast<int16_t>(d);
    }
    return 0;
}

int cmpfmt(GCMP *ctx, int kind, CMPSYMI *info, const char *text, void *) {
    if (!text) return 1;
    CMPFMTATTR a{};
    if (kind == 'i') {
        // Informats are not read here: only their character mark is kept.
        if (info) {
            CMPFMTINFO *fi = CMP_FMTINFO(info);
            fi->width = fi->decimals = 0;
            fi->character = text[0] == '$';
        }
        return 0;
    }
    if (qkcmpfmt(ctx, &a, text, kind) != 0) {
        // A reference left from an earlier format must not outlive it.
        if (CMPFMTREF *r = info ? fmtref(info) : nullptr) r->format = nullptr;
        return 1;
    }
    if (info) {
        CMPFMTINFO *fi = CMP_FMTINFO(info);
        fi->width = a.width;
        fi->decimals = a.decimals;
        // The mark follows the loaded format's own flag, not the "$" in the text.
        fi->character = a.format && (a.format->flags & QKFMT_CHARACTER) ? 1 : 0;
        CMPFMTREF *r = fmtref(info);
        // A reference is made only where the slot is empty. One made earlier is reused and
        // overwritten below; an object of another maker is kept, and the format is then reached by
        // its name.
        if (!r && !info->fmtobj && ctx->cs && ctx->cs->mainpool) {
            r = static_cast<CMPFMTREF *>(
                cmpalloc(ctx->cs, ctx->cs->mainpool, sizeof *r, QK_ZEROFILL, CMPMU_OTHER));
            if (r) {
                r->obj.release = refrelease;
                r->tag = CMPFMT_REF_TAG;
                info->fmtobj = &r->obj;
            }
        }
        // Without a reference the run-time routines read the name again.
        if (r) {
            r->format = a.format;
            r->width = a.width;
            r->decimals = a.decimals;
        }
    }
    return 0;
}

int cmpfmt_ofinfo(GCMP *ctx, const CMPSYMI *info, const QKFormat **fmt, int *width, int *decimals) {
    *fmt = nullptr;
    *width = *decimals = 0;
    if (!info || !info->format) return 0;
    // A reference whose last reading failed has a null format and falls through to reading the
    // name again.
    if (const CMPFMTREF *r = fmtref(info); r && r->format) {
        *fmt = r->format;
        *width = r->width;
        *decimals = r->decimals;
        return 0;
    }
    CMPFMTATTR a{};
    if (qkcmpfmt(ctx, &a, info->format, 'f') != 0 || !a.format) return 0;
    *fmt = a.format;
    *width = a.width;
    *decimals = a.decimals;
    return 0;
}

// The routine gets the shared record to read and the caller's work record to write, so two calls
// running at once must not share a work record or an output buffer.
QKStatus cmpfmt_FormatThreadSafe(const QKFormat *fmt, QKFmtWork *work, const void *value, int width,
                                 int decimals, int valsize, char *out, int room, int flag, QKLocale *locale,
                                 int *written, QKJournal *jnl) {
    if (written) *written = 0;
    if (!fmt || !work || !fmt->lead.run) return QK_E_INVALIDARG;
    // Only the leading part of the shared record is copied; the record itself
    // is never written, so every thread may use it at once.
    work->lead = fmt->lead;
    work->width = width;
    work->decimals = decimals;
    work->value = value;
    work->valueSize = valsize;
    work->out = out;
    work->room = room;
    // Cleared before the call so that a routine failing early counts as having written nothing,
    // whatever an earlier use of the record left.
    work->written = 0;
    work->flags = flag;
    work->locale = locale;
    QKStatus st = fmt->lead.run(fmt, work, jnl);
    int n = work->written;
    if (n < 0) n = 0;
    if (n > room) n = room;  // a routine never gets to claim more than it had
    if (written) *written = n;
    return st;
}

QKStatus cmpfmt_best(GCMP *ctx, double v, int width, char *out, int room, int *written) {
    if (written) *written = 0;
    CMPFMTCTX *f = cmpfmt_ctx(ctx);
    if (!f || !f->best) return QK_E_NOTSUPPORTED;
    // The work record is on the stack, so each call has its own. The value goes in by address,
    // with 8 as the size of a double.
    QKFmtWork work{};
    int w = 0;
    QKStatus st = cmpfmt_FormatThreadSafe(f->best, &work, &v, width, 0, 8, out, room, 0, &f->locale, &w, nullptr);
    if (written) *written = w;
    return st;
}

// Uses the locale's reader when there is one and the text fits the local buffer; text over 64
// bytes goes to the C-locale reader.
QKStatus cmpfmt_readnum(GCMP *ctx, const char *text, size_t len, double *out) {
    CMPFMTCTX *f = cmpfmt_ctx(ctx);
    if (!f || !f->number || !f->number->toDouble || len > 64) return creadnum(text, len, out);
    QKChar wide[65];
    size_t n = 0;
    auto *smh = ctx ? static_cast<QKStrHandle *>(ctx->strh) : nullptr;
    if (smh && smh->toWide && smh->encClass != 0) {
        size_t wr = 0;
        QKStatus st = smh->toWide(smh, text, len, wide, sizeof wide, &wr, nullptr);
        if (st != QK_OK) return QK_E_NOTNUMBER;
        // The converter counts in bytes while the number reader wants characters, hence the
        // division.
        n = wr / sizeof(QKChar);
    } else {
        for (size_t i = 0; i < len; ++i) wide[n++] = static_cast<unsigned char>(text[i]);
    }
    double v = 0;
    QKStatus st = f->number->toDouble(f->number, &v, wide, n, nullptr);
    if (st == QK_OK) *out = v;
    return st;
}

}  // extern "C"
