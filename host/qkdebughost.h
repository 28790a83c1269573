// The debugger's host string (TOKEN@HOST) handed from `qk debug` to its
// child `qk run` through an inherited pipe, never through the command line
// or the environment's values: a process's command line can be read by
// every local user, and its environment by every process of the same user.
// The environment carries only the number of the descriptor to read.
#ifndef HOST_QKDEBUGHOST_H
#define HOST_QKDEBUGHOST_H

#include <string>

// The environment variable that names the descriptor.
constexpr const char kQkDebugHostFdVar[] = "QK_DEBUGHOST_FD";

// Parent side: a pipe whose read end the child inherits, holding the host
// string and closed for writing.  *readfd is the parent's read end (close
// it after the child started); false when no pipe could be made.
bool qk_debughost_pipe(const std::string &hoststr, int *readfd);

// Child side (`qk run`): when the environment names a descriptor, reads the
// host string from it (bounded wait), closes it, drops the variable and
// sets withHost to options followed by DEBUGHOST=<host string>.  Answers
// false, after a message on standard error, when the descriptor does not
// hold a host string; true otherwise (withHost empty when nothing was
// handed over).
bool qk_debughost_take(const char *options, std::string &withHost);

#endif  // HOST_QKDEBUGHOST_H
