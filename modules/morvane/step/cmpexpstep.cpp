// Exports of a step (slots 234 and 251): the step's program, with the
// source of the user functions it calls, copied out as source into the
// kernel's item store (OUTITEMSTORE=) or into a text file, a statement a
// line (OUTFILE=).  The path arrives as the step's text record; the
// library's export routines check it against the lock-down state and open
// it without following a link.
#include <cstring>
#include <string>

#include "modules/morvane/cmpstep.h"
#include "store/cmpexport.h"

namespace {

// The path a text record holds: a quoted text without its quotes (doubled
// quotes inside stand for one), anything else as written.
std::string pathOf(const CMPTEXTREC *rec) {
    if (!rec || !rec->text || rec->len <= 0) return {};
    std::string t(rec->text, static_cast<size_t>(rec->len));
    const char q = t.front();
    if (t.size() < 2 || (q != '\'' && q != '"') || t.back() != q) return t;
    std::string path;
    for (size_t i = 1; i + 1 < t.size(); ++i) {
        path += t[i];
        if (t[i] == q && i + 2 < t.size() && t[i + 1] == q) ++i;
    }
    return path;
}

}  // namespace

extern "C" {

// Slot 234: context, text record of the item-store path, 0, 0.  The store
// is written afresh with the functions, the symbols and the statements.
int mcnv_cmpexport(GCMP *ctx, const CMPTEXTREC *store, void *, void *) {
    const std::string path = pathOf(store);
    if (!ctx || path.empty() || path.find('\0') != std::string::npos) return 1;
    return cmpexport(ctx, path.data(), static_cast<int64_t>(path.size()), nullptr, nullptr, 1);
}

// Slot 251: context, text record of the file's path.
int mcnv_cmpexpfile(GCMP *ctx, const CMPTEXTREC *file) {
    const std::string path = pathOf(file);
    if (!ctx || path.empty() || path.find('\0') != std::string::npos) return 1;
    return cmpexpfile(ctx, path.data(), static_cast<int64_t>(path.size()));
}

}  // extern "C"
