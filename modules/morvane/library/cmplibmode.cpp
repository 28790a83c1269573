// The storage mode of a step's packages and stored programs: the CMPMODEL
// option ("CATALOG", "XML", anything else both), handed to the store layer
// when the step begins (store/cmpxml.h).
#include "modules/morvane/library/cmplibopt.h"

#include <cstring>
#include <strings.h>

#include "modules/morvane/mcnhost.h"
#include "store/cmpxml.h"

extern "C" int cmplib_setmode(void) {
    char text[32];
    const int64_t n = mcn_option_text("CMPMODEL", text, sizeof text);
    int mode = 3;
    if (n > 0) {
        // The value without quotes or surrounding blanks.
        const char *b = text;
        const char *e = text + n;
        while (b < e && (*b == ' ' || *b == '\'' || *b == '"')) b++;
        while (e > b && (e[-1] == ' ' || e[-1] == '\'' || e[-1] == '"')) e--;
        const size_t len = static_cast<size_t>(e - b);
        if (len == 7 && strncasecmp(b, "CATALOG", 7) == 0) mode = 1;
        else if (len == 3 && strncasecmp(b, "XML", 3) == 0) mode = 2;
    }
    cmpxml_setGlobalOption(mode);
    return mode;
}
