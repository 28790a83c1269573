// The format extension "qkefmt": format services and loading formats by name.
#include "qkefmt.h"
#include "kernel/ext/extheader.h"

#include <cstring>
#include <new>

#include "kernel/ext/qkefmt/qkefmt_impl.h"

// Publishes the writer and reader tables as format records that callers look up by name and run.
// qkefmtCreateExtension hands out the function pointers, create_service builds one record per
// table entry, and load returns a pointer to the matching record. Running that record goes through
// runGuarded, which uses its mode and kind to get back to the table entry. The service owns both
// record arrays, so a loaded format is valid only until destroy_service.
struct QKFmtService {
    QKLocale *locale;
    QKFormat *writers;  // one record per entry of the writer table
    QKFormat *readers;
};

namespace {

// Every routine a format record hands out: its writer or reader, which may
// build texts on the heap, without an exception ever leaving it (the
// callers are generated code and C); QK_E_NOMEM when memory runs out.
QKStatus runGuarded(const QKFormat *fmt, QKFmtWork *work, QKJournal *jnl) noexcept {
    const bool informat = fmt->mode == QKFMT_MODE_INFORMAT;
    const size_t count = informat ? qkefmt::kReaderCount : qkefmt::kWriterCount;
    // kind is an index into the table that mode selects, so it is checked against that table's own
    // count before the lookup.
    if (fmt->kind < 0 || static_cast<size_t>(fmt->kind) >= count) return QK_E_INVALIDARG;
    const qkefmt::FormatDef &def = (informat ? qkefmt::kReaders : qkefmt::kWriters)[fmt->kind];
    // Only bad_alloc is turned into a status; any other exception would end the program because
    // the function is noexcept, so writers and readers must not let one out.
    try {
        return def.run(fmt, work, jnl);
    } catch (const std::bad_alloc &) {
        return QK_E_NOMEM;
    }
}

void fill(QKFormat *out, const qkefmt::FormatDef &def, int mode, int kind) {
    out->lead.run = runGuarded;
    out->lead.minWidth = def.minWidth;
    out->lead.maxWidth = def.maxWidth;
    out->lead.defWidth = def.defWidth;
    out->lead.minDecimals = def.minDecimals;
    out->lead.maxDecimals = def.maxDecimals;
    out->lead.defDecimals = def.defDecimals;
    out->mode = mode;
    out->flags = def.flags;
    // Copies at most one byte less than the array holds; the last byte stays zero from the
    // value-initialised records of create_service, which keeps the name terminated for the strcmp
    // in load.
    std::strncpy(out->name, def.name, sizeof out->name - 1);
    out->kind = kind;
}

QKFmtService *create_service(void *, QKLocale *locale) {
    auto *svc = new (std::nothrow) QKFmtService{};
    if (!svc) return nullptr;
    svc->locale = locale;
    svc->writers = new (std::nothrow) QKFormat[qkefmt::kWriterCount]{};
    svc->readers = new (std::nothrow) QKFormat[qkefmt::kReaderCount]{};
    if (!svc->writers || !svc->readers) {
        // Either array may be the one that failed; delete[] on a null pointer does nothing.
        delete[] svc->writers;
        delete[] svc->readers;
        delete svc;
        return nullptr;
    }
    // The position in the table becomes the record's kind, so records and table entries must keep
    // the same order.
    for (size_t i = 0; i < qkefmt::kWriterCount; ++i)
        fill(&svc->writers[i], qkefmt::kWriters[i], QKFMT_MODE_FORMAT, static_cast<int>(i));
    for (size_t i = 0; i < qkefmt::kReaderCount; ++i)
        fill(&svc->readers[i], qkefmt::kReaders[i], QKFMT_MODE_INFORMAT, static_cast<int>(i));
    return svc;
}

void destroy_service(QKFmtService *svc) {
    if (!svc) return;
    delete[] svc->writers;
    delete[] svc->readers;
    delete svc;
}

const QKFormat *load(QKFmtService *svc, const QKChar *name, size_t len, int mode, QKLocale *) {
    // 32 characters at most leave room for the terminator in upper.
    if (!svc || !name || len == 0 || len > 32) return nullptr;
    char upper[33];
    for (size_t i = 0; i < len; ++i) {
        QKChar c = name[i];
        if (c >= 'a' && c <= 'z') c = c - 'a' + 'A';
        // Only ASCII names can match, and an embedded zero is refused because it would make strcmp
        // compare a shortened name.
        if (c > 0x7F || c == 0) return nullptr;
        upper[i] = static_cast<char>(c);
    }
    upper[len] = '\0';
    const bool informat = mode == QKFMT_MODE_INFORMAT;
    QKFormat *table = informat ? svc->readers : svc->writers;
    size_t count = informat ? qkefmt::kReaderCount : qkefmt::kWriterCount;
    for (size_t i = 0; i < count; ++i) {
        // Only the requested name is upper-cased, so a table name containing lower-case letters
        // would not be found.
        if (std::strcmp(table[i].name, upper) == 0) return &table[i];
    }
    return nullptr;
}

void release(QKFmtService *, const QKFormat *) {}  // records live with their service

}  // namespace

extern "C" void *qkefmtCreateExtension(QKHandle *, QKJournal *) {
    auto *f = new (std::nothrow) QKEfmtInterface{};
    if (!f) return nullptr;
    qkext::fillHeader(f->hdr, f);
    f->createService = create_service;
    f->destroyService = destroy_service;
    f->load = load;
    f->release = release;
    return f;
}
