// Gives every unit-test binary the folders it reads, when the caller has not
// set them: the deliverables' module folder and the source tree.
#include <cstdlib>

namespace {

struct TestEnvironment {
    TestEnvironment() {
        setenv("QK_MODULE_DIR", QK_TEST_MODULE_DIR, 0);
        setenv("QK_SOURCE_DIR", QK_TEST_SOURCE_DIR, 0);
    }
} const test_environment;

}  // namespace
