// qkdeclaccess.h - the kernel's tagged-document calls (kernel/proc/xmldoc.h)
// as the reader of FUNDCL declarations (store/cmpdecldoc.h) asks for them:
// qk reads catalog packages through it, and so does the declarations fuzz
// target (tests/fuzz/decl_fuzz.cpp), so both read as qk does.
#ifndef HOST_QKDECLACCESS_H
#define HOST_QKDECLACCESS_H

#include <cstdint>

#include "kernel/proc/xmldoc.h"

struct QkKernelDoc {
    QKXmlContext *ctx;
    QKXmlItem *root(int64_t id) { return qkk::docRoot(id, ctx); }
    QKStatus child(QKXmlItem *it, const char *name, int64_t len, int64_t *id) {
        return qkk::docGetChild(it, name, len, 1, 1, id, nullptr);
    }
    QKStatus count(QKXmlItem *it, int64_t *n) { return qkk::docCount(it, n); }
    QKStatus memberAt(QKXmlItem *it, int64_t pos, QKXmlMember *m) { return qkk::docMemberAt(it, pos, m); }
    QKStatus text(QKXmlItem *it, const char *name, int64_t len, const char **t, int64_t *tl) {
        return qkk::docGetText(it, name, len, 1, 1, t, tl, "", 0);
    }
    QKStatus integer(QKXmlItem *it, const char *name, int64_t len, int32_t *v) {
        const int32_t dflt = 0;
        return qkk::docGetInt(it, name, len, 1, 1, v, &dflt);
    }
    QKStatus flag(QKXmlItem *it, const char *name, int64_t len, int16_t *v) {
        const int16_t dflt = 0;
        return qkk::docGetFlag(it, name, len, 1, 1, v, &dflt);
    }
};

#endif
