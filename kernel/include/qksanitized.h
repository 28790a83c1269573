// Whether this build runs under AddressSanitizer or ThreadSanitizer, whose
// run times own malloc and follow each thread's stack: code that shapes the
// heap or switches stacks steps aside there.  gcc says so through
// __SANITIZE_ADDRESS__ / __SANITIZE_THREAD__, clang only through
// __has_feature.  Defines QK_SANITIZED as 1 or 0.
#ifndef QKSANITIZED_H
#define QKSANITIZED_H

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QK_SANITIZED 1
#endif
#endif
#ifndef QK_SANITIZED
#define QK_SANITIZED 0
#endif

#endif
