// A compiler-module step on a kernel without a procedure step, for the
// tests of the module's services: set-up through slot 296, programs handed
// to the step's compiler directly, messages and log lines caught by the
// module's message sink, the kernel's session log kept apart.
#ifndef TESTS_UNIT_MORVANE_SERVICES_FIXTURE_H
#define TESTS_UNIT_MORVANE_SERVICES_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/client/qkclient.h"
#include "front/qkcmpobj.h"
#include "modules/morvane/cmpstep.h"
#include "modules/morvane/vector/cmpvector.h"
#include "modules/morvane/mcnhost.h"
#include "modules/morvane/step/mcnstep.h"
#include "qkhost.h"
#include "qkhostvec.h"
#include "tests/unit_efnc.h"

extern "C" {
int qkcmp_push2(QKCMP *obj, const QKChar *text, int n);
int qkcmp_pars(QKCMP *obj);
}

// The slot's entry is cast to F unchecked, so F must match the service's real signature.
template <class F> F *serviceSlot(int s) { return reinterpret_cast<F *>(mcn_vector[MCN_VECTOR_WORD(s)]); }

class ServicesTest : public ::testing::Test {
protected:
    // Presents a kernel pool through the host pool interface. The lambdas capture nothing, so that
    // they convert to plain function pointers, and find the pool through kernel_private. The pool
    // is borrowed and must outlive its users.
    struct HostPool {
        QKHostPool hp{};
        explicit HostPool(QKPool *p) {
            hp.alloc = [](QKHostPool *self, size_t size, uint32_t) -> void * {
                QKPool *q = static_cast<QKPool *>(self->kernel_private);
                // The caller's flags are ignored: every block comes back zero-filled.
                return q->alloc(q, size, QK_ZEROFILL);
            };
            hp.free = [](QKHostPool *self, void *block) {
                QKPool *q = static_cast<QKPool *>(self->kernel_private);
                q->free(q, block);
            };
            hp.kernel_private = p;
        }
    };

    // Each stage needs the one before: the pool comes from the kernel handle, and host_ wraps the
    // pool. A derived fixture calls this first, before it uses h_ or pool_.
    void SetUp() override {
        QKHostConfig cfg{};
        cfg.size = sizeof cfg;
        cfg.builtins = kEmptyEfnc;
        cfg.builtinCount = 1;
        cfg.logSink = [](void *self, const char *line, size_t len) {
            static_cast<ServicesTest *>(self)->log_.emplace_back(line, len);
        };
        cfg.logSinkCtx = this;
        h_ = qkHostStart(&cfg);
        ASSERT_NE(h_, nullptr);
        Exported_QKHandle = h_;
        QKPoolParams params{};
        pool_ = h_->createPool(h_, &params, nullptr, U"services test");
        host_ = std::make_unique<HostPool>(pool_);
        mcn_setsink(&ServicesTest::sink, this);
    }
    // Steps end while the sink, pool and kernel still exist. The null checks cover a SetUp that
    // stopped at its assertion.
    void TearDown() override {
        // Steps a test left open end here, newest first.
        while (!steps_.empty()) endStep(steps_.back());
        mcn_setsink(nullptr, nullptr);
        if (pool_) pool_->destroy(pool_);
        Exported_QKHandle = nullptr;
        if (h_) qkHostStop(h_);
    }
    static void sink(void *self, int kind, int group, int number, const char *text, int64_t len) {
        // Kind 'm' gets its numbers in front, so group 673, number 496 gives "[673/496] " and then
        // the text; other kinds keep the bare text.
        std::string line = kind == 'm' ? "[" + std::to_string(group) + "/" + std::to_string(number) + "] " : "";
        line.append(text ? text : "", text ? static_cast<size_t>(len) : 0);
        static_cast<ServicesTest *>(self)->lines_.push_back(line);
    }
    GCMP *newStep() {
        CMPSTEPREQ req{};
        // A member rather than a local, so the address stays valid after this call returns.
        req.status = &status_;
        req.count = 1;
        GCMP *ctx = serviceSlot<GCMP *(CMPSTEPREQ *, QKHostPool *)>(296)(&req, &host_->hp);
        if (ctx) steps_.push_back(ctx);
        return ctx;
    }
    bool compile(GCMP *ctx, const std::vector<std::string> &lines) {
        QKCMP *obj = mcn_qkcmp(ctx);
        static const QKChar kEmpty[] = {0};
        if (qkcmp_push2(obj, kEmpty, 0) != 0) return false;
        for (const std::string &l : lines) {
            // Each byte becomes one character with no UTF-8 decoding, so source lines must be
            // plain ASCII.
            std::u32string w(l.begin(), l.end());
            if (qkcmp_push2(obj, w.c_str(), static_cast<int>(w.size())) != 0) return false;
        }
        return qkcmp_pars(obj) == 0;
    }
    void endStep(GCMP *ctx) {
        // Forgotten before it ends, wherever it stands in the list, so a step the test ends itself
        // is not ended again by TearDown, whose loop also relies on this to finish.
        std::erase(steps_, ctx);
        serviceSlot<void(GCMP *)>(59)(ctx);
    }

    QKHandle *h_ = nullptr;
    QKPool *pool_ = nullptr;
    std::unique_ptr<HostPool> host_;
    uint32_t status_ = 0;
    std::vector<std::string> lines_, log_;
    std::vector<GCMP *> steps_;  // started and not ended yet
};

#endif  // TESTS_UNIT_MORVANE_SERVICES_FIXTURE_H
