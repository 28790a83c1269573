// Which sanitizer a unit test binary is built with.  gcc says so through
// __SANITIZE_THREAD__ / __SANITIZE_ADDRESS__; clang only through
// __has_feature.  Defines QK_UNDER_TSAN and QK_UNDER_ASAN.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define QK_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QK_UNDER_TSAN 1
#endif
#endif

#if defined(__SANITIZE_ADDRESS__)
#define QK_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QK_UNDER_ASAN 1
#endif
#endif
