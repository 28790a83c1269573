// The source lines of a catalog entry (mcnentrysrc.h).
#include "modules/common/mcnentrysrc.h"

#include <cstring>

#include "modules/common/mcn.h"
#include "store/cmpbinsrc.h"

namespace {

// The entry's records through the kernel's catalog services.
struct Channel {
    // One Channel serves one open entry. Record data handed out points into buf, so it holds only
    // until the next readRecord call.
    QKCatEntry *entry;
    std::vector<uint8_t> buf = std::vector<uint8_t>(4096);
    // Keeps the kernel's status of a failed read, because readRecord itself can only answer 0, 1
    // or 2.
    QKStatus failed = 0;
    // The first record, once read ahead to tell the kind of entry.
    bool pending = false;
    int type = 0;
    int64_t len = 0;
};

// Gives the next record: 0 with a record, 1 at the end of the entry, 2 after a failure whose
// status is then in failed.
int readRecord(void *arg, int *type, const void **data, int64_t *len) {
    auto *c = static_cast<Channel *>(arg);
    if (c->pending) {
        c->pending = false;
        *type = c->type;
        *data = c->buf.data();
        *len = c->len;
        return 0;
    }
    for (;;) {
        QKCatRecord rec{c->buf.data(), static_cast<int64_t>(c->buf.size()), 0, 0, 0};
        const auto st = static_cast<QKStatus>(hostSvc48_134(c->entry, &rec));
        // The mask drops bits 22 to 30, so the end is recognised whatever the status carries
        // there.
        if ((st & 0x803FFFFFu) == QKCAT_S_ENDOFENTRY) return 1;
        // A record larger than the buffer is asked for again after growing to the reported length.
        // The length must exceed the present size, otherwise the loop would repeat without
        // progress.
        if (st == QKCAT_E_ROOM && rec.length > static_cast<int64_t>(c->buf.size()) && rec.length < (1LL << 31)) {
            c->buf.resize(static_cast<size_t>(rec.length));
            continue;
        }
        if (st != 0) {
            c->failed = st;
            return 2;
        }
        *type = rec.type;
        *data = c->buf.data();
        *len = rec.length;
        return 0;
    }
}

void textLines(const char *p, int64_t n, std::vector<std::string> *lines) {
    std::string_view t(p, static_cast<size_t>(n));
    // The test is <= so that an empty record still gives one empty line; "a\n" gives "a" and an
    // empty line.
    for (size_t at = 0; at <= t.size();) {
        size_t nl = t.find('\n', at);
        if (nl == std::string_view::npos) nl = t.size();
        lines->emplace_back(t.substr(at, nl - at));
        at = nl + 1;
    }
}

}  // namespace

QKStatus mcn_entrysource(QKCatalog *cat, const char *name, int64_t len, const char type[8],
                         std::vector<std::string> *lines, McnSourceFault *fault) {
    *fault = MCN_SOURCE_READ;
    QKCatEntryReq req{};
    req.catalog = cat;
    req.name = name;
    req.nameLen = len;
    std::memcpy(req.type, type, 8);
    req.mode = QKCAT_ENTRY_READ;
    req.reserved = -1;
    QKCatEntry *e = nullptr;
    if (const auto st = static_cast<QKStatus>(hostSvc48_132(&req, &e)); st != 0 || !e) return st ? st : QKCAT_E_STORE;
    Channel ch{e};
    const void *data = nullptr;
    QKStatus rc = 0;
    int first = readRecord(&ch, &ch.type, &data, &ch.len);
    if (first == 0 && ch.type == CMPBIN_HEADER && ch.len == static_cast<int64_t>(sizeof CMPBIN_HEADER_TEXT - 1) &&
        std::memcmp(data, CMPBIN_HEADER_TEXT, sizeof CMPBIN_HEADER_TEXT - 1) == 0) {
        // The header was consumed by the test above; this makes readRecord deliver it again, so
        // cmpbin_sourcelines reads from the first record.
        ch.pending = true;
        const CMPBINIO io{&ch, nullptr, readRecord};
        long texts = 0;
        if (cmpbin_sourcelines(&io, lines, &texts) != CMPBIN_R_OK) {
            rc = ch.failed ? ch.failed : QKCAT_E_STORE;
            if (!ch.failed) *fault = MCN_SOURCE_DAMAGED;
        } else if (texts == 0) {
            *fault = MCN_SOURCE_HIDDEN;
            rc = QKCAT_E_STORE;
        }
    } else {
        // Text records: each holds one or more lines.
        for (int r = first; r == 0; r = readRecord(&ch, &ch.type, &data, &ch.len))
            textLines(static_cast<const char *>(data), ch.len, lines);
        if (ch.failed) rc = ch.failed;
    }
    // Every path after a successful open must come through here, so add no early return above.
    hostSvc48_37(e, 0);
    return rc;
}
