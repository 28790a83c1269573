// Program entries of a library's catalogs for qk store and qk lib: the
// catalog service of the kernel (kernel/proc/catalog.h) opened on the
// library's folder, and the record channel through which the library's
// store entries write and read a binary program entry.
#include "host/qkcatentry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "kernel/proc/catalog.h"
#include "qkhost.h"
#include "qkservices.h"
#include "store/cmpbin.h"

namespace {

void logError(QKHandle *h, const std::string &text) {
    (void)h;
    std::fprintf(stderr, "ERROR: %s\n", text.c_str());
}

bool libraryFolder(QKHandle *h, const std::string &lib, std::string &folder) {
    std::u32string ref;
    for (char c : lib) ref += static_cast<char32_t>(static_cast<unsigned char>(c));
    QKChar buf[1100];
    size_t room = sizeof buf;
    QKSvcLibref rec{ref.data(), ref.size(), buf, &room};
    if (h->service(h, QK_SVC_LIBREF, &rec, 0) != QK_OK) return false;
    const size_t n = room / sizeof(QKChar);
    std::vector<char> out(n * 4 + 1);
    const size_t k = qkHostToUtf8(buf, n, out.data(), out.size());
    folder.assign(out.data(), k < out.size() ? k : out.size() - 1);
    return !folder.empty();
}

struct Channel {
    QKCatEntry *entry;
    std::vector<uint8_t> buf;
};

int writeRecord(void *arg, int type, const void *data, int64_t len) {
    auto *c = static_cast<Channel *>(arg);
    QKCatRecord rec{const_cast<void *>(data), len, len, type, 0};
    return qkk::catalogRecordWrite(c->entry, &rec) == 0 ? 0 : 2;
}

int readRecord(void *arg, int *type, const void **data, int64_t *len) {
    auto *c = static_cast<Channel *>(arg);
    for (int tries = 0; tries < 2; tries++) {
        QKCatRecord rec{c->buf.data(), static_cast<int64_t>(c->buf.size()), 0, 0, 0};
        const QKStatus st = qkk::catalogRecordRead(c->entry, &rec);
        if (st == QKCAT_S_ENDOFENTRY) return 1;
        if (st == QKCAT_E_ROOM && rec.length > 0 && rec.length < (1LL << 31)) {
            c->buf.resize(static_cast<size_t>(rec.length));
            continue;
        }
        if (st != 0) return 2;
        *type = rec.type;
        *data = c->buf.data();
        *len = rec.length;
        return 0;
    }
    return 2;
}

QKCatEntryReq request(QKCatalog *cat, const std::string &entry, const std::string &type, int mode) {
    QKCatEntryReq req{};
    req.catalog = cat;
    req.name = entry.data();
    req.nameLen = static_cast<int64_t>(entry.size());
    std::memset(req.type, ' ', sizeof req.type);
    std::memcpy(req.type, type.data(), type.size() < sizeof req.type ? type.size() : sizeof req.type);
    req.mode = mode;
    req.reserved = -1;
    return req;
}

}  // namespace

bool qk_store_program_entry(QkSession &s, const QkCatEntryName &n, bool hide) {
    const QKSTOREFACE *face = s.store();
    std::string folder;
    if (!face || face->size < static_cast<int32_t>(sizeof(QKSTOREFACE))) return false;
    if (!libraryFolder(s.kernel(), n.lib, folder)) {
        logError(s.kernel(), "Library " + n.lib + " is not assigned.");
        return false;
    }
    QKCatalog *cat = nullptr;
    QKStatus st = qkk::catalogOpenFolder(folder, n.catalog.c_str(), static_cast<int64_t>(n.catalog.size()),
                                         QKCAT_OPEN_UPDATE, &cat);
    if (st != 0) {
        logError(s.kernel(), "The catalog " + n.lib + "." + n.catalog + " cannot be opened for writing.");
        return false;
    }
    QKCatEntryReq req = request(cat, n.entry, n.type, QKCAT_ENTRY_WRITE);
    QKCatEntry *entry = nullptr;
    st = qkk::catalogEntryOpen(&req, &entry);
    bool ok = st == 0;
    if (ok) {
        Channel ch{entry, {}};
        const CMPBINIO io{&ch, writeRecord, readRecord};
        int version = CMPBIN_V701;
        ok = face->storeBinary(s.get(), &io, hide ? 1 : 0, &version) == 0;
        if (ok) ok = qkk::catalogEntrySetAttr(entry, QKCAT_ATTR_VERSION, version == CMPBIN_V802 ? "V802" : "V701") == 0;
        // A refused or failed write leaves the entry as it was.
        if (qkk::catalogEntryClose(entry, ok ? 0 : 1) != 0) ok = false;
    }
    qkk::catalogClose(cat, ok ? 0 : 1);
    if (!ok)
        logError(s.kernel(), "The program was not stored as " + n.lib + "." + n.catalog + "." + n.entry + "." + n.type +
                                 "; the catalog is as it was.");
    return ok;
}

bool qk_load_program_entry(QkSession &s, const QkCatEntryName &n) {
    const QKSTOREFACE *face = s.store();
    std::string folder;
    if (!face || face->size < static_cast<int32_t>(sizeof(QKSTOREFACE))) return false;
    if (!libraryFolder(s.kernel(), n.lib, folder)) {
        logError(s.kernel(), "Library " + n.lib + " is not assigned.");
        return false;
    }
    const std::string what = n.lib + "." + n.catalog + "." + n.entry + "." + n.type;
    QKCatalog *cat = nullptr;
    if (qkk::catalogOpenFolder(folder, n.catalog.c_str(), static_cast<int64_t>(n.catalog.size()), QKCAT_OPEN_READ,
                               &cat) != 0) {
        logError(s.kernel(), "The catalog " + n.lib + "." + n.catalog + " does not exist.");
        return false;
    }
    QKCatEntryReq req = request(cat, n.entry, n.type, QKCAT_ENTRY_READ);
    QKCatEntry *entry = nullptr;
    bool ok = qkk::catalogEntryOpen(&req, &entry) == 0;
    if (!ok) logError(s.kernel(), "The entry " + what + " does not exist.");
    if (ok) {
        char version[5] = {};
        qkk::catalogEntryAttr(entry, QKCAT_ATTR_VERSION, version);
        Channel ch{entry, std::vector<uint8_t>(4096)};
        const CMPBINIO io{&ch, writeRecord, readRecord};
        const int v = std::strncmp(version, "V701", 4) == 0 ? CMPBIN_V701 : std::strncmp(version, "V802", 4) == 0 ? CMPBIN_V802 : 0;
        ok = face->loadBinary(s.get(), &io, v, what.c_str()) == 0;
        qkk::catalogEntryClose(entry, 0);
    }
    qkk::catalogClose(cat, 0);
    return ok;
}

int qk_list_program_entries(QkSession &s, const std::string &lib, const std::string &catalog,
                            void (*line)(const std::string &)) {
    std::string folder;
    if (!libraryFolder(s.kernel(), lib, folder)) return -1;
    QKCatalog *cat = nullptr;
    if (qkk::catalogOpenFolder(folder, catalog.c_str(), static_cast<int64_t>(catalog.size()), QKCAT_OPEN_READ, &cat) != 0)
        return -1;
    // Program entries of both types, by name and then type.
    std::vector<std::pair<std::string, std::string>> entries;
    for (const char *type : {"CMPSUB  ", "MODEL   "}) {
        QKCatList *l = nullptr;
        if (qkk::catalogListOpen(cat, type, &l) != 0) continue;
        QKCatEntryInfo info{};
        while (qkk::catalogListNext(l, &info) == 0) {
            std::string name(info.name, static_cast<size_t>(info.nameLen)), t(type);
            for (char &c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
            while (!t.empty() && t.back() == ' ') t.pop_back();
            entries.emplace_back(name + "." + t, std::string(info.version, strnlen(info.version, 4)));
        }
        qkk::catalogListClose(l);
    }
    qkk::catalogClose(cat, 0);
    std::sort(entries.begin(), entries.end());
    for (const auto &[name, version] : entries) line("Entry " + name + " " + version);
    return static_cast<int>(entries.size());
}
