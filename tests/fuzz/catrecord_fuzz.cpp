// catrecord_fuzz.cpp - fuzz target of the catalog service's record layer:
// the stored rows of one entry (qk$catrecord: a record each, or records
// packed one after another, each a 32-bit type, a 32-bit length and its
// bytes) are made of any bytes, as a damaged or foreign library file would
// hold them, and the entry is then opened, listed and read record by
// record.  Every row is read or refused with a status, never a crash, a
// hang or a read past a row; the records read never hold more bytes than
// the rows.
//
// Input: rows separated by the byte 0x1E; a row's first byte is its record
// type (0xFF: packed records), the rest its data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>
#include <unistd.h>

#include "kernel/proc/catalog.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

constexpr char kCatalog[] = "C";
constexpr char kEntry[] = "E";

QKCatEntryReq request(QKCatalog *cat, int mode) {
    QKCatEntryReq r{};
    r.catalog = cat;
    r.name = kEntry;
    r.nameLen = 1;
    std::memcpy(r.type, "CMPSUB  ", 8);
    r.mode = mode;
    r.reserved = -1;
    return r;
}

// A library folder with catalog C and its entry E (one record), made once.
struct Library {
    std::string folder;
    Library() {
        folder = (std::filesystem::temp_directory_path() / ("qk_catrecord_fuzz." + std::to_string(getpid()))).string();
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        QKCatalog *cat = nullptr;
        check(qkk::catalogOpenFolder(folder, kCatalog, 1, QKCAT_OPEN_UPDATE, &cat) == QK_OK);
        const QKCatEntryReq req = request(cat, QKCAT_ENTRY_WRITE);
        QKCatEntry *e = nullptr;
        check(qkk::catalogEntryOpen(&req, &e) == QK_OK);
        char byte = 'x';
        QKCatRecord rec{&byte, 1, 1, 1, 0};
        check(qkk::catalogRecordWrite(e, &rec) == QK_OK);
        check(qkk::catalogEntryClose(e, 0) == QK_OK);
        check(qkk::catalogClose(cat, 0) == QK_OK);
    }
    ~Library() { std::filesystem::remove_all(folder); }
};

// Replaces the entry's rows with those of the input; their data bytes.
size_t storeRows(const std::string &folder, std::string_view in) {
    sqlite3 *db = nullptr;
    check(sqlite3_open((folder + "/qklibrary.sqlite").c_str(), &db) == SQLITE_OK);
    check(sqlite3_exec(db, "DELETE FROM \"qk$catrecord\"", nullptr, nullptr, nullptr) == SQLITE_OK);
    sqlite3_stmt *ins = nullptr;
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO \"qk$catrecord\" (catalog, name, type, seq, rtype, data) "
                             "VALUES ('C', 'E', 'CMPSUB', ?1, ?2, ?3)",
                             -1, &ins, nullptr) == SQLITE_OK);
    size_t bytes = 0;
    int seq = 0;
    for (size_t at = 0; at < in.size();) {
        size_t end = in.find('\x1e', at);
        if (end == std::string_view::npos) end = in.size();
        const std::string_view row = in.substr(at, end - at);
        at = end + 1;
        if (row.empty()) continue;
        const int rtype = static_cast<unsigned char>(row[0]) == 0xFF ? -1 : static_cast<unsigned char>(row[0]);
        sqlite3_bind_int(ins, 1, seq++);
        sqlite3_bind_int(ins, 2, rtype);
        sqlite3_bind_blob(ins, 3, row.data() + 1, static_cast<int>(row.size() - 1), SQLITE_TRANSIENT);
        check(sqlite3_step(ins) == SQLITE_DONE);
        sqlite3_reset(ins);
        bytes += row.size() - 1;
    }
    sqlite3_finalize(ins);
    sqlite3_close(db);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Library lib;
    const size_t stored = storeRows(lib.folder, std::string_view(reinterpret_cast<const char *>(data), size));
    QKCatalog *cat = nullptr;
    check(qkk::catalogOpenFolder(lib.folder, kCatalog, 1, QKCAT_OPEN_READ, &cat) == QK_OK);
    QKCatList *list = nullptr;
    if (qkk::catalogListOpen(cat, "CMPSUB  ", &list) == QK_OK) {
        QKCatEntryInfo info{};
        for (int n = 0; n < 4 && qkk::catalogListNext(list, &info) == QK_OK; n++) {
        }
        qkk::catalogListClose(list);
    }
    const QKCatEntryReq req = request(cat, QKCAT_ENTRY_READ);
    QKCatEntry *e = nullptr;
    const QKStatus st = qkk::catalogEntryOpen(&req, &e);
    if (st == QK_OK) {
        std::vector<char> buf(16);
        size_t got = 0;
        for (;;) {
            QKCatRecord rec{buf.data(), static_cast<int64_t>(buf.size()), 0, 0, 0};
            QKStatus r = qkk::catalogRecordRead(e, &rec);
            if (r == QKCAT_E_ROOM) {
                check(rec.length > static_cast<int64_t>(buf.size()) && rec.length <= static_cast<int64_t>(stored));
                buf.resize(static_cast<size_t>(rec.length));
                continue;
            }
            if (r == QKCAT_S_ENDOFENTRY) break;
            check(r == QK_OK && rec.length >= 0);
            got += static_cast<size_t>(rec.length);
            check(got <= stored);
        }
        check(qkk::catalogEntryClose(e, 0) == QK_OK);
    } else {
        check(e == nullptr);
    }
    check(qkk::catalogClose(cat, 0) == QK_OK);
    return 0;
}
