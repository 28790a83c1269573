// qk run --data LIBREF.MEMBER: the data sets a program's READ_ARRAY reads,
// opened per worker thread through the kernel's data-connection extension
// and registered with the compiler (QKCMP word 135) before the first run.
#ifndef HOST_QKDATA_H
#define HOST_QKDATA_H

#include <memory>
#include <string>
#include <vector>

#include "front/qkcmpobj.h"
#include "qkkernel.h"

class QkDataSets {
public:
    QkDataSets();
    ~QkDataSets();  // closes every reader
    QkDataSets(const QkDataSets &) = delete;
    QkDataSets &operator=(const QkDataSets &) = delete;

    // Opens a read handle of each named data set ("LIB.MEMBER", or MEMBER
    // in WORK) for each of nthreads worker threads and registers them with
    // the compiler.  False after error lines in the session log naming the
    // one that could not be opened and, where it is known, why.
    bool open(QKHandle *h, QKCMP *obj, const std::vector<std::string> &names, int nthreads);

    struct Reader;

private:
    std::vector<std::unique_ptr<Reader>> readers_;
};

#endif  // HOST_QKDATA_H
