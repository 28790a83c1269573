// proto_lockdown.cpp - the lock-down policy of a PROC PROTO step (contract
// in proto_lockdown.h).
#include "modules/pellith/proto_lockdown.h"

#include <cctype>
#include <string>

#include "base/lockdown.h"
#include "modules/common/mcn.h"

namespace proto {

namespace {

// The job's CMPOPT= text ("" when not set).
std::string jobOptions() {
    if (!mcn_hostvec) return {};
    int64_t len = 0;
    char small[256];
    if (hostOptionGetText("CMPOPT", small, sizeof small, &len) != 0 || len <= 0) return {};
    if (static_cast<size_t>(len) < sizeof small) return std::string(small, static_cast<size_t>(len));
    std::string text(static_cast<size_t>(len) + 1, '\0');
    if (hostOptionGetText("CMPOPT", text.data(), static_cast<intptr_t>(text.size()), &len) != 0 || len <= 0) return {};
    text.resize(static_cast<size_t>(len) < text.size() ? static_cast<size_t>(len) : text.size());
    return text;
}

// The words LOCKDOWN and NOLOCKDOWN of an option text, the last one
// deciding as in a compile's options: 1 on, 0 off, -1 neither given.
int lockdownWord(const std::string &text) {
    int decided = -1;
    for (size_t i = 0; i < text.size();) {
        while (i < text.size() && !(std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_')) i++;
        std::string w;
        while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_'))
            w += static_cast<char>(std::toupper(static_cast<unsigned char>(text[i++])));
        if (w == "LOCKDOWN") decided = 1;
        else if (w == "NOLOCKDOWN") decided = 0;
    }
    return decided;
}

}  // namespace

JobLockDown::JobLockDown() {
    const int on = lockdownWord(jobOptions());
    if (on < 0) return;
    decided_ = true;
    ctx_.cs = &cs_;
    ctx_.optbits = static_cast<uint8_t>(CMPLD_DECIDED | (on ? CMPLD_ON : 0u));
    if (!on) return;
    // The white list lives in a pool of this policy's own.
    QKHandle *h = mcn_khandle;
    QKPoolParams params{};
    cs_.mainpool = h && h->createPool ? h->createPool(h, &params, nullptr, U"PROTOLOCKDOWN") : nullptr;
    // Without a pool (or memory) the list stays empty: nothing is admitted.
    if (cs_.mainpool) cmpBuildLockDownPathList(&ctx_);
}

JobLockDown::~JobLockDown() {
    if (cs_.mainpool) cs_.mainpool->destroy(cs_.mainpool);
}

}  // namespace proto
