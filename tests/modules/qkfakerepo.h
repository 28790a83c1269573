// qkfakerepo.h - the fake metadata-repository client of the session test
// client: registers it as the appendage 0x20204 for the running step.
#ifndef TESTS_MODULES_QKFAKEREPO_H
#define TESTS_MODULES_QKFAKEREPO_H

#include <cstdint>

intptr_t qkfakerepo_register();

#endif  // TESTS_MODULES_QKFAKEREPO_H
