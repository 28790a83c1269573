// edcmopen.h - how every reader and writer of the kernel opens a library
// file (or another SQLite file it keeps): one busy timeout, and the journal
// of a writer that died rolled back before a read.
#ifndef KERNEL_EXT_QKEDCM_EDCMOPEN_H
#define KERNEL_EXT_QKEDCM_EDCMOPEN_H

#include <sqlite3.h>

#include <string>

namespace qkedcm {

// How long a connection waits for another process's lock before it gives
// up (every connection of the kernel, reader or writer, waits this long).
constexpr int kBusyTimeoutMs = 15000;

// Opens the SQLite file at path with flags (SQLITE_OPEN_NOFOLLOW is always
// added) and sets the busy timeout.  A read-only open first rolls back a
// hot journal beside the file when the folder lets it (see edcmopen.cpp).
// SQLITE_OK and the connection in *db, else the failure with *db null.
int openFile(const std::string &path, int flags, sqlite3 **db);

// True for a failure that means another process holds the file's lock.
bool isBusy(int rc);

// True for a failure of db (rc its last) that a full disk or the process's
// file-size limit caused.
bool isDiskFull(sqlite3 *db, int rc);

// True for a read-only connection's failure on a journal left by a writer
// that died, which it may not roll back itself.
bool isHotJournal(int rc);

// Why a library file could not be read or written, for a failure rc of db
// (which may be null): "it is locked by another process (...)", "the disk
// is full", ..., to follow "The library X cannot be read: ".
std::string failureCause(sqlite3 *db, int rc);

} // namespace qkedcm

#endif
