// dsbind.cpp - read handles of an input data set (sub-table 212): a module
// binds variables of the data set to places of its own, one by one, ends
// the binding, and then moves each observation read (212/26) into those
// places with one call.  A handle lives until 212/23 or until its data set
// closes.
//
//   212/63 (ds, int32_t count, ProcReadHandle **cell)   a handle for up to count
//          variables in *cell: 0; QK_E_INVALIDARG (count below 0 or above the
//          data set's variable count, no cell) with *cell left as it was
//   212/61 (handle, number, 0, void *place, int64_t length, kind, 0, 0)
//          binds variable number (from 1) to place: kind 'f' a number (length 8),
//          'c' a character value of length bytes (at least 1); 0, or
//          QK_E_INVALIDARG for a number outside the data set, a variable bound
//          already, a kind that is not the variable's, a wrong length, no place,
//          or more variables than the handle was made for; QKPROC_E_SEQUENCE after
//          212/62
//   212/62 (handle)                  ends the binding: 0
//   212/27 (handle, 0)               moves the current observation into the bound
//          places: a number as the data-set layer wrote it (a null: missing value
//          "."), a character value blank-padded or cut to its place; 0, or
//          QKPROC_E_SEQUENCE before 212/62, QKPROC_E_NOROW when no observation is
//          current, QKPROC_E_BADVALUE for a value the layer did not write (a
//          character value that is not UTF-8 among them; the
//          places bound before it hold the new values)
//   212/23 (handle)                  releases it: 0; a null handle: 0
#include <cstring>

#include "kernel/ext/qkedcm/edcmaffinity.h"
#include "kernel/ext/qkedcm/edcmvalue.h"
#include "kernel/proc/dsinput.h"
#include "qkutf8char.h"

namespace qkk {

ProcReadHandle *procReadHandleOf(void *handle) {
    ProcState *ps = procActive();
    ProcStep *st = ps ? ps->step : nullptr;
    if (!st || !handle) return nullptr;
    for (auto &d : st->dataSets)
        for (auto &h : d->handles)
            if (h.get() == handle) return h.get();
    return nullptr;
}

namespace {

QKStatus make(ProcDataSet *ds, int32_t count, ProcReadHandle **cell) {
    if (!procInputOf(ds) || !cell || count < 0 || static_cast<size_t>(count) > ds->cols.size()) return QK_E_INVALIDARG;
    auto h = std::make_unique<ProcReadHandle>();
    h->ds = ds;
    h->capacity = count;
    *cell = h.get();
    ds->handles.push_back(std::move(h));
    return 0;
}

QKStatus bind(ProcReadHandle *h, int32_t number, intptr_t, void *place, int64_t length, int32_t kind, intptr_t, intptr_t) {
    if (!procReadHandleOf(h)) return QK_E_INVALIDARG;
    if (h->finished) return QKPROC_E_SEQUENCE;
    const auto &cols = h->ds->cols;
    if (!place || number < 1 || static_cast<size_t>(number) > cols.size()) return QK_E_INVALIDARG;
    if (h->vars.size() >= static_cast<size_t>(h->capacity)) return QK_E_INVALIDARG;
    const ProcDsColumn &c = cols[static_cast<size_t>(number - 1)];
    if (kind == 'f' ? c.type != 'n' || length != 8 : kind != 'c' || c.type != 'c' || length < 1) return QK_E_INVALIDARG;
    for (const ProcBoundVar &v : h->vars)
        if (v.column == number - 1) return QK_E_INVALIDARG;
    h->vars.push_back({number - 1, place, length});
    return 0;
}

QKStatus finish(ProcReadHandle *h) {
    if (!procReadHandleOf(h)) return QK_E_INVALIDARG;
    h->finished = true;
    return 0;
}

QKStatus move(ProcReadHandle *h, intptr_t) {
    if (!procReadHandleOf(h)) return QK_E_INVALIDARG;
    if (!h->finished) return QKPROC_E_SEQUENCE;
    ProcDataSet *ds = h->ds;
    if (!ds->hasRow) return QKPROC_E_NOROW;
    for (const ProcBoundVar &v : h->vars) {
        if (ds->cols[static_cast<size_t>(v.column)].type == 'n') {
            double x;
            sqlite3_value *const val = sqlite3_column_value(ds->rows, v.column);
            const bool foreign = ds->cols[static_cast<size_t>(v.column)].foreign;
            if (!val || !(foreign ? qkedcm::foreignDouble(val, &x) : qkedcm::valueDouble(val, &x))) return QKPROC_E_BADVALUE;
            std::memcpy(v.place, &x, sizeof x);
            continue;
        }
        const bool blob = sqlite3_column_type(ds->rows, v.column) == SQLITE_BLOB;
        const void *text = blob ? sqlite3_column_blob(ds->rows, v.column) : sqlite3_column_text(ds->rows, v.column);
        int64_t n = sqlite3_column_bytes(ds->rows, v.column);
        if (n > 0 && text && !qkUtf8Valid(text, static_cast<size_t>(n))) return QKPROC_E_BADVALUE;
        if (n > v.length) n = v.length;
        char *out = static_cast<char *>(v.place);
        if (n > 0 && text) std::memcpy(out, text, static_cast<size_t>(n));
        else n = 0;
        std::memset(out + n, ' ', static_cast<size_t>(v.length - n));
    }
    return 0;
}

QKStatus release(ProcReadHandle *h) {
    if (!h) return 0;
    if (!procReadHandleOf(h)) return QK_E_INVALIDARG;
    auto &hs = h->ds->handles;
    for (auto it = hs.begin(); it != hs.end(); ++it)
        if (it->get() == h) {
            hs.erase(it);
            break;
        }
    return 0;
}

} // namespace

const std::vector<SlotEntry> &procReadHandleEntries() {
    static const std::vector<SlotEntry> e = {
        slot(212, 63, make), slot(212, 61, bind), slot(212, 62, finish), slot(212, 27, move), slot(212, 23, release),
    };
    return e;
}

} // namespace qkk
