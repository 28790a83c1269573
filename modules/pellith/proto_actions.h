// proto_actions.h - the semantic actions of the PROTO grammar (codes 41-49)
// and the messages of group 673 they and the step issue.
#ifndef MODULES_PELLITH_PROTO_ACTIONS_H
#define MODULES_PELLITH_PROTO_ACTIONS_H

#include <cstdint>
#include <string>

#include "modules/pellith/proto_model.h"

namespace proto {

// The look-ahead token an action sees: its class or terminal code, its
// text as written (a quoted string with its quotes), its value (a quoted
// string without them) and its line.
struct Tok {
    int kind = 0;
    std::string text;
    std::string value;
    int line = 0;
};

// Runs the action of code (41-49) with its arguments (sub-code first).
void procust(State &s, const Tok &tok, int code, const int16_t *args, int nargs);

// Where messages go instead of the kernel's log when set (the fuzz target
// and tests without a step): the message number (0 for a trace line) and
// its text, when it has one of its own.
using MessageSink = void (*)(int number, const char *text);
void setMessageSink(MessageSink sink);

// Messages of group 673: numbered texts of the kernel's table, each given
// its arguments (texts as length and bytes, numbers as int).
void msg(int number);
void msg(int number, const std::string &a);
void msg(int number, const std::string &a, const std::string &b);
void msg(int number, int a);
void msg(int number, int a, const std::string &b);
void msg(int number, const std::string &a, int b);

}  // namespace proto

#endif
