// cmpsmallbuf.h - a scratch array of n elements for one call: on the stack
// when n is at most N, else on the heap.
//
// The parse builds an operation per operator of a statement and most have
// one to three operands: their scratch lists need no heap block each.
// Elements are value-initialised.
#ifndef BASE_CMPSMALLBUF_H
#define BASE_CMPSMALLBUF_H

#include <cstddef>
#include <memory>
#include <span>

template <class T, size_t N>
class CmpSmallBuf {
public:
    explicit CmpSmallBuf(size_t n) : n_(n) {
        if (n > N) {
            heap_ = std::make_unique<T[]>(n);
            data_ = heap_.get();
        }
    }
    CmpSmallBuf(const CmpSmallBuf &) = delete;
    CmpSmallBuf &operator=(const CmpSmallBuf &) = delete;

    T &operator[](size_t i) { return data_[i]; }
    const T &operator[](size_t i) const { return data_[i]; }
    size_t size() const { return n_; }
    std::span<T> span() { return {data_, n_}; }

private:
    T local_[N]{};
    std::unique_ptr<T[]> heap_;
    T *data_ = local_;
    size_t n_;
};

#endif  // BASE_CMPSMALLBUF_H
