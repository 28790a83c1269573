// Derivative requests of qk run (--derivatives, --order).
#ifndef HOST_QKDER_H
#define HOST_QKDER_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "deriv/cmpder.h"
#include "front/qkcmpobj.h"

struct QkDerivatives {
    std::vector<std::string> of;   // variables whose derivatives are wanted
    std::vector<std::string> wrt;  // variables they are taken with respect to
    int order = 1;                 // 1 to 3
    int32_t modelfix = 0;          // model rewriting code of the dataflow request (0 none)
};

// Splits "OF... / WRT..." into its two lists; false when there is no single
// "/" or a side is empty.
bool qk_derivatives_parse(const char *text, QkDerivatives &out);
// Dataflow analysis and the derivative requests up to the order, on a
// parsed program (without OF and WRT names the analysis alone); false after
// a message (a name that is not a numeric variable) or when the compile
// failed.  answered, when given, sees the requests made (first order first)
// before their results are released; cmd names the qk command in messages.
bool qk_derivatives_request(QKCMP *obj, const QkDerivatives &d,
                            const std::function<void(const std::vector<CMPDERREQ *> &)> &answered = {},
                            const char *cmd = "run");

#endif
