// proto_convert.h - the CONVERTPROTO statements of a PROC PROTO step.
#ifndef MODULES_PELLITH_PROTO_CONVERT_H
#define MODULES_PELLITH_PROTO_CONVERT_H

#include "modules/pellith/proto_model.h"

namespace proto {

// Converts each CONVERTPROTO in out of the step, in statement order: the
// packages of the older document form in the catalog in (one or two
// levels) are written as rows into the data set out (one or two levels),
// one package per document; the messages say what was converted.
void proto_convert(const State &s);

}  // namespace proto

#endif
