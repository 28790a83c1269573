// xmldoc.h - the tagged-document service (xmldoc.cpp) below its slots:
// contexts made and destroyed by the kernel (the function manager hands
// them out, tests make their own), the text form of a document, and each
// slot's call under a name (records and statuses in qkxmldoc.h).
#ifndef KERNEL_PROC_XMLDOC_H
#define KERNEL_PROC_XMLDOC_H

#include <cstdint>
#include <string>
#include <string_view>

#include "qkxmldoc.h"

namespace qkk {

// A new, empty document context (null when memory is short); destroy
// releases it with every item it holds.
QKXmlContext *docContextCreate();
void docContextDestroy(QKXmlContext *ctx);

// The XML text of the tree below root, with its root name.
QKStatus docToText(QKXmlItem *root, std::string_view rootName, std::string &out);
// Parses text into the empty item of id in ctx; on refusal the item stays
// empty and *line / *column (when given) tell where.
QKStatus docFromText(QKXmlContext *ctx, int64_t id, std::string_view text, int32_t *line = nullptr,
                        int32_t *column = nullptr);
// The root name the item was parsed with ("" for an item not parsed).
std::string docRootName(QKXmlItem *item);
// The reason of the context's last refused parse.
std::string docLastError(QKXmlContext *ctx);

int64_t docOpen(QKXmlItem **out, QKXmlContext *ctx, int32_t mode);
QKXmlItem *docRoot(int64_t id, QKXmlContext *ctx);
QKStatus docRelease(QKXmlItem *item, int32_t, void *);
QKStatus docPutChild(QKXmlItem *parent, QKXmlItem *child, int32_t, const char *name, int64_t nameLen);
QKStatus docPutText(QKXmlItem *item, const char *text, int64_t len, int32_t, const char *name, int64_t nameLen);
QKStatus docPutNumber(QKXmlItem *item, double value, int32_t, const char *name, int64_t nameLen);
QKStatus docPutInt(QKXmlItem *item, int32_t value, int32_t, const char *name, int64_t nameLen);
QKStatus docPutChar(QKXmlItem *item, int32_t value, int32_t, const char *name, int64_t nameLen);
QKStatus docSetListNumber(QKXmlItem *list, int64_t position, double value);
QKStatus docGetText(QKXmlItem *item, const char *name, int64_t len, int32_t, int32_t, const char **text,
                    int64_t *textLen, const char *dflt, int64_t dfltLen);
QKStatus docGetNumber(QKXmlItem *item, const char *name, int64_t len, int32_t, int32_t, double *out,
                      const double *dflt);
QKStatus docGetInt(QKXmlItem *item, const char *name, int64_t len, int32_t, int32_t, int32_t *out,
                   const int32_t *dflt);
QKStatus docGetFlag(QKXmlItem *item, const char *name, int64_t len, int32_t, int32_t, int16_t *out,
                    const int16_t *dflt);
QKStatus docGetChild(QKXmlItem *item, const char *name, int64_t len, int32_t, int32_t, int64_t *id, void *);
QKStatus docMemberAt(QKXmlItem *item, int64_t position, QKXmlMember *out);
QKStatus docChildAt(QKXmlItem *item, int64_t position, int64_t *id);
QKStatus docCount(QKXmlItem *item, int64_t *count);
QKStatus docNewDoc(QKCatEntry *entry, QKXmlItem *root, const char *rootName, int64_t nameLen);
QKStatus docParse(QKXmlParseWork *work, int64_t workLen, int64_t id, QKCatEntry *entry, char *buffer, int64_t,
                  QKXmlContext *ctx);
QKStatus docEmpty(QKXmlContext *ctx);
int64_t docErrorText(QKXmlContext *ctx, char *buf, int64_t room);

} // namespace qkk

#endif
