// utilfile.cpp - utility files of a step and file paths (sub-table 39).
//
//   39/32 hostUtilFileOpen(void **handle, intptr_t mode)   a scratch file, gone when closed
//   39/33 (handle, const void *data, int64 size)            appends: 0
//   39/34 hostUtilFileRead(handle, void *buf, int64 room, int64 *got)  reads on from the start
//   39/35 hostUtilFileClose(void **handle)                  closes and clears *handle (null: 0)
//   39/204 (const char *ref, int64 length, char *path, int64 room)
//          resolves the path an output option names (OUTFILE=, OUTITEMSTORE=):
//          a quoted text is the path; a bare name would be a file reference,
//          which this kernel does not keep (QKPROC_E_BADNAME).  The path is
//          made absolute and must pass the lock-down policy (its folder is
//          checked; a refusal answers QKPROC_E_LOCKDOWN after the lock-down
//          service's error line).  The path NUL-terminated; QK_E_ROOM when short.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernel/proc/proc.h"

namespace qkk {

namespace {

struct UtilFile {
    std::FILE *f;
    bool reading;
};

QKStatus utilOpen(void **handle, intptr_t) {
    if (!handle) return QK_E_INVALIDARG;
    std::FILE *f = std::tmpfile();
    if (!f) return QK_E_NOMEM;
    *handle = new UtilFile{f, false};
    return 0;
}

QKStatus utilWrite(void *handle, const void *data, int64_t size) {
    auto *u = static_cast<UtilFile *>(handle);
    if (!u || (!data && size) || size < 0) return QK_E_INVALIDARG;
    std::fseek(u->f, 0, SEEK_END);
    u->reading = false;
    return std::fwrite(data, 1, static_cast<size_t>(size), u->f) == static_cast<size_t>(size) ? 0 : QK_E_NOMEM;
}

QKStatus utilRead(void *handle, void *buf, int64_t room, int64_t *got) {
    auto *u = static_cast<UtilFile *>(handle);
    if (!u || !buf || room < 0) return QK_E_INVALIDARG;
    if (!u->reading) {
        std::rewind(u->f);
        u->reading = true;
    }
    const size_t n = std::fread(buf, 1, static_cast<size_t>(room), u->f);
    if (got) *got = static_cast<int64_t>(n);
    return 0;
}

QKStatus utilClose(void **handle) {
    if (!handle || !*handle) return 0;
    auto *u = static_cast<UtilFile *>(*handle);
    std::fclose(u->f);
    delete u;
    *handle = nullptr;
    return 0;
}

QKStatus resolvePath(const char *ref, int64_t length, char *path, int64_t room) {
    ProcState *ps = procActive();
    if (!ps || !ref || length <= 0) return QK_E_INVALIDARG;
    std::string text(ref, static_cast<size_t>(length));
    if (text.size() < 2 || (text[0] != '\'' && text[0] != '"') || text.back() != text[0]) return QKPROC_E_BADNAME;
    const char q = text[0];
    std::string file;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        file += text[i];
        if (text[i] == q && i + 2 < text.size() && text[i + 1] == q) ++i;
    }
    if (file.empty() || file.find('\0') != std::string::npos) return QKPROC_E_BADNAME;
    // The folder must exist; the file itself may not yet.
    const size_t slash = file.rfind('/');
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : file.substr(0, slash));
    const std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
    if (base.empty() || base == "." || base == "..") return QKPROC_E_BADNAME;
    char real[PATH_MAX];
    if (!realpath(folder.c_str(), real)) return QKPROC_E_BADNAME;
    folder = real;
    if (!folderAllowed(&ps->k->h, ps->k->sessionLog, folder)) return QKPROC_E_LOCKDOWN;
    const std::string full = (folder == "/" ? "" : folder) + "/" + base;
    if (!path || room <= static_cast<int64_t>(full.size())) return QK_E_ROOM;
    std::memcpy(path, full.c_str(), full.size() + 1);
    return 0;
}

} // namespace

const std::vector<SlotEntry> &procUtilEntries() {
    static const std::vector<SlotEntry> e = {
        slot(39, 32, utilOpen), slot(39, 33, utilWrite), slot(39, 34, utilRead), slot(39, 35, utilClose),
        slot(39, 204, resolvePath),
    };
    return e;
}

} // namespace qkk
