// QKCMP words that register a data set for a worker thread (qkcmp_addfileh,
// qkcmp_addcmpfileh): the thread's entry of the file-handle table, or a new
// entry chained after it once that one holds a handle.  The data set's name
// is "LIBREF.MEMBER", or MEMBER alone for the WORK library; a library
// reference longer than 8 bytes or a member longer than 32 is refused, not
// cut into the name of another data set.
#include <cstring>
#include <string_view>

#include "front/qkcmpobj.h"

namespace {

constexpr size_t kLibrefMax = sizeof(CMPFILEH::libref);
constexpr size_t kMemberMax = sizeof(CMPFILEH::member);

// The name split at its first period; false when a part is empty or too
// long.
bool splitname(const CMPLIBDESC *name, std::string_view &libref, std::string_view &member) {
    if (!name || !name->name) return false;
    const auto len = static_cast<int32_t>(name->len2);
    if (len <= 0) return false;
    std::string_view whole(name->name, static_cast<size_t>(len));
    const size_t dot = whole.find('.');
    if (dot == std::string_view::npos) {
        libref = "WORK";
        member = whole;
    } else {
        libref = whole.substr(0, dot);
        member = whole.substr(dot + 1);
    }
    return !libref.empty() && !member.empty() && libref.size() <= kLibrefMax && member.size() <= kMemberMax;
}

void blankcopy(char *to, size_t size, std::string_view from) {
    std::memset(to, ' ', size);
    std::memcpy(to, from.data(), from.size());
}

// The entry a new registration of the thread fills: its table entry while
// that is free, else a new entry chained right after it; null when the
// thread is outside the table or memory ran out.
CMPFILEH *freeentry(QKCMP *obj, int thread) {
    if (!obj || !obj->gcmp || !obj->pstate || !obj->pstate->filehandles) return nullptr;
    const int n = obj->gcmp->nthreads > 0 ? obj->gcmp->nthreads : 1;
    if (thread < 0 || thread >= n) return nullptr;
    CMPFILEH *first = static_cast<CMPFILEH *>(obj->pstate->filehandles) + thread;
    if (!first->handle && !first->cfh) return first;
    auto *e = static_cast<CMPFILEH *>(obj->pool->alloc(obj->pool, sizeof(CMPFILEH), QK_ZEROFILL));
    if (!e) return nullptr;
    e->next = first->next;
    first->next = e;
    return e;
}

int addentry(QKCMP *obj, int thread, void *handle, intptr_t value, const CMPLIBDESC *name, void *extra, void *cfh) {
    std::string_view libref, member;
    if (!splitname(name, libref, member)) return 1;
    CMPFILEH *e = freeentry(obj, thread);
    if (!e) return 1;
    e->handle = handle;
    e->value = value;
    e->extra = extra;
    e->cfh = cfh;
    blankcopy(e->libref, kLibrefMax, libref);
    blankcopy(e->member, kMemberMax, member);
    return 0;
}

}  // namespace

extern "C" {

int qkcmp_addfileh(QKCMP *obj, int thread, void *handle, intptr_t value, const CMPLIBDESC *name, void *extra) {
    if (!handle) return 1;
    return addentry(obj, thread, handle, value, name, extra, nullptr);
}

int qkcmp_addcmpfileh(QKCMP *obj, int thread, void *cfh, const CMPLIBDESC *name) {
    if (!cfh) return 1;
    return addentry(obj, thread, nullptr, 0, name, nullptr, cfh);
}

}  // extern "C"
