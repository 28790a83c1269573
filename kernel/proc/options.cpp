// options.cpp - kernel options by name (sub-table 39): what OPTIONS
// statements of a job set and modules read at every step set-up.
//
// Names are NUL-terminated, letter case not significant.  A switch (QKG,
// GENERIC, MPRINT, and any name set by a NAME / NONAME word) reads as 1 or
// 0; QKG starts on, every other switch off.  A value option keeps the text
// as written, quotes included; reading one that was never set answers
// QKPROC_E_NOOPTION, except VALIDVARNAME ("V7") and YEARCUTOFF ("1926"),
// which start with those values.
//
//   39/39 hostOptionGet(name, int32 *value)             switch 1/0, or the text read as an integer
//   39/40 hostOptionGetNum(name, double *value)         the text read as a number
//   39/41 hostOptionGetText(name, char *buf, int64 room, int64 *length)
//                                                       the text, NUL-terminated; QK_E_ROOM when cut
//   39/42 hostOptionSet(name, int32 value)              sets a switch
//   39/48 hostOptionSetText(name, text, int64 length)   sets a value option
//   39/49 hostOptionSetNum(name, double value)
//   39/56 hostOptionQuery(name), 39/57 hostOptionQueryNum(name)   1 when set (or a known switch), else 0
//   39/51 (int32 number, char *buf, int64 room, int64 *length)
//                                                       a numbered option's text, as 39/41; the only
//                                                       numbered option is 4163, the start-up option
//                                                       text (qkProcSetStartupOptions); unset or
//                                                       empty: QKPROC_E_NOOPTION, another number:
//                                                       QK_E_NOTSUPPORTED
//   39/138 (int32 item, int32 value)                    a setting the module reports (item 28: a
//                                                       start-up option came into effect); kept for
//                                                       the host (qkProcSetting), 0
#include <cstdlib>
#include <cstring>

#include "kernel/proc/proc.h"

namespace qkk {

namespace {

struct Default {
    const char *name;
    bool isSwitch;
    const char *text;
};
constexpr Default kDefaults[] = {
    {"QKG", true, "1"}, {"GENERIC", true, "0"}, {"MPRINT", true, "0"},
    {"VALIDVARNAME", false, "V7"}, {"YEARCUTOFF", false, "1926"},
};

std::string upper(const char *name) {
    std::string up;
    for (const char *p = name ? name : ""; *p; ++p) up += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    return up;
}

// A copy of the option (so that no lock is held while the caller uses it).
bool lookup(const char *name, ProcOption *out) {
    ProcState *ps = procActive();
    if (!ps || !name) return false;
    if (const ProcOption *o = procOption(ps, upper(name))) {
        *out = *o;
        return true;
    }
    return false;
}

QKStatus optionGet(const char *name, int32_t *value) {
    ProcOption o;
    if (!lookup(name, &o)) return QKPROC_E_NOOPTION;
    if (value) *value = o.isSwitch ? (o.on ? 1 : 0) : static_cast<int32_t>(std::strtol(o.text.c_str(), nullptr, 10));
    return 0;
}

QKStatus optionGetNum(const char *name, double *value) {
    ProcOption o;
    if (!lookup(name, &o)) return QKPROC_E_NOOPTION;
    if (value) *value = o.isSwitch ? (o.on ? 1 : 0) : std::strtod(o.text.c_str(), nullptr);
    return 0;
}

QKStatus optionGetText(const char *name, char *buf, int64_t room, int64_t *length) {
    ProcOption o;
    if (!lookup(name, &o)) return QKPROC_E_NOOPTION;
    if (length) *length = static_cast<int64_t>(o.text.size());
    if (!buf || room <= 0) return QK_E_ROOM;
    const size_t n = std::min<size_t>(o.text.size(), static_cast<size_t>(room - 1));
    std::memcpy(buf, o.text.data(), n);
    buf[n] = 0;
    return n < o.text.size() ? QK_E_ROOM : 0;
}

QKStatus setOption(const char *name, bool isSwitch, bool on, std::string text) {
    ProcState *ps = procActive();
    if (!ps || !name) return QK_E_INVALIDARG;
    std::lock_guard g(ps->mu);
    ProcOption &o = ps->options[upper(name)];
    o.isSwitch = isSwitch;
    o.on = on;
    o.text = std::move(text);
    return 0;
}

QKStatus optionSet(const char *name, int32_t value) { return setOption(name, true, value != 0, value ? "1" : "0"); }

QKStatus optionSetText(const char *name, const char *text, int64_t length) {
    if (!text && length) return QK_E_INVALIDARG;
    if (length < 0) length = text ? static_cast<int64_t>(std::strlen(text)) : 0;
    return setOption(name, false, false, std::string(text ? text : "", static_cast<size_t>(length)));
}

QKStatus optionSetNum(const char *name, double value) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", value);
    return setOption(name, false, false, buf);
}

// The only option the kernel knows by number.
constexpr int32_t kStartupOptionNumber = 4163;

QKStatus optionGetNumbered(int32_t number, char *buf, int64_t room, int64_t *length) {
    if (number != kStartupOptionNumber) return QK_E_NOTSUPPORTED;
    ProcState *ps = procActive();
    std::string text;
    if (ps) {
        std::lock_guard g(ps->mu);
        text = ps->startup;
    }
    if (text.empty()) return QKPROC_E_NOOPTION;
    if (length) *length = static_cast<int64_t>(text.size());
    if (!buf || room <= 0) return QK_E_ROOM;
    const size_t n = std::min<size_t>(text.size(), static_cast<size_t>(room - 1));
    std::memcpy(buf, text.data(), n);
    buf[n] = 0;
    return n < text.size() ? QK_E_ROOM : 0;
}

QKStatus settingReport(int32_t item, int32_t value) {
    ProcState *ps = procActive();
    if (!ps) return QK_E_INVALIDARG;
    std::lock_guard g(ps->mu);
    ps->settings[item] = value;
    return 0;
}

int optionQuery(const char *name) {
    ProcOption o;
    return lookup(name, &o) ? 1 : 0;
}

} // namespace

const ProcOption *procOption(ProcState *ps, std::string_view name) {
    std::lock_guard g(ps->mu);
    if (auto it = ps->options.find(std::string(name)); it != ps->options.end()) return &it->second;
    for (const Default &d : kDefaults) {
        if (name == d.name) {
            ProcOption &o = ps->options[d.name];
            o.isSwitch = d.isSwitch;
            o.on = d.isSwitch && d.text[0] == '1';
            o.text = d.text;
            return &o;
        }
    }
    return nullptr;
}

const std::vector<SlotEntry> &procOptionEntries() {
    static const std::vector<SlotEntry> e = {
        slot(39, 39, optionGet),     slot(39, 40, optionGetNum),  slot(39, 41, optionGetText),
        slot(39, 42, optionSet),     slot(39, 48, optionSetText), slot(39, 49, optionSetNum),
        slot(39, 56, optionQuery),   slot(39, 57, optionQuery),   slot(39, 51, optionGetNumbered),
        slot(39, 138, settingReport),
    };
    return e;
}

} // namespace qkk

extern "C" QKStatus qkProcSetStartupOptions(QKHandle *h, const char *text, size_t length) {
    qkk::ProcState *ps = h ? qkk::procState(qkk::K(h)) : nullptr;
    if (!ps || (!text && length)) return QK_E_INVALIDARG;
    std::lock_guard g(ps->mu);
    ps->startup.assign(text ? text : "", text ? length : 0);
    return 0;
}

extern "C" int32_t qkProcSetting(QKHandle *h, int32_t item) {
    qkk::ProcState *ps = h ? qkk::procState(qkk::K(h)) : nullptr;
    if (!ps) return 0;
    std::lock_guard g(ps->mu);
    auto it = ps->settings.find(item);
    return it == ps->settings.end() ? 0 : it->second;
}
