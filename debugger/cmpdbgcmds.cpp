// The debugger's command table and the commands that steer the program
// (go, step, pause, quit), start the session (authenticate), read and set
// the session's features (get, set) and name status codes (status).
//
// Every handler checks its options first and answers an option error with
// its code and no reply (the dispatcher sends the error reply); go and step
// send nothing: their reply is the completion at the next stop.
#include <climits>
#include <cstring>

#include "debugger/cmpdbg.h"

namespace cmpdbg {

// Each entry in the command table ties a protocol name to its number and handler, and findCommand
// looks a name up there. The handlers work mostly by changing flags in the shared Session: the
// statement hook reads stop, step, runcount and the top frame's fields at later statements to
// decide whether to hold thread 0 again. A go or step therefore only arms a condition, while get,
// set and status reply at once. Numbers passed to sendReply match the table's.
int cmdSource(Session &, Command &, int32_t);
int cmdBreak(Session &, Command &, int32_t);
int cmdBreakList(Session &, Command &, int32_t);
int cmdBreakClear(Session &, Command &, int32_t);
int cmdBreakEnable(Session &, Command &, int32_t);
int cmdBreakDisable(Session &, Command &, int32_t);
int cmdWhere(Session &, Command &, int32_t);
int cmdEnv(Session &, Command &, int32_t);
int cmdDisplay(Session &, Command &, int32_t);
int cmdVars(Session &, Command &, int32_t);
int cmdSetv(Session &, Command &, int32_t);
int cmdWhatis(Session &, Command &, int32_t);
int cmdArgs(Session &, Command &, int32_t);
int cmdWatchBreak(Session &, Command &, int32_t);
int cmdGetRoutines(Session &, Command &, int32_t);
int cmdGetMethSrc(Session &, Command &, int32_t);
int cmdGetFuncSrc(Session &, Command &, int32_t);
int cmdBreakRoutines(Session &, Command &, int32_t);
int cmdWatchList(Session &, Command &, int32_t);
int cmdWatchClear(Session &, Command &, int32_t);
int cmdWatchEnable(Session &, Command &, int32_t);
int cmdWatchDisable(Session &, Command &, int32_t);

namespace {

int cmdGo(Session &s, Command &c, int32_t) {
    s.stop = s.step = s.hit = false;
    // Marks a resumed run: debug_quit sends a quit completion if the session closes while this is
    // still set.
    s.resumed = true;
    // -1 stands for not given: the hook counts statements only while runcount is above zero, and a
    // plain go overwrites the line left by an earlier -l.
    int64_t runto = -1, count = -1;
    bool out = false;
    for (const Option &o : c.opts) {
        if (o.name == "i") continue;
        if (o.name == "l" || o.name == "n") {
            int64_t v = 0;
            if (!o.hasvalue) return kInvalidOpt;
            // The 64-bit value is range-checked before the 32-bit casts below, so 3000000000 is
            // refused instead of turning into another number.
            if (!toInt(o.value, &v) || v < INT32_MIN || v > INT32_MAX) return kInvalidOpt;
            // A negative count is no count: refused, not taken as "never".
            if (o.name == "n" && v < 0) return kInvalidOpt;
            (o.name == "l" ? runto : count) = v;
        } else if (o.name == "o" && !o.hasvalue) {
            out = true;
        } else {
            return kInvalidOpt;
        }
    }
    // Applied once every option has passed, so a refused go leaves the frame's run-to line and
    // step-out mark as they were. When a frame marked stepout is popped from above another, pop()
    // sets stepoutreached, and the hook then stops in the caller.
    if (Frame *f = top(s)) {
        if (out) f->stepout = true;
        f->runto = static_cast<int32_t>(runto);
    }
    // The hook decrements before it tests for zero: -n 3 goes 3, 2, 1, 0 and stops at the third
    // counted statement, unless something else stops the program sooner. -n 0 sets no count.
    s.runcount = static_cast<int32_t>(count);
    // Lets the hook send a go completion when it meets a different compile state; before the first
    // go it stops there without one.
    s.goannounced = true;
    return 0;
}

int cmdStep(Session &s, Command &c, int32_t) {
    bool into = false;
    for (const Option &o : c.opts) {
        if (o.name == "i") continue;
        if (o.name == "t" && !o.hasvalue) into = true;
        else return kInvalidOpt;
    }
    // push() hands this mark to the next frame entered, which then stops at its own statements.
    // Without it a called routine's frame is not followed and a step passes over the call. The
    // hook clears the mark at the next followed statement, so it does not linger when no call is
    // made.
    if (into) s.stepinto = true;
    s.step = true;
    s.stop = s.hit = false;
    s.resumed = true;
    return 0;
}

// Once quit is set, the hook returns before any test and refilter() gives it a very long skip, so
// the program runs on without stopping. A later authenticate clears the flag.
int cmdQuit(Session &s, Command &c, int32_t line) {
    s.quit = true;
    s.hit = s.stop = s.step = false;
    return sendReply(s, c.name, &c, 3, line);
}

int cmdPause(Session &s, Command &c, int32_t line) {
    for (const Option &o : c.opts)
        if (o.name != "i") return kInvalidOpt;
    s.stop = true;
    // The reply is a go completion under number 1, not a pause reply: it answers the go that was
    // still running. With stop set, the hook goes on to serve commands.
    return sendReply(s, "go", nullptr, 1, line);
}

int cmdAuthenticate(Session &s, Command &c, int32_t line) {
    for (const Option &o : c.opts)
        if (o.name != "u" && o.name != "p" && o.name != "i") return kInvalidOpt;
    // The hook serves nothing until authenticated is set; stop makes it hold the program for
    // further commands instead of running on.
    s.stop = s.authenticated = true;
    s.step = s.quit = s.hit = s.ended = false;
    return sendReply(s, c.name, &c, 16, line);
}

// Compares over the shorter of the two lengths.
bool shortEq(std::string_view a, std::string_view b) {
    // Names may thus be abbreviated or overlong: "warn" equals "warning". An empty text equals
    // everything, and where several names fit, the caller's test order decides.
    size_t n = std::min(a.size(), b.size());
    return a.substr(0, n) == b.substr(0, n);
}

int cmdGet(Session &s, Command &c, int32_t line) {
    const Option *first = nullptr;
    for (const Option &o : c.opts) {
        if (o.name == "i") continue;
        if (o.name != "n" || !o.hasvalue) return kInvalidOpt;
        if (!first) first = &o;
    }
    if (!first) {
        // This error travels in the command's status within a normal get reply, unlike the invalid
        // options above, which return their code.
        c.status = kNeedOpt;
        return sendReply(s, c.name, &c, 13, line);
    }
    const Features &f = s.features;
    // The switch below uses positions in this table and the loop bound is its length, so they must
    // change together. Order also settles abbreviations: "max_d" finds max_data at index 8 before
    // max_depth at 9.
    static const char *const kNames[] = {"language_supports_threads", "language_name", "language_version", "encoding",
                                         "protocol_version", "supports_async", "data_encoding", "max_children",
                                         "max_data", "max_depth", "supported_encodings", "msglevel", "max_env_depth"};
    int found = -1;
    for (const Option &o : c.opts) {
        if (o.name != "n") continue;
        for (int k = 0; k < 13; k++)
            if (shortEq(o.value, kNames[k])) {
                found = k;
                break;
            }
    }
    return sendReply(s, c.name, &c, 13, line, [&](Json &j) {
        // An unknown feature is still answered, but without name or value fields.
        if (found < 0) return;
        j.text("feature_name", first->value);
        switch (found) {
        case 0: case 5: j.integer("feature_value", 1); break;
        case 1: j.text("feature_value", "ZUR"); break;
        case 2: case 4: j.text("feature_value", "1.0"); break;
        case 3: case 6: case 10: j.text("feature_value", "UTF8"); break;
        case 7: j.integer("feature_value", f.maxchildren); break;
        case 8: j.integer("feature_value", f.maxdata); break;
        case 9: j.integer("feature_value", f.maxdepth); break;
        case 11: j.text("feature_value", f.msgtext); break;
        default: j.integer("feature_value", f.maxenvdepth); break;
        }
    });
}

int cmdSet(Session &s, Command &c, int32_t line) {
    const Option *n = nullptr, *v = nullptr;
    for (const Option &o : c.opts) {
        if (o.name.empty() || o.name == "i") continue;
        if ((o.name != "n" && o.name != "v") || !o.hasvalue) return kInvalidOpt;
        (o.name == "n" ? n : v) = &o;
    }
    if (!n || !v) return kNeedOpt;
    Features &f = s.features;
    // The order matters for abbreviations here too: "max_d" sets max_data, and "max_" sets
    // max_children.
    int32_t *num = shortEq(n->value, "max_children") ? &f.maxchildren
                 : shortEq(n->value, "max_data")     ? &f.maxdata
                 : shortEq(n->value, "max_depth")    ? &f.maxdepth
                 : shortEq(n->value, "max_env_depth") ? &f.maxenvdepth
                                                      : nullptr;
    if (num) {
        int64_t x = 0;
        if (!toInt(v->value, &x)) return kInvalidOpt;
        // Out-of-range numbers are clamped, not refused: 5000000000 becomes 2147483647. Only
        // max_depth has a floor of zero, so -5 becomes 0 there but stays -5 for the others.
        if (num == &f.maxdepth) x = x < 0 ? 0 : x > INT32_MAX ? INT32_MAX : x;
        else x = x < INT32_MIN ? INT32_MIN : x > INT32_MAX ? INT32_MAX : x;
        *num = static_cast<int32_t>(x);
    } else if (shortEq(n->value, "msglevel")) {
        static const char *const kLevels[] = {"info", "note", "warning", "error"};
        int k = 0;
        while (k < 4 && !shortEq(v->value, kLevels[k])) k++;
        if (k == 4) return kNeedOpt;
        // Levels count from 1, and the full name is kept for get: "warn" gives level 3 and the
        // text "warning".
        f.msglevel = k + 1;
        f.msgtext = kLevels[k];
    } else {
        // Features that get can report but that are fixed, such as encoding, end here.
        return kParse;
    }
    return sendReply(s, c.name, &c, 14, line);
}

// Texts of the status codes.
const char *statusText(int64_t code) {
    switch (code) {
    case 1: return "Debug session has been terminated";
    case 2: return "Debug session has completed";
    case 100: return "Cannot open file";
    case 101: return "The stream failed";
    case 200: return "Break point could not be set";
    case 201: return "Break point type not supported";
    case 202: return "Invalid break point";
    case 203: return "No code at break point line";
    case 204: return "Invalid break point state";
    case 300: return "Cannot get property";
    case 301: return "Stack depth invalid";
    case 302: return "Context invalid";
    case 401: return "Parsing error";
    case 402: return "Duplicate arguments";
    case 403: return "Invalid options";
    case 404: return "Unknown command";
    case 405: return "Illegal command";
    case 406: return "Required option not specified";
    case 407: return "Variable not found";
    case 408: return "Mismatching variable type";
    case 900: return "Encoding not supported";
    case 998: return "Internal exception";
    case 999: return "Unknown error";
    default: return nullptr;
    }
}

int cmdStatus(Session &s, Command &c, int32_t line) {
    // Without -s the command explains the session's last status.
    int64_t code = s.laststatus;
    for (const Option &o : c.opts) {
        if (o.name.empty() || o.name == "i") continue;
        if (o.name != "s" || !o.hasvalue) return kInvalidOpt;
        if (!toInt(o.value, &code)) return kInvalidOpt;
    }
    // Null for a code without a text, such as 0; the reply then carries no message.
    const char *t = statusText(code);
    return sendReply(s, c.name, &c, 15, line, [&](Json &j) {
        if (t) j.text("message", t);
    });
}

constexpr CommandEntry kCommands[] = {
    {"go", 1, cmdGo},
    {"step", 2, cmdStep},
    {"quit", 3, cmdQuit},
    {"source", 4, cmdSource},
    {"break", 5, cmdBreak},
    {"breaklist", 6, cmdBreakList},
    {"breakclear", 7, cmdBreakClear},
    {"breakenable", 8, cmdBreakEnable},
    {"breakdisable", 9, cmdBreakDisable},
    {"where", 10, cmdWhere},
    {"env", 11, cmdEnv},
    {"display", 12, cmdDisplay},
    {"get", 13, cmdGet},
    {"set", 14, cmdSet},
    {"status", 15, cmdStatus},
    {"authenticate", 16, cmdAuthenticate},
    {"vars", 17, cmdVars},
    {"setv", 18, cmdSetv},
    {"whatis", 19, cmdWhatis},
    {"args", 20, cmdArgs},
    {"watchbreak", 21, cmdWatchBreak},
    {"pause", 22, cmdPause},
    {"getroutines", 23, cmdGetRoutines},
    {"getmethsrc", 24, cmdGetMethSrc},
    {"getfuncsrc", 25, cmdGetFuncSrc},
    {"breakroutines", 26, cmdBreakRoutines},
    {"watchlist", 27, cmdWatchList},
    {"watchclear", 28, cmdWatchClear},
    {"watchenable", 29, cmdWatchEnable},
    {"watchdisable", 30, cmdWatchDisable},
};
static_assert(sizeof kCommands / sizeof kCommands[0] == 30, "thirty commands");

}  // namespace

// Matches the whole name exactly, with no abbreviations as for features. The result points into
// the static table and needs no freeing; an unknown name gives null.
const CommandEntry *findCommand(std::string_view name) {
    for (const CommandEntry &e : kCommands)
        if (name == e.name) return &e;
    return nullptr;
}

}  // namespace cmpdbg
