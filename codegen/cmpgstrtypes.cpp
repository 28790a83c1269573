// The program's structure types in the compile unit: every type the
// compiler defined is declared like the run-time records, with each member
// at the offset recorded with the type, so that generated code reaches a
// member as "instance->member".
#include <cstring>
#include <string>
#include <vector>

#include "codegen/cmpgen.h"
#include "codegen/cmppdv.h"
#include "cstruct/cmpstruct.h"

static_assert(sizeof(CMPCTYPE) == offsetof(CMPSTRMEMD, sname) && offsetof(CMPCTYPE, dim1) == offsetof(CMPSTRMEMD, dim1));
static_assert(offsetof(CMPSTRUCTMEM, ctype) == offsetof(CMPSTRLINK, ctype) &&
              offsetof(CMPSTRUCTMEM, map) == offsetof(CMPSTRLINK, map));

namespace {

bool identch(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

bool cident(const char *s, int64_t n) {
    if (!s || n <= 0 || (s[0] >= '0' && s[0] <= '9')) return false;
    for (int64_t i = 0; i < n; i++)
        if (!identch(s[i])) return false;
    return true;
}

// The C field name of a member: "_M_" and its name with every byte outside
// letters, digits and '_' replaced by '_' (the form the member access text
// uses).  The prefix keeps a member named like a C keyword or a name the
// unit defines (double, NULL, TRACE_FLOW) from reaching the C as it is.
std::string fieldname(const char *name, int64_t len) {
    std::string f = "_M_";
    f.append(name ? name : "", name && len > 0 ? static_cast<size_t>(len) : 0);
    for (char &c : f)
        if (c == '@') c = 'D';
        else if (!identch(c)) c = '_';
    return f;
}

}  // namespace

extern "C" {

int cmpqkg_structtypes(GCMP *ctx) {
    auto *pgm = ctx ? static_cast<CMPQKGPGM *>(ctx->program) : nullptr;
    CMPSTRTABLE *t = cmpstr_table(ctx, 0);
    if (!pgm || !t || !pgm->imc.cg || !pgm->imc.unit || !t->head) return 0;
    // The store routines of members that are not assigned in place, and of
    // the elements of C arrays of other types than double.
    if (cmpqkg_addtext(pgm, 1, "int    CMPSTRUCTPUT(symptr,cmpthrdptr,double);", -1) ||
        pgm->imc.cg->bindSymbol(pgm->imc.unit, "CMPSTRUCTPUT", reinterpret_cast<void *>(&cmppdv_sput)) != QK_OK ||
        cmpqkg_addtext(pgm, 1, "int    CMPSTRUCTELEMPUT(symptr,void*,double);", -1) ||
        pgm->imc.cg->bindSymbol(pgm->imc.unit, "CMPSTRUCTELEMPUT", reinterpret_cast<void *>(&cmppdv_seput)) != QK_OK ||
        // A member's working value into its C storage, after an installed
        // routine stored an output there.
        cmpqkg_addtext(pgm, 1, "void   CMPSTRUCTOUT(symptr,cmpthrdptr);", -1) ||
        pgm->imc.cg->bindSymbol(pgm->imc.unit, "CMPSTRUCTOUT", reinterpret_cast<void *>(&cmppdv_memberout)) != QK_OK) {
        cmpqkg_report(ctx, QKCMP_GEN_DEFSTRUCT);
        return 1;
    }
    for (CMPSTRTYPE *s = t->head; s; s = s->next) {
        if (!(s->flags & 0x40) || (s->flags & CMPSTRUCT_DECLARED_BY_PACKAGE) || !cident(s->name.text, s->name.len)) continue;
        std::vector<std::string> names(static_cast<size_t>(s->count)), decls(static_cast<size_t>(s->count));
        std::vector<QKCGMember> mem;
        for (int32_t i = 0; i < s->count; i++) {
            const CMPSTRMEMD &d = s->mdescs[i];
            char buf[600];
            int64_t size = efnctype(ctx, buf, sizeof buf, &d, "%s", 2, 0);
            if (d.code == 8) {
                CMPSTRTYPE *nested = d.sname ? cmpstrs(d.sname->text, d.sname->len, ctx) : nullptr;
                size = nested ? nested->size : 0;
                if (d.dim1) size *= d.dim1;
                if (d.dim2) size *= d.dim2;
            }
            names[static_cast<size_t>(i)] = fieldname(s->mnames[i].text, s->mnames[i].len);
            decls[static_cast<size_t>(i)] = buf;
            mem.push_back(QKCGMember{names[static_cast<size_t>(i)].c_str(), decls[static_cast<size_t>(i)].c_str(),
                                     static_cast<uint32_t>(s->moffsets[i]), static_cast<uint32_t>(size)});
        }
        const std::string sname(s->name.text, static_cast<size_t>(s->name.len));
        QKCGStruct desc{sname.c_str(), static_cast<uint32_t>(s->size), mem.data(), static_cast<uint32_t>(mem.size())};
        if (pgm->imc.cg->declareStruct(pgm->imc.unit, &desc) != QK_OK) {
            cmpqkg_report(ctx, QKCMP_GEN_DEFSTRUCT);
            return 1;
        }
    }
    return 0;
}

}  // extern "C"
