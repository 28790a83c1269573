// dravocautosvc.cpp - the automation services the component brings for a
// host that gives none (dravocauto.h): its registered type library (the
// type information of Subroutines: the seven methods by name, each called
// through its slot of the interface table), no error information to
// clear, the object model's apartment "COM MTA" and its tasks with the
// exceptions raised on them, the interface query over the automation
// table, and a dispatcher that runs each call through the plain
// interface's call wrappers.
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "modules/dravoc/dravocauto.h"

namespace dravoc {

void *automationInterface(void *object, const QKAutoIid *iid);
QKSubroutines *automationBinding(void *shared);
void *automationOf(void *shared);
void automationFree(void *shared);

namespace {

constexpr QKAutoIid kSubroutinesIid{QKDRAVOC_SUBROUTINES_IID};
constexpr QKAutoIid kTypeLibId{QKDRAVOC_TYPELIB_ID};

// The methods as the type information knows them: member id (the object
// model's method number), slot of the interface table, text arguments in.
struct Member {
    const char *name;
    int32_t id;
    int slot;
    uint32_t in;
};
constexpr Member kMembers[] = {{"GetEntry", 3, 7, 2},  {"GetPackage", 4, 8, 1},  {"CheckEntry", 5, 9, 1},
                               {"SaveEntry", 6, 10, 1}, {"NewEntry", 7, 11, 1},   {"DeleteEntry", 8, 12, 2},
                               {"NewPackage", 9, 13, 1}};

uint32_t tiAddRef(QKAutoTypeInfo *) { return 2; }  // static: lives as long as the module
uint32_t tiRelease(QKAutoTypeInfo *) { return 1; }

QKHResult tiGetIDsOfNames(QKAutoTypeInfo *, const char *const *names, uint32_t count, int32_t *ids) {
    if (!names || !ids) return QKAUTO_E_POINTER;
    QKHResult hr = QKAUTO_S_OK;
    for (uint32_t i = 0; i < count; i++) {
        ids[i] = -1;
        for (const Member &m : kMembers)
            if (names[i] && strcasecmp(names[i], m.name) == 0) ids[i] = m.id;
        if (ids[i] < 0) hr = QKAUTO_DISP_E_UNKNOWNNAME;
    }
    return hr;
}

QKHResult tiInvoke(QKAutoTypeInfo *, void *object, int32_t member, uint16_t flags, QKAutoParams *params,
                   QKAutoVariant *result, void *, uint32_t *argErr) {
    const Member *m = nullptr;
    for (const Member &k : kMembers)
        if (k.id == member) m = &k;
    if (!m || !(flags & QKAUTO_DISPATCH_METHOD)) return QKAUTO_DISP_E_MEMBERNOTFOUND;
    if (!params || params->count != m->in || params->namedCount != 0) return QKAUTO_DISP_E_BADPARAMCOUNT;
    const char *texts[2] = {};
    for (uint32_t i = 0; i < m->in; i++) {
        // The last argument comes first.
        const QKAutoVariant &v = params->args[m->in - 1 - i];
        if (v.vt != QKAUTO_VT_TEXT) {
            if (argErr) *argErr = m->in - 1 - i;
            return QKAUTO_DISP_E_TYPEMISMATCH;
        }
        texts[i] = v.v.text;
    }
    auto *self = static_cast<QKAutoSubroutines *>(object);
    void *const *table = reinterpret_cast<void *const *>(self->vtbl);
    char *out = nullptr;
    QKHResult hr;
    if (m->in == 2)
        hr = reinterpret_cast<QKHResult (*)(QKAutoSubroutines *, const char *, const char *, char **)>(table[m->slot])(
            self, texts[0], texts[1], &out);
    else
        hr = reinterpret_cast<QKHResult (*)(QKAutoSubroutines *, const char *, char **)>(table[m->slot])(self, texts[0],
                                                                                                      &out);
    if (result) {
        result->vt = QKAUTO_VT_TEXT;
        result->v.text = out;
    } else {
        std::free(out);
    }
    return hr;
}

const QKAutoTypeInfoVtbl kTypeInfoVtbl = {tiAddRef, tiRelease, tiGetIDsOfNames, tiInvoke};
QKAutoTypeInfo gTypeInfo{&kTypeInfoVtbl};

uint32_t tlRelease(QKAutoTypeLib *) { return 1; }
QKHResult tlTypeInfoOfGuid(QKAutoTypeLib *, const QKAutoIid *iid, QKAutoTypeInfo **out) {
    if (!out) return QKAUTO_E_POINTER;
    *out = nullptr;
    if (!iid || std::memcmp(iid->b, kSubroutinesIid.b, 16) != 0) return QKAUTO_TYPE_E_ELEMENTNOTFOUND;
    *out = &gTypeInfo;
    return QKAUTO_S_OK;
}
const QKAutoTypeLibVtbl kTypeLibVtbl = {tlRelease, tlTypeInfoOfGuid};
QKAutoTypeLib gTypeLib{&kTypeLibVtbl};

QKHResult loadRegTypeLib(const QKAutoIid *libid, uint16_t major, uint16_t minor, uint32_t, QKAutoTypeLib **out) {
    if (!out) return QKAUTO_E_POINTER;
    *out = nullptr;
    if (!libid || std::memcmp(libid->b, kTypeLibId.b, 16) != 0 || major != 1 || minor != 0)
        return QKAUTO_TYPE_E_LIBNOTREGISTERED;
    *out = &gTypeLib;
    return QKAUTO_S_OK;
}

QKHResult setErrorInfo(uint32_t, void *) { return QKAUTO_S_OK; }

// The multithreaded apartment: one, entered by any thread.
char gApartment[] = "COM MTA";
void *apartmentEnter(const char *name) { return name && std::strcmp(name, gApartment) == 0 ? gApartment : nullptr; }
void apartmentLeave(void *) {}
// Tasks: one record with its message area, bound on the calling thread
// over the one bound before (kernel_private), which is current again when
// it is released.
thread_local QKAutoTask *gCurrent = nullptr;

QKAutoTask *taskBind(void *apartment, size_t area, void *) {
    if (!apartment || area == 0) return nullptr;
    auto *t = static_cast<QKAutoTask *>(std::calloc(1, sizeof(QKAutoTask) + area));
    if (!t) return nullptr;
    t->messages = reinterpret_cast<char *>(t + 1);
    t->size = area;
    t->kernel_private = gCurrent;
    gCurrent = t;
    return t;
}
void taskRelease(QKAutoTask *task) {
    if (!task) return;
    if (gCurrent == task) gCurrent = static_cast<QKAutoTask *>(task->kernel_private);
    std::free(task);
}

// An exception on the calling thread's task: its text (cut to the message
// area, at a character's start) and code, then the jump.
void raiseOnTask(uint32_t code, const char *text) {
    QKAutoTask *t = gCurrent;
    if (!t || !t->jump) return;
    size_t n = text ? std::strlen(text) : 0;
    if (n > t->size - 1) {
        n = t->size - 1;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) n--;
    }
    if (n) std::memcpy(t->messages, text, n);
    t->messages[n] = '\0';
    t->code = code;
    siglongjmp(*static_cast<sigjmp_buf *>(t->jump), 1);
}

int32_t queryInterface(void *shared, const QKAutoIid *iid, void **out) {
    *out = automationInterface(automationOf(shared), iid);
    return 0;
}
QKHResult statusToHResult(int32_t status) { return status == 0 ? QKAUTO_S_OK : QKAUTO_E_FAIL; }

void dispatch(QKAutoCall *c) {
    QKSubroutines *client = automationBinding(c->binding);
    const auto text = [&](int i) { return static_cast<const char *>(c->args[i].value); };
    auto *out = static_cast<char **>(c->args[c->count - 1].value);
    const QKSubroutinesVtbl *v = client->vtbl;
    switch (c->method) {
    case 3: c->hr = v->GetEntry(client, text(0), text(1), out); break;
    case 4: c->hr = v->GetPackage(client, text(0), out); break;
    case 5: c->hr = v->CheckEntry(client, text(0), out); break;
    case 6: c->hr = v->SaveEntry(client, text(0), out); break;
    case 7: c->hr = v->NewEntry(client, text(0), out); break;
    case 8: c->hr = v->DeleteEntry(client, text(0), text(1), out); break;
    case 9: c->hr = v->NewPackage(client, text(0), out); break;
    default: c->hr = QKAUTO_DISP_E_MEMBERNOTFOUND; break;
    }
}

const QKAutoServices kServices = {loadRegTypeLib, setErrorInfo, apartmentEnter, apartmentLeave,   taskBind,
                                  taskRelease,    queryInterface, statusToHResult, automationFree, dispatch,
                                  nullptr,        raiseOnTask};

}  // namespace

const QKAutoServices *automationServices() { return &kServices; }

}  // namespace dravoc
