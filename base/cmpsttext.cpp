// Statement texts handed out to their readers: from the statement's own
// copy or substitute text in memory, or from the compile's utility file in
// pieces of at most 256 bytes.
#include "base/cmpsttext.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

extern "C" void qkcmp_xpslog(const char *text) __attribute__((weak));

namespace {

// The text a statement holds in memory: its substitute text (NUL-terminated,
// with a length of its own) when it has one and it is asked for, else its
// own copy.
std::string_view memtext(const CMPSTMT *st, bool substitute) {
    if (substitute && st->ctext) return std::string_view(st->ctext);
    if (st->spooled || !st->text || st->textlen <= 0) return {};
    return std::string_view(st->text, static_cast<size_t>(st->textlen));
}

bool spooled(const CMPSTMT *st, bool substitute) {
    return !(substitute && st->ctext) && st->spooled && st->textlen > 0;
}

int64_t lengthOf(const CMPSTMT *st, bool substitute) {
    if (!st) return 0;
    return spooled(st, substitute) ? st->textlen : static_cast<int64_t>(memtext(st, substitute).size());
}

size_t copyAt(GCMP *ctx, const CMPSTMT *st, int64_t from, char *buf, size_t size, bool substitute) {
    if (!st || !buf || from < 0) return 0;
    const int64_t len = lengthOf(st, substitute);
    if (from >= len) return 0;
    const size_t want = std::min(size, static_cast<size_t>(len - from));
    if (!spooled(st, substitute)) {
        if (want > 0) std::memcpy(buf, memtext(st, substitute).data() + from, want);
        return want;
    }
    // From the utility file, a piece of at most 256 bytes at a time.
    if (!cmpstmt_textread) return 0;
    int64_t at = st->textpos + st->textlabel + from;
    size_t done = 0;
    while (done < want) {
        int64_t got = 0;
        if (cmpstmt_textread(ctx, &at, buf + done, static_cast<int64_t>(want - done), &got) != 0) return 0;
        if (got <= 0) {
            // The file ends before the text does: it cannot be trusted.
            if (qkcmp_xpslog) qkcmp_xpslog("%1zUnable to read statement text from utility file.");
            return 0;
        }
        done += static_cast<size_t>(got);
        at += got;
    }
    return done;
}

std::string wholeOf(GCMP *ctx, const CMPSTMT *st, bool substitute) {
    const int64_t len = lengthOf(st, substitute);
    if (len <= 0) return {};
    std::string out(static_cast<size_t>(len), '\0');
    if (copyAt(ctx, st, 0, out.data(), out.size(), substitute) != out.size()) return {};
    return out;
}

}  // namespace

extern "C" {

int64_t cmpqk_sttextlen(const CMPSTMT *st) { return lengthOf(st, true); }

size_t cmpqk_sttextat(GCMP *ctx, const CMPSTMT *st, int64_t from, char *buf, size_t size) {
    return copyAt(ctx, st, from, buf, size, true);
}

int64_t cmpqk_stparsedlen(const CMPSTMT *st) { return lengthOf(st, false); }

size_t cmpqk_stparsedat(GCMP *ctx, const CMPSTMT *st, int64_t from, char *buf, size_t size) {
    return copyAt(ctx, st, from, buf, size, false);
}

}  // extern "C"

std::string cmpqk_sttext(GCMP *ctx, const CMPSTMT *st) { return wholeOf(ctx, st, true); }

std::string cmpqk_stparsed(GCMP *ctx, const CMPSTMT *st) { return wholeOf(ctx, st, false); }
