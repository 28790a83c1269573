// qkfakerepo.h - the fake metadata-repository client of the session test
// client: registers it as the appendage 0x20204 for the running step.
#ifndef TESTS_MODULES_QKFAKEREPO_H
#define TESTS_MODULES_QKFAKEREPO_H

#include <cstdint>

intptr_t qkfakerepo_register();
// With changed set, the update stamps the fake answers for one mining
// result (asked by its Id) are a later date than its list entries show.
void qkfakerepo_setchanged(bool changed);
// With down set, the fake refuses every connection (a server that cannot
// be reached).
void qkfakerepo_setdown(bool down);

#endif  // TESTS_MODULES_QKFAKEREPO_H
