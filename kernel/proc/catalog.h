// catalog.h - the catalog service (catalog.cpp) below its slots: the
// catalog open takes the library's folder, every other call is the slot's
// own (records and statuses in qkcatalog.h).
#ifndef KERNEL_PROC_CATALOG_H
#define KERNEL_PROC_CATALOG_H

#include <cstdint>
#include <string>

#include "qkcatalog.h"

namespace qkk {

QKStatus catalogOpenFolder(const std::string &folder, const char *catalog, int64_t len, int32_t mode, QKCatalog **out);
QKStatus catalogClose(QKCatalog *cat, int32_t option);
// 48/126 and 48/135: member operations of the target's update (see
// catalog.cpp); a copy reads an entry of another library too.
QKStatus catalogMemberCopy(const QKCatEntryReq *src, const QKCatEntryReq *dst);
QKStatus catalogMemberRename(const QKCatEntryReq *from, const QKCatEntryReq *to);
QKStatus catalogEntryOpen(const QKCatEntryReq *req, QKCatEntry **out);
QKStatus catalogRecordRead(QKCatEntry *e, QKCatRecord *rec);
QKStatus catalogRecordWrite(QKCatEntry *e, const QKCatRecord *rec);
QKStatus catalogEntryClose(QKCatEntry *e, int32_t discard);
QKStatus catalogEntryAttr(QKCatEntry *e, int32_t attr, void *out);
QKStatus catalogEntrySetAttr(QKCatEntry *e, int32_t attr, const char *value);
QKStatus catalogEntryExists(const QKCatEntryReq *req);
QKStatus catalogEntryDelete(const QKCatEntryReq *req);
// Copies entry (name, type) of req's catalog to the entry toName of the
// catalog to (opened for update in the same library), or renames it within
// its catalog: one transaction each; QKCAT_E_EXISTS when the target exists,
// QKCAT_E_NOENTRY when the source does not.
QKStatus catalogEntryCopy(const QKCatEntryReq *req, QKCatalog *to, const char *toName, int64_t toLen);
QKStatus catalogEntryRename(const QKCatEntryReq *req, const char *toName, int64_t toLen);
QKStatus catalogListOpen(QKCatalog *cat, const char *type, QKCatList **out);
QKStatus catalogListNext(QKCatList *l, QKCatEntryInfo *info);
QKStatus catalogListClose(QKCatList *l);

} // namespace qkk

#endif
