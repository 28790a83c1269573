// Elements of C arrays of text pointers (char *names[3], EXTERNC or a
// structure's member): the array is a matrix over the thread's C pointers,
// and an element is read and set as a char * member is.
//
// A read gives the C text the element points at, up to 256 bytes cut
// before the character that does not fit (a null element reads as blank):
//     { struct X_STRING _tv = {0}; const char * _tf = *(char **)&(ELEM); ...
//       MOVECC(ctx->gcmp,thread,&_tv,RES,op); }
// A store copies the value, without its trailing blanks and cut the same
// way, into the thread's own copy for that element (the matrix record's
// cptrs[i], made with the array) and points the element at it:
//     { ... char * _tt = (MAT).cptrs[index]; ML(_tf, _tt, _tn); _tt[_tn] = 0;
//       *(char **)&(ELEM) = _tt; }
// so the text stays where C reads it until the element is set again.
//
// An element of an array of pointers to text pointers (char **cc[3]) is
// read through both (blank when either is null):
//     ... const char * _tf = *(char ***)&(ELEM) ? **(char ***)&(ELEM) : (char *)0; ...
// and set as a pointer, to the address of a C char * or to what a C
// char ** holds (the front end lets nothing else through):
//     *(char ***)&(ELEM) = (char **)&(S);
// so a text the char * is pointed at later shows through the element.
#include <functional>
#include <string>

#include "codegen/cmpgtextptrs.h"

#include "codegen/cmpgstmt.h"

#include "codegen/cmppdv.h"
#include "cstruct/cmpstruct.h"
#include "runtime/cmpctext.h"

using namespace cmpg;

namespace {

// Up to the limit, then back to the start of the character cut there.
constexpr const char *kCut = "if (_tn > 0) while (_tn > 0 && (_tf[_tn] & 0xC0) == 0x80) _tn--; ";

}  // namespace

void cmpg::textview(CMPQKGPGM *p, const std::function<void()> &pointer) {
    puts(p, "struct X_STRING _tv = {0}; const char * _tf = ");
    pointer();
    put(p, "; long _tn = 0; if (_tf) while (_tn < %ld && _tf[_tn]) _tn++; ", static_cast<long>(CMP_CTEXT_MAX));
    puts(p, kCut);
    puts(p, "_tv.data = (char *)(_tf ? _tf : \"\"); _tv.maxlen = _tv.curlen = _tv.alloclen = _tn; ");
}

bool cmpg::textelement(GCMP *ctx, CMPOP *op, CMPSYM *arr, CMPSYM *other, bool read, const std::string &index) {
    const auto *link = arr && arr->kind == 'm' && arr->info ? static_cast<const CMPSTRLINK *>(arr->info->structlink)
                                                              : nullptr;
    if (!link || !cmpstr_textpointerarray(link->ctype)) return false;
    CMPQKGPGM *p = pgm(ctx);
    if (!other) return true;
    auto element = [&] { cmpqkg_gsymarray(op, arr, 1, ctx); };
    const bool twice = cmpstr_textpointerpointerarray(link->ctype);
    if (twice && !read) {
        puts(p, "*(char ***)&(");
        element();
        puts(p, ") = (char **)");
        pointersource(ctx, other, 2);
        return true;
    }
    if (read) {
        puts(p, "{ ");
        textview(p, [&] {
            puts(p, twice ? "*(char ***)&(" : "*(char **)&(");
            element();
            if (twice) {
                puts(p, ") ? **(char ***)&(");
                element();
                puts(p, ") : (char *)0");
            } else {
                puts(p, ")");
            }
        });
        puts(p, "MOVECC(ctx->gcmp,thread,&_tv,");
        symchar(ctx, other, 0);
        put(p, ",(opptr)0x%p); }", static_cast<void *>(op));
        return true;
    }
    const long most = CMP_CTEXT_MAX;
    puts(p, "{ const struct X_STRING * _tv = ");
    symchar(ctx, other, 0);
    put(p, "; const char * _tf = _tv->data; long _tn = _tf ? _tv->curlen : 0; if (_tn > %ld) { _tn = %ld; ", most, most);
    puts(p, kCut);
    puts(p, "} while (_tn > 0 && _tf[_tn - 1] == ' ') _tn--; char * _tt = ");
    cmpqkg_gsymMatStruct(op, arr, ctx);
    put(p, ".cptrs[%s]; if (_tn > 0) ML(_tf, _tt, _tn); _tt[_tn] = 0; *(char **)&(", index.c_str());
    element();
    puts(p, ") = _tt; }");
    return true;
}
