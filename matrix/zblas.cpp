// The BLAS bridge: dot product, scaled addition and matrix product, handed
// to BLAS (ddot, daxpy, dgemm) from the sizes where the call pays off, and
// computed by the library's own loops below them; the inverse, the LU
// factors, linear systems and the Cholesky factor of large matrices handed
// to LAPACK (dgetrf, dgetri and dgetrs, dpotrf).  These are the only callers of BLAS and LAPACK in the library.
#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <cmath>
#include <cstddef>
#include <mutex>

#include "base/client/qkclient.h"
#include "base/cmpstop.h"
#include "matrix/zkernels.h"
#include "qkblas.h"

// BLAS is the serial OpenBLAS (CMakeLists.txt): it runs in the calling
// worker thread, one BLAS thread per worker, so no result depends on how
// many workers run and no BLAS thread pool competes with them.  No
// deliverable links it: the kernel's extension "qkblas" opens it the first
// time a product is large enough to need it, so that the programs that never
// need it (nearly all) do not pay for mapping and binding it at start-up.

namespace {

// The routines, found once per process: through the kernel's loader, or,
// in a process without a kernel that links BLAS itself (unit tests,
// benches), among the symbols already loaded.  None found: the library's
// own loops serve every size.
QKBlasInterface find_blas() {
    QKBlasInterface b{};
    QKHandle *h = Exported_QKHandle;
    if (h && h->loadExtension) {
        if (auto *rec = static_cast<QKBlasInterface *>(h->loadExtension(h, U"qkblas", 6, nullptr))) {
            b = *rec;
            b.hdr = QKExtHeader{};
            // The library stays mapped: the addresses outlive the reference.
            if (rec->hdr.release) rec->hdr.release(rec);
            return b;
        }
    }
    qkblasBind(RTLD_DEFAULT, &b);
    return b;
}

const QKBlasInterface &blas() {
    static const QKBlasInterface b = find_blas();
    return b;
}

// OpenBLAS's matrix product and its LAPACK routines take their work space
// from buffers of its own, each a mapping of 128 MB of address space made
// on first need and kept for the life of the process.  A mapping it cannot
// make it asks for again, for ever: under an address-space or data limit
// that leaves no room for one, the first large inverse would never end.
// So, under such a limit, the calls go one at a time (OpenBLAS then never
// needs more than one buffer), and until one has run in a thread, each
// first makes sure that a buffer's mapping can be had; when it cannot, the
// library's own loops do the work.  Without a limit nothing is checked (a refused
// mapping there means the machine's memory is spent anyway).
constexpr size_t kBlasBufferBytes = (size_t{128} << 20) + (size_t{64} << 10);

bool limitedAddressSpace() {
    static const bool limited = [] {
        struct rlimit as {}, data {};
        return (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY) ||
               (getrlimit(RLIMIT_DATA, &data) == 0 && data.rlim_cur != RLIM_INFINITY);
    }();
    return limited;
}

bool bufferMappable() {
    void *p = mmap(nullptr, kBlasBufferBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    munmap(p, kBlasBufferBytes);
    return true;
}

// Leave to call a BLAS routine that takes OpenBLAS's buffer: true when the
// call is to be made (the leave holds until it goes out of scope), false
// when the own loops are to serve.  A call made is counted as one that
// cannot read the stop request (cmpstop.h): a large factorisation runs for
// seconds inside OpenBLAS, and a stop asked meanwhile is not waited for.
class BlasCall {
public:
    BlasCall() {
        if (limitedAddressSpace()) {
            lock_ = std::unique_lock<std::mutex>(serial());
            granted_ = buffered() || bufferMappable();
        } else {
            granted_ = true;
        }
        if (granted_) cmpstop_call_begin();
    }
    ~BlasCall() {
        if (!granted_) return;
        cmpstop_call_end();
        if (lock_.owns_lock()) buffered() = true;
    }
    BlasCall(const BlasCall &) = delete;
    BlasCall &operator=(const BlasCall &) = delete;
    explicit operator bool() const { return granted_; }

private:
    static std::mutex &serial() {
        static std::mutex m;
        return m;
    }
    // A call of this thread ran: OpenBLAS holds a buffer its next call
    // reuses (per thread, as builds that keep buffers per thread need).
    static bool &buffered() {
        static thread_local bool b = false;
        return b;
    }
    std::unique_lock<std::mutex> lock_;
    bool granted_ = false;
};

}  // namespace

extern "C" {

double hzinner(const double *x, const double *y, int n) {
    if (n <= 0) return 0;
    if (n >= ZBLAS_DDOT_MIN && blas().ddot) {
        const int one = 1;
        return blas().ddot(&n, x, &one, y, &one);
    }
    // Four partial sums let the loop vectorise and hide the add latency.
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        s0 += x[i] * y[i];
        s1 += x[i + 1] * y[i + 1];
        s2 += x[i + 2] * y[i + 2];
        s3 += x[i + 3] * y[i + 3];
    }
    for (; i < n; ++i) s0 += x[i] * y[i];
    return (s0 + s1) + (s2 + s3);
}

void hzvaxpy(double *z, const double *x, const double *y, int n, double alpha) {
    if (n <= 0) return;
    if (n >= ZBLAS_DAXPY_MIN && z == x && blas().daxpy) {
        const int one = 1;
        blas().daxpy(&n, &alpha, y, &one, z, &one);
        return;
    }
    for (int i = 0; i < n; ++i) z[i] = x[i] + alpha * y[i];
}

void hzmmult(double *out, const double *x, const double *y, int rows, int inner, int cols) {
    if (rows <= 0 || inner <= 0 || cols <= 0) return;
    if (rows >= ZBLAS_DGEMM_MIN && inner >= ZBLAS_DGEMM_MIN && cols >= ZBLAS_DGEMM_MIN && blas().dgemm) {
        if (BlasCall call; call) {
                // The row-major operands read as column-major are their
            // transposes: out^T = y^T . x^T, which is the row-major x . y.
            const double one = 1.0, zero = 0.0;
            blas().dgemm("N", "N", &cols, &rows, &inner, &one, y, &cols, x, &inner, &zero, out, &cols);
            return;
        }
    }
    const size_t c = static_cast<size_t>(cols);
    for (int i = 0; i < rows; ++i) {
        double *o = out + i * c;
        for (size_t j = 0; j < c; ++j) o[j] = 0;
        const double *xi = x + static_cast<size_t>(i) * inner;
        for (int k = 0; k < inner; ++k) {
            const double f = xi[k];
            const double *yk = y + k * c;
            for (size_t j = 0; j < c; ++j) o[j] += f * yk[j];
        }
    }
}

int zlapack_inverse(double *a, int n, double tol, double *copy, int *ipiv) {
    const QKBlasInterface &b = blas();
    if (n < ZLAPACK_MIN || !b.dgetrf || !b.dgetri) return 0;
    BlasCall call;
    if (!call) return 0;
    // The row-major matrix read as column-major is its transpose, and the
    // inverse of the transpose is the transpose of the inverse: inverting
    // the storage as it stands gives the row-major inverse.  The work is
    // done on a copy so that a refused pivot leaves a as it was.
    const size_t nn = static_cast<size_t>(n) * static_cast<size_t>(n);
    for (size_t i = 0; i < nn; ++i) copy[i] = a[i];
    int info = 0;
    b.dgetrf(&n, &n, copy, &n, ipiv, &info);
    if (info < 0) return 0;
    for (int k = 0; k < n; ++k)
        if (!(std::fabs(copy[static_cast<size_t>(k) * n + k]) > tol)) return 0;
    int lwork = static_cast<int>(zlapack_inverse_work(n) - static_cast<int64_t>(nn));
    b.dgetri(&n, copy, &n, ipiv, copy + nn, &lwork, &info);
    if (info != 0) return 0;
    for (size_t i = 0; i < nn; ++i) a[i] = copy[i];
    return 1;
}

int zlapack_lu(double *a, int n, double tol, int *ipiv, double *parity) {
    const QKBlasInterface &b = blas();
    if (n < ZLAPACK_MIN || !b.dgetrf) return 0;
    BlasCall call;
    if (!call) return 0;
    // Read as column-major, a is its transpose, whose determinant is a's:
    // the factors' diagonal and the row exchanges give it.
    int info = 0;
    b.dgetrf(&n, &n, a, &n, ipiv, &info);
    if (info < 0) return 0;
    double sign = 1;
    for (int k = 0; k < n; ++k) {
        if (!(std::fabs(a[static_cast<size_t>(k) * n + k]) > tol)) return 0;
        if (ipiv[k] != k + 1) sign = -sign;
    }
    *parity = sign;
    return 1;
}

int zlapack_solve(double *a, double *b, int n, int m, double tol, double *work, int *ipiv) {
    const QKBlasInterface &l = blas();
    double parity = 1;
    if (m <= 0 || !l.dgetrs || !zlapack_lu(a, n, tol, ipiv, &parity)) return 0;
    BlasCall call;
    if (!call) return 0;
    // a read as column-major is A^T, so the factors are A^T's: the
    // transposed solve ("T") is A.x = b.  b's columns go to LAPACK one
    // after the other, and x comes back the same way.
    const size_t rows = static_cast<size_t>(n), cols = static_cast<size_t>(m);
    for (size_t i = 0; i < rows; ++i)
        for (size_t c = 0; c < cols; ++c) work[c * rows + i] = b[i * cols + c];
    int info = 0;
    l.dgetrs("T", &n, &m, a, &n, ipiv, work, &n, &info);
    if (info != 0) return 0;
    for (size_t i = 0; i < rows; ++i)
        for (size_t c = 0; c < cols; ++c) b[i * cols + c] = work[c * rows + i];
    return 1;
}

int zlapack_luinverse(const double *lu, const int *ipiv, double *inv, int n) {
    if (!blas().dgetrs) return 0;
    BlasCall call;
    if (!call) return 0;
    const size_t nn = static_cast<size_t>(n) * static_cast<size_t>(n);
    for (size_t i = 0; i < nn; ++i) inv[i] = 0;
    for (int i = 0; i < n; ++i) inv[static_cast<size_t>(i) * n + i] = 1;
    // The factors are A^T's: solving A^T.Y = I gives Y = A^-T column by
    // column, which read row-major is A^-1.  The identity needs no
    // rearranging either way.
    int info = 0;
    blas().dgetrs("N", &n, &n, lu, &n, ipiv, inv, &n, &info);
    return info == 0 ? 1 : 0;
}

int zlapack_cholesky(double *a, int n) {
    const QKBlasInterface &b = blas();
    if (n < ZLAPACK_MIN || !b.dpotrf) return -1;
    BlasCall call;
    if (!call) return -1;
    // Read as column-major, the row-major symmetric matrix is itself; the
    // upper factor U (a = U^T U) that dpotrf leaves there, read back
    // row-major, is the lower factor L = U^T.
    int info = 0;
    b.dpotrf("U", &n, a, &n, &info);
    return info;
}

void zsymvecp(const double *l, const double *v, double *out, const int64_t *index, int n) {
    for (int i = 0; i < n; ++i) out[index[i]] = hzinner(l + cmppacked_count(static_cast<uint64_t>(i)), v, i + 1);
}

}  // extern "C"
