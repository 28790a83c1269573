// edcmreaders.h - whether read connections of the data-connection service
// are open on a library folder in this process (qkedcm.cpp).
#ifndef KERNEL_EXT_QKEDCM_EDCMREADERS_H
#define KERNEL_EXT_QKEDCM_EDCMREADERS_H

#include <string>

namespace qkedcm {

// True while a read connection is open on the folder (its canonical path).
bool readersOpen(const std::string &folder);

} // namespace qkedcm

#endif
