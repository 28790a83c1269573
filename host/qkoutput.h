// Output that cannot be written: a full device, a full file system, a file
// size limit or a closed standard output.  qk reports the first failed
// write on standard error as it happens, flushes and checks once more when
// the command ends, and then ends with a nonzero status, as `echo x >
// /dev/full` does: output is never lost without a word.
#ifndef HOST_QKOUTPUT_H
#define HOST_QKOUTPUT_H

// Keeps a copy of the standard error qk was started with, where a failure
// is reported even after --log has led both streams into the file that
// cannot be written.  Call first in main.
void qk_output_start();

// That copy of the standard error qk was started with (file descriptor 2
// when it could not be kept).
int qk_output_error_fd();

// A write of standard output failed with errno `err`: reports it once (the
// first failure of the command); safe from several threads at once.
void qk_output_failed(int err);

// After the command: flushes standard output; when that or any write before
// failed, reports it (unless done) and answers 1 in place of 0, else rc.
int qk_output_finish(int rc);

#endif  // HOST_QKOUTPUT_H
