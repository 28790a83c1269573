// proto_parse.h - the parse of a PROC PROTO step's statements.
#ifndef MODULES_PELLITH_PROTO_PARSE_H
#define MODULES_PELLITH_PROTO_PARSE_H

#include <string>
#include <vector>

#include "modules/pellith/proto_model.h"

namespace proto {

// A statement of the step as the kernel's scanner hands it: its text
// without the final ';', its line and column.  The first is the procedure
// statement without the word PROC.
struct StepStatement {
    std::string text;
    int line = 0, column = 0;
};

// Parses the statements into s (declarations, options, EXTERNC source).
// 0, or the step's return code when the parse itself could not run (1016
// without memory or engines); errors of the statements are in s.stmtRc.
int parseStep(State &s, const std::vector<StepStatement> &input);

}  // namespace proto

#endif
