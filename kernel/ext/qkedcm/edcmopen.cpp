// edcmopen.cpp - opening a library file, for every reader and writer.
//
// A writer killed inside a transaction (a job stopped while it replaced a
// data set, a disk that filled up) leaves its rollback journal beside the
// file.  That journal is "hot": the next connection that may write rolls
// the file back to what it held before the transaction.  A read-only
// connection may not, and every read through it fails (SQLITE_READONLY_
// ROLLBACK), so a reader that finds a journal first opens the file
// read-write and reads its schema, which rolls a hot journal back as the
// sqlite3 tool does.  A journal of a writer still at work is no hot journal
// (the writer holds its lock): SQLite leaves it alone and the read waits or
// reads the last commit as usual.  Where the file or its folder cannot be
// written the journal stays, and the reader fails with a message that says
// so (failureCause) rather than reading what a dead writer left half done.
#include "kernel/ext/qkedcm/edcmopen.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>

namespace qkedcm {

namespace {

void rollBackHotJournal(const std::string &path) {
    struct stat sb;
    if (lstat((path + "-journal").c_str(), &sb) != 0 || !S_ISREG(sb.st_mode) || sb.st_size == 0) return;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX,
                        nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        sqlite3_exec(db, "SELECT 1 FROM sqlite_master LIMIT 1", nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
}

} // namespace

int openFile(const std::string &path, int flags, sqlite3 **db) {
    *db = nullptr;
    if ((flags & SQLITE_OPEN_READONLY) != 0) rollBackHotJournal(path);
    const int rc = sqlite3_open_v2(path.c_str(), db, flags | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close(*db);
        *db = nullptr;
        return rc;
    }
    sqlite3_busy_timeout(*db, kBusyTimeoutMs);
    return SQLITE_OK;
}

bool isBusy(int rc) { return (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED; }

// SQLite answers SQLITE_FULL for ENOSPC only; a write refused by the file
// size limit (EFBIG) or a quota is an I/O error, whose errno the rollback
// that follows may have overwritten.  So a refused write counts as a full
// disk also when the file system has no room left or the file has reached
// the process's size limit.
bool isDiskFull(sqlite3 *db, int rc) {
    if ((rc & 0xFF) == SQLITE_FULL) return true;
    if ((rc & 0xFF) != SQLITE_IOERR || !db) return false;
    const int err = sqlite3_system_errno(db);
    if (err == ENOSPC || err == EFBIG || err == EDQUOT) return true;
    if (rc != SQLITE_IOERR_WRITE && rc != SQLITE_IOERR_TRUNCATE && rc != SQLITE_IOERR_FSYNC) return false;
    const char *file = sqlite3_db_filename(db, "main");
    if (!file || !*file) return false;
    constexpr unsigned long long kRoom = 64 * 1024; // less than this is no room for a page and its journal
    struct statvfs fs;
    if (statvfs(file, &fs) == 0 && static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize < kRoom) return true;
    struct rlimit lim;
    struct stat sb;
    return getrlimit(RLIMIT_FSIZE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY && stat(file, &sb) == 0 &&
           static_cast<unsigned long long>(sb.st_size) + kRoom > lim.rlim_cur;
}

bool isHotJournal(int rc) { return rc == SQLITE_READONLY_ROLLBACK; }

std::string failureCause(sqlite3 *db, int rc) {
    const int ext = db && rc != SQLITE_OK ? sqlite3_extended_errcode(db) : rc;
    if (isBusy(rc) || isBusy(ext))
        return "it is locked by another process (waited " + std::to_string(kBusyTimeoutMs / 1000) + " seconds)";
    if (isHotJournal(rc) || isHotJournal(ext))
        return "it holds the journal of a write that did not end, which cannot be rolled back without write "
               "access to its folder";
    if (isDiskFull(db, rc) || isDiskFull(db, ext)) return "the disk is full";
    return db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
}

} // namespace qkedcm
