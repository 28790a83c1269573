// proto_lockdown.h - the lock-down policy of a PROC PROTO step: the job's
// compile options (CMPOPT=, as `options cmpopt=LOCKDOWN;` sets them) decide
// as they decide for the job's ZUND steps, with the white list of
// QKMPI_WHITELIST_PATHS; without LOCKDOWN or NOLOCKDOWN there, the kernel's
// lock-down service decides.  So every step of a locked-down job loads its
// LINK modules and writes its BRIDGEFILE= only where the policy admits.
#ifndef MODULES_PELLITH_PROTO_LOCKDOWN_H
#define MODULES_PELLITH_PROTO_LOCKDOWN_H

#include "base/cmpstate.h"

namespace proto {

class JobLockDown {
public:
    // Reads the job's options now (a step reads them where it uses them:
    // an OPTIONS statement between steps may change them).
    JobLockDown();
    ~JobLockDown();
    JobLockDown(const JobLockDown &) = delete;
    JobLockDown &operator=(const JobLockDown &) = delete;
    // The policy for the library's lock-down checks (base/lockdown.h): a
    // compiler context that holds the options' decision and white list, or
    // null, which leaves the decision to the kernel's service.
    GCMP *policy() { return decided_ ? &ctx_ : nullptr; }

private:
    GCMP ctx_{};
    CMPSTATE cs_{};
    bool decided_ = false;
};

}  // namespace proto

#endif  // MODULES_PELLITH_PROTO_LOCKDOWN_H
