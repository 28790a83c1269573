// C declarations of structure members and the layout of a structure that a
// program declares: the C compiler of "qkcg" lays the members out as the C
// declaration does, and a small compiled routine reports each member's
// offset and the instance size.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/client/qkclient.h"
#include "cstruct/cmpstruct.h"
#include "qkcg.h"

namespace {

const char *typeword(int32_t code) {
    switch (code) {
    case 0: return " ";
    case 1: return "void";
    case 2: return "double";
    case 3: return "char";
    case 4: return "short";
    case 5: return "int";
    case 6: return "long";
    case 7: return "char";
    case 8: return "struct";
    case 9: return "float";
    case 10: return "dynamic";
    case 11: return "object";
    case 12: return "dictionary";
    default: return " ";
    }
}

// Bytes of one element held by value. 0 marks a code without a size here (void, code 7, struct and
// the last three words), and efn_extrcstrf refuses a member on that 0.
int64_t elemsize(int32_t code) {
    switch (code) {
    case 2: case 6: return 8;
    case 3: return 1;
    case 4: return 2;
    case 5: case 9: return 4;
    default: return 0;
    }
}

// A C identifier of letters, digits and '_' not starting with a digit.
bool cident(const char *s, int64_t n) {
    if (!s || n <= 0 || (s[0] >= '0' && s[0] <= '9')) return false;
    for (int64_t i = 0; i < n; i++) {
        const char c = s[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    }
    return true;
}

}  // namespace

extern "C" {

// Builds the declaration in a string, then copies it out, and returns the bytes the member takes.
// Code 5 with dimensions 3 and 2 and no pointer flags, named elem0, gives "int  elem0[3][2]" and 4
// * 3 * 2 = 24. With nopointers set, both the stars and the dimensions are left out and the size
// is that of one element. A null descriptor returns 0 and leaves buf untouched.
int64_t efnctype(GCMP *ctx, char *buf, size_t size, const CMPSTRMEMD *d, const char *name, int64_t namelen,
                 int nopointers) {
    (void)ctx;
    if (!d) return 0;
    std::string out;
    const uint8_t f = d->flags[0];
    if (f & 0x40) out += "unsigned ";
    out += typeword(d->code);
    out += ' ';
    if (d->code == 8 && d->sname && d->sname->text) out.append(d->sname->text, static_cast<size_t>(d->sname->len));
    int64_t n = elemsize(d->code);
    if (!nopointers) {
        // A star makes the element a pointer, so its size becomes 8 whatever the base type. This
        // case needs dim1 of 0; with a dimension, flag 0x10 decides below: code 5 with 0x10 and
        // dim1 of 3 gives "int * x[3]" and 8 * 3 = 24.
        if ((f & 0x20) && d->dim1 == 0) {
            out += '*';
            n = 8;
            if ((f & 0x10) && d->dim2 == 0) out += '*';
        } else if ((f & 0x10) && (d->dim2 == 0 || (f & 0x08))) {
            // A pointer to pointer, or the elements of an array of pointers
            // (of one or two dimensions).
            out += '*';
            n = 8;
        }
        if (d->flags[2] & CMPSTR_PTR3) out += '*';
    }
    out += ' ';
    if (name && namelen > 0) out.append(name, static_cast<size_t>(namelen));
    if (!nopointers && d->dim1 != 0) {
        char dims[48];
        if (d->dim2 != 0) std::snprintf(dims, sizeof dims, "[%i][%i]", d->dim1, d->dim2);
        else std::snprintf(dims, sizeof dims, "[%i]", d->dim1);
        out += dims;
        n *= d->dim1;
        if (d->dim2 != 0) n *= d->dim2;
    }
    if (buf && size > 0) {
        // Keeps one byte for the NUL. A short buffer cuts the text but leaves the returned size as
        // it is.
        const size_t k = out.size() < size - 1 ? out.size() : size - 1;
        std::memcpy(buf, out.data(), k);
        buf[k] = 0;
    }
    return n;
}

// Returns 0 on success and 1 on any failure; size and offsets are written only on success. Members
// are declared as elem0, elem1 and so on, so their real names play no part in the layout.
int efn_extrcstrf(GCMP *ctx, const char *sname, const CMPSTRMEMD *descs, int32_t count, int64_t *size,
                  int64_t *offsets) {
    if (!ctx || !sname || count < 0 || (count > 0 && (!descs || !offsets)) || !size) return 1;
    const int64_t nlen = static_cast<int64_t>(std::strlen(sname));
    // The name is pasted into the generated source as a struct tag, so it must be a single C
    // identifier for the text to parse as intended.
    if (!cident(sname, nlen)) return 1;
    // Nested structures are laid out by the types that declare them, not here.
    for (int32_t i = 0; i < count; i++)
        if (descs[i].code == 8 || elemsize(descs[i].code) == 0) return 1;
    QKHandle *h = Exported_QKHandle;
    auto *cg = static_cast<QKCGInterface *>(h && h->loadExtension ? h->loadExtension(h, U"qkcg", 4, nullptr) : nullptr);
    if (!cg) return 1;
    QKPool *pool = ctx->cs ? ctx->cs->mainpool : nullptr;
    QKCGUnit *unit = pool ? cg->createUnit(cg, pool, nullptr) : nullptr;
    int rc = 1;
    if (unit) {
        // The macro takes a member's address in a structure imagined at address 0, which is its
        // offset. A char followed by a double gives 0 and 8 where doubles are aligned to 8 bytes.
        std::string text = "#define __offsetof(t,m) ((long)&((t*)0)->m)\nstruct ";
        text += sname;
        text += " {\n";
        char decl[512], elem[32];
        for (int32_t i = 0; i < count; i++) {
            const int k = std::snprintf(elem, sizeof elem, "elem%d", static_cast<int>(i));
            efnctype(ctx, decl, sizeof decl, &descs[i], elem, k, 0);
            text += decl;
            text += ";\n";
        }
        // The parameter list must match the Layout pointer type below, through which the routine
        // is called.
        text += "};\n\n\nvoid efn_stroffset(int num, long* size, long* offsets ) {\n";
        text += "   * size = sizeof( struct ";
        text += sname;
        text += " );\n";
        for (int32_t i = 0; i < count; i++) {
            std::snprintf(decl, sizeof decl, "   offsets[%d] = __offsetof( struct %s, elem%d);\n", static_cast<int>(i),
                          sname, static_cast<int>(i));
            text += decl;
        }
        text += "}\n";
        QKCGImage *image = nullptr;
        if (cg->addText(unit, 1, text.c_str(), static_cast<ptrdiff_t>(text.size())) == QK_OK)
            image = cg->compile(unit, -1, "EFNC");
        using Layout = void (*)(int, long *, long *);
        auto fn = image ? reinterpret_cast<Layout>(cg->findSymbol(image, "efn_stroffset")) : nullptr;
        if (fn) {
            long sz = 0;
            // The extra element keeps the vector non-empty when count is 0.
            std::vector<long> offs(static_cast<size_t>(count) + 1);
            fn(0, &sz, offs.data());
            *size = sz;
            for (int32_t i = 0; i < count; i++) offsets[i] = offs[static_cast<size_t>(i)];
            rc = 0;
        }
        // The routine's code belongs to the image, so the image goes only after the call. The unit
        // follows, and the interface that made both is released last, also when no unit was
        // created.
        if (image) cg->destroyImage(image);
        cg->destroyUnit(unit);
    }
    if (cg->hdr.release) cg->hdr.release(cg);
    return rc;
}

}  // extern "C"
