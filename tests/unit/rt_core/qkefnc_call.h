// Calls of the function library "qkefnc" for the unit tests: a library
// instance, arguments (numbers, missing values, texts) and one call through
// a descriptor's calling form.
#ifndef QKEFNC_CALL_H
#define QKEFNC_CALL_H

#include <cstring>
#include <string>
#include <vector>

#include "qkefnc.h"
#include "runtime/cmprt.h"

namespace qkefnc_call {

struct Lib {
    QKEfncInterface *lib = static_cast<QKEfncInterface *>(qkefncCreateExtension(nullptr, nullptr));
    ~Lib() { lib->hdr.destroy(lib); }
    QKEfncDescriptor *find(const std::u32string &name) { return lib->lookup(lib, name.data(), name.size()); }
};

// An argument: a number, a missing value or a text.
struct V {
    bool ischar = false;
    double num = 0;
    std::string text;
    V(double d) : num(d) {}
    V(const char *s) : ischar(true), text(s) {}
};

struct Result {
    QKStatus rc = 0;
    double num = 0;
    std::string text;
};

// Calls a function through its descriptor's calling form; smh is the string
// handle of the character values (none: bytes are characters), room the
// room of a character result.
inline Result call(QKEfncDescriptor *d, std::vector<V> args, void *smh = nullptr, int64_t room = 200) {
    Result out;
    char rbuf[512] = {};
    X_STRING res{};
    res.data = rbuf;
    res.maxlen = res.alloclen = room;
    res.smh = smh;
    std::vector<double> nums(args.size() + 1);
    std::vector<X_STRING> chars(args.size() + 1);
    std::vector<unsigned char> block(sizeof(FNCPAR) + sizeof(FNCARG) * (args.size() + 2));
    auto *p = reinterpret_cast<FNCPAR *>(block.data());
    p->par[0].loc.argc = static_cast<long>(args.size());
    for (size_t i = 0; i < args.size(); i++) {
        FNCARG &a = p->par[i + 1];
        if (args[i].ischar) {
            chars[i].data = args[i].text.data();
            chars[i].curlen = chars[i].maxlen = static_cast<int64_t>(args[i].text.size());
            chars[i].smh = smh;
            a.loc.tloc = &chars[i];
            a.type = 2;
        } else {
            nums[i] = args[i].num;
            a.loc.floc = &nums[i];
            a.type = 1;
        }
    }
    const bool character = d->flags & QKEFNC_F_CHAR;
    if ((d->flags & QKEFNC_F_PLAIN) == QKEFNC_F_PLAIN) {
        if (character)
            out.rc = reinterpret_cast<QKEfncDirectCall *>(d->entry)(p->par[1].loc.tloc, &res);
        else
            out.rc = reinterpret_cast<QKEfncPlainCall *>(d->entry)(nums[0], &out.num);
    } else if (character) {
        out.rc = reinterpret_cast<QKEfncBlockCall *>(d->entry)(p, &res, d);
    } else {
        out.rc = reinterpret_cast<QKEfncBlockCall *>(d->entry)(p, &out.num, d);
    }
    if (character) out.text.assign(rbuf, static_cast<size_t>(res.curlen));
    return out;
}

}  // namespace qkefnc_call

#endif
