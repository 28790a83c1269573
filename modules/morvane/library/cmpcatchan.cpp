// The record channel of binary entries over a catalog entry (cmpcatchan.h).
#include "modules/morvane/library/cmpcatchan.h"

#include "modules/common/mcn.h"
#include "modules/morvane/mcnhost.h"

CMPBINIO CmpCatChannel::io() { return CMPBINIO{this, cmpcatchan_write, cmpcatchan_read}; }

// Returns 0 with a record, 1 at the end of the entry and 2 after a failure. *data points into the
// channel's own buffer, so it holds only until the next read.
int cmpcatchan_read(void *arg, int *type, const void **data, int64_t *len) {
    auto *c = static_cast<CmpCatChannel *>(arg);
    // The second pass is the retry with a larger buffer: a 1000-byte record met with a 256-byte
    // buffer gives QKCAT_E_ROOM, the buffer grows to rec.length, and the record is read again.
    for (int tries = 0; tries < 2; tries++) {
        QKCatRecord rec{c->buf.data(), static_cast<int64_t>(c->buf.size()), 0, 0, 0};
        const auto st = static_cast<QKStatus>(hostSvc48_134(c->entry, &rec));
        // Bits 22 to 30 of the status are masked out before the comparison.
        if ((st & 0x803FFFFFu) == QKCAT_S_ENDOFENTRY) return 1;
        if (st == QKCAT_E_ROOM && rec.length > static_cast<int64_t>(c->buf.size()) && rec.length < (1LL << 31)) {
            c->buf.resize(static_cast<size_t>(rec.length));
            continue;
        }
        if (st != 0) {
            hostStatusReport(nullptr, st);
            return 2;
        }
        *type = rec.type;
        *data = c->buf.data();
        *len = rec.length;
        return 0;
    }
    return 2;
}

int cmpcatchan_write(void *arg, int type, const void *data, int64_t len) {
    auto *c = static_cast<CmpCatChannel *>(arg);
    QKCatRecord rec{const_cast<void *>(data), len, len, type, 0};
    const auto st = static_cast<QKStatus>(hostSvc48_139(c->entry, &rec));
    if (st != 0) {
        hostStatusReport(nullptr, st);
        return 2;
    }
    return 0;
}
