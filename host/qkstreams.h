// Where qk's lines go.  The program's own output (what PUT writes, listings,
// data rows) goes to standard output; the system's messages (ERROR,
// WARNING, NOTE, the reports after a run) and qk's own to standard error,
// so that `qk run p.qk > out.txt` keeps the errors on the terminal.  When
// both streams lead to the same file (one terminal, `2>&1`, or --log FILE)
// every line of the log goes through standard output, so that the combined
// log keeps the order in which the lines were delivered.
//
// Output reaches its stream a block at a time: a line at a time on a
// terminal (a single-thread run's lines as the run writes them), else when
// the buffer fills or the command ends.
#ifndef HOST_QKSTREAMS_H
#define HOST_QKSTREAMS_H

#include "qkhost.h"
#include "qkkernel.h"

// --log FILE: the whole log from here on (output, messages, qk's own lines)
// written to FILE in order; "-" puts it all on standard output.  False
// after a message on standard error when the file cannot be written.
bool qk_log_to(const char *path);

// Fills in a kernel's start-up configuration as every qk command starts its
// kernels: the session-log members, and the module folder (qkmoduledir.h).
void qk_streams_config(QKHostConfig &config);

// A kernel started with the configuration above; null (after a message on
// standard error) when it cannot be started.
QKHandle *qk_kernel_start();

// While drop is true the session's output lines (a procedure step's page
// headings and listing) are discarded; its messages still go out.  For
// the steps qk runs for its own ends, whose listing no user asked for.
void qk_streams_drop_output(bool drop);

// Before qk writes a line of its own on standard error: what standard
// output holds is written first, so that a combined log stays in order,
// and a progress line (qkprogress.h) is erased.
void qk_streams_sync();

#endif  // HOST_QKSTREAMS_H
