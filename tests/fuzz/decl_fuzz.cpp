// decl_fuzz.cpp - fuzz target of the reader of a catalog package's FUNDCL
// declarations (store/cmpdecldoc.h), the one reader both `qk run --cmplib`
// and job steps use: any bytes are parsed as a stored document, as a
// damaged or hand-edited catalog would hold it, and the declarations read
// from it.  A document is either refused with a reason or gives
// declarations that keep the reader's promises: each names its function
// and a CMPSUB entry of 1 to 8 characters, lists as many arguments as its
// Nargs says, none twice, and has a result type of 1, 2 or 3; reading the
// same document again gives the same answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/qkdeclaccess.h"
#include "store/cmpdecldoc.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

std::string upper(std::string s) {
    for (char &c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return s;
}

// The declarations as text, to compare two readings.
std::string shown(const std::vector<cmpdecl::Declared> &decls) {
    std::string t;
    for (const cmpdecl::Declared &d : decls) {
        t += d.name + "@" + d.entry + "/" + d.group + "/" + std::to_string(d.rettype) + "/" +
             std::to_string(d.flag1) + "/" + std::to_string(d.flag2) + ":";
        for (const std::string &a : d.args) t += a + ",";
        t += "\n";
    }
    return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static QKXmlContext *ctx = qkk::docContextCreate();
    check(ctx != nullptr);
    QKXmlItem *root = nullptr;
    const int64_t id = qkk::docOpen(&root, ctx, QKXML_MODE_DOCUMENT);
    check(id != 0 && root != nullptr);
    if (qkk::docFromText(ctx, id, std::string_view(reinterpret_cast<const char *>(data), size)) == 0) {
        QkKernelDoc access{ctx};
        std::vector<cmpdecl::Declared> decls, again;
        const std::string why = cmpdecl::read(access, root, decls);
        if (!why.empty()) {
            check(decls.empty());
        } else {
            std::set<std::string> names;
            for (const cmpdecl::Declared &d : decls) {
                check(!d.name.empty() && d.item != nullptr && names.insert(upper(d.name)).second);
                check(!d.entry.empty() && d.entry.size() <= 8 && d.entry.back() != ' ');
                check(d.rettype >= 1 && d.rettype <= 3 && !(d.flag2 & 0x01));
                int16_t nargs = -1;
                check(access.flag(d.item, "Nargs", 5, &nargs) == 0 && nargs == static_cast<int16_t>(d.args.size()));
                std::set<std::string> args;
                for (const std::string &a : d.args) check(!a.empty() && args.insert(upper(a)).second);
            }
        }
        check(cmpdecl::read(access, root, again) == why && shown(again) == shown(decls));
    }
    qkk::docEmpty(ctx);
    return 0;
}
