// A call run on a stack of its own size, on the calling thread (qkcgstack.h).
#include "kernel/ext/qkcg/qkcgstack.h"
#include "qksanitized.h"

#include <pthread.h>
#include <stdint.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

namespace qkcgstack {
namespace {

// A sanitizer's run time follows each thread's stack and does not expect
// it to be switched under it: there the call gets a thread of its own.
constexpr bool kOwnThread = QK_SANITIZED;

struct Call {
    void (*fn)(void *);
    void *arg;
};

// makecontext passes int arguments only: the call goes through this
// thread's slot while the switched stack runs.
thread_local Call *t_call;

void enter() { t_call->fn(t_call->arg); }

void *enter_thread(void *arg) {
    auto *call = static_cast<Call *>(arg);
    call->fn(call->arg);
    return nullptr;
}

bool run_on_thread(size_t size, Call *call) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_t thread;
    int rc = pthread_attr_setstacksize(&attr, size);
    if (rc == 0) rc = pthread_create(&thread, &attr, enter_thread, call);
    pthread_attr_destroy(&attr);
    if (rc != 0) return false;
    pthread_join(thread, nullptr);
    return true;
}

}  // namespace

bool run(size_t size, void (*fn)(void *), void *arg) {
    Call call{fn, arg};
    if (kOwnThread) return run_on_thread(size, &call);
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    if (size > SIZE_MAX - 2 * page) return false;
    const size_t len = (size + page - 1) / page * page + page;
    void *m = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (m == MAP_FAILED) return false;
    auto *low = static_cast<char *>(m);
    bool ran = false;
    ucontext_t back;
    ucontext_t on;
    if (mprotect(low, page, PROT_NONE) == 0 && getcontext(&on) == 0) {
        on.uc_stack.ss_sp = low + page;
        on.uc_stack.ss_size = len - page;
        on.uc_link = &back;
        makecontext(&on, enter, 0);
        Call *outer = t_call;
        t_call = &call;
        ran = swapcontext(&back, &on) == 0;
        t_call = outer;
    }
    munmap(m, len);
    return ran;
}

}  // namespace qkcgstack
