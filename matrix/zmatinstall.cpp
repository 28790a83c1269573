// Registration of the matrix built-ins with a compiler (install_qkmatfuncs),
// called by the installer of all special functions.
#include "base/client/qkclient.h"
#include "matrix/zmatbuiltins.h"
#include "matrix/zmatfw.h"

namespace {

// Argument shapes of the registration table.
enum Shape { MIn, MOut, SIn, SOut, CIn, XIn, XOut };

QKCMP_INSTARG argOf(Shape s) {
    QKCMP_INSTARG a{};
    a.ctype = s == CIn ? QKCMP_CT_CHAR : s == XIn || s == XOut ? QKCMP_CT_DYNAMIC : QKCMP_CT_DOUBLE;
    // By pointer: the argument reaches the built-in as it is, an array or
    // matrix included (the built-in's check decides).
    if (s == MIn || s == MOut) a.flags = QKCMP_IA_POINTER | QKCMP_IA_MATRIX;
    if (s == XIn || s == XOut) a.flags = QKCMP_IA_POINTER;
    if (s == MOut || s == SOut || s == XOut) a.flags2 = QKCMP_IA2_OUT;
    return a;
}

struct Row {
    const char *name;
    QKCMP_INSTSETUP init;
    QKCMP_INSTRUN run;
    Shape args[4];
    int nargs;
    bool more;  // up to 256 arguments (the check refuses the extra ones)
};

const Row kTable[] = {
    {"LOGMATRIX", qkcmp_init_LOG, qkcmp_LOG, {MIn, MOut}, 2, false},
    {"CUMMATRIX", qkcmp_init_CUM, qkcmp_CUM, {MIn, MOut}, 2, false},
    {"SEPMATRIX", qkcmp_init_SEP, qkcmp_SEP, {MIn, MOut}, 2, false},
    {"CDFMATRIX", qkcmp_init_CDF, qkcmp_CDF, {CIn, MIn, MIn, MOut}, 4, false},
    {"QUANTILEMATRIX", qkcmp_init_MSOLVE, qkcmp_MSOLVE, {CIn, MIn, MIn, MOut}, 4, false},
    {"ROWSUM", qkcmp_init_ROWSUM, qkcmp_ROWSUM, {MIn, MOut}, 2, false},
    {"COLSUM", qkcmp_init_COLSUM, qkcmp_COLSUM, {MIn, MOut}, 2, false},
    {"CHOL", qkcmp_init_CHOL, qkcmp_CHOL, {MIn, MOut}, 2, true},
    {"INV", qkcmp_init_INV, qkcmp_INV, {MIn, MOut}, 2, false},
    {"DET", qkcmp_init_DET, qkcmp_DET, {MIn, SOut}, 2, false},
    {"MULT", qkcmp_init_MULT, qkcmp_MULT, {XIn, XIn, XOut}, 3, false},
    {"POWER", qkcmp_init_POWER, qkcmp_POWER, {MIn, SIn, MOut}, 3, false},
    {"EXPMATRIX", qkcmp_init_EXP, qkcmp_EXP, {MIn, SIn, MOut}, 3, false},
    {"TRANSPOSE", qkcmp_init_TRANSPOSE, qkcmp_TRANSPOSE, {MIn, MOut}, 2, false},
    {"ADDMATRIX", qkcmp_init_ADD, qkcmp_ADD, {XIn, XIn, XOut}, 3, false},
    {"SUBTRACTMATRIX", qkcmp_init_SUBTRACT, qkcmp_SUBTRACT, {XIn, XIn, XOut}, 3, false},
    {"ELEMMULT", qkcmp_init_ELEMMULT, qkcmp_ELEMMULT, {XIn, XIn, XOut}, 3, false},
    // FILLMATRIX and ZEROMATRIX share their routines; the check tells them
    // apart by the name the call was installed under.  Their target may be
    // numeric or character: its type is the check's to decide.
    {"FILLMATRIX", qkcmp_init_FILL, qkcmp_FILL, {XOut}, 1, true},
    {"ZEROMATRIX", qkcmp_init_FILL, qkcmp_FILL, {XOut}, 1, true},
    {"IDENTITY", qkcmp_init_IDENTITY, qkcmp_IDENTITY, {MOut}, 1, false},
};

}  // namespace

extern "C" int install_qkmatfuncs(GCMP *ctx) {
    for (const Row &r : kTable) {
        QKCMP_INSTARG args[4] = {};
        for (int i = 0; i < r.nargs; ++i) args[i] = argOf(r.args[i]);
        QKCMP_INSTREC rec{};
        rec.setup = r.init;
        rec.run = r.run;
        rec.name = r.name;
        rec.nargs = r.nargs;
        rec.args = args;
        rec.result.ctype = QKCMP_CT_VOID;
        rec.flags[0] = QKCMP_IF0_COPIED;
        if (r.more) rec.flags[1] = QKCMP_IF1_VARARGS;
        if (int st = qkcmpinst(&rec, ctx)) {
            zmat::message(ctx, nullptr, zmat::M_INSTALL, r.name);
            return st;
        }
    }
    return 0;
}
