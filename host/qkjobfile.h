// The job-file reader of qk job: cuts a job into its OPTIONS statements and
// procedure steps, in file order, with the line and column of each
// statement, and the errors found on the way.
//
// A job is a sequence of statements, each ended by ';' (a ';' inside a
// quoted text or a /* comment */ does not count; quotes and comments end
// where the kernel's token engine ends them, so a quote closes on its own
// line; in a PROTO step a // comment runs to the end of its line).  `OPTIONS items;`
// outside a step is a job item; `PROC name options;` starts a step, which
// holds the following statements (an OPTIONS statement among them is kept
// as a step statement of the OPTIONS kind) and ends at `RUN;`, `QUIT;`,
// the next PROC or the end of the file.  A statement outside a step, a PROC
// without a name, an unclosed quote or comment and a last statement
// without ';' are errors, each with its line and column; reading goes on
// after each.  A step that holds such an error is marked broken, its errors
// come before it, and it is not to be run.
#ifndef HOST_QKJOBFILE_H
#define HOST_QKJOBFILE_H

#include <string>
#include <string_view>
#include <vector>

struct QkJobStatement {
    std::string text; // without the final ';', leading blanks dropped
    int line = 0;     // of the statement's first character, 1-based
    int column = 0;
    bool options = false; // an OPTIONS statement inside a step (text after the word)
};

struct QkJobItem {
    enum Kind { Options, Step, Error } kind;
    // Options: text after the word OPTIONS; Error: the message (no place,
    // no head).
    std::string text;
    int line = 0, column = 0;
    // Step: the procedure's name as written; statements[0] is the procedure
    // statement without the word PROC ("ZUND DATA=a").
    std::string proc;
    std::vector<QkJobStatement> statements;
    // Step: text of the step was dropped for an error (reported before the
    // step): the step must not run.
    bool broken = false;
};

// firstLine numbers the text's first line: a host that puts a statement of
// its own on a line before a user's file (numbered 0) keeps the file's
// lines and columns as they are in the file.
std::vector<QkJobItem> qk_read_job(std::string_view text, int firstLine = 1);

// The line of an Error item as the log shows it, its place in the text
// name in front: "job.qk:3:1: ERROR: The statement is not inside a
// procedure step."
std::string qk_job_error(std::string_view name, const QkJobItem &error);

#endif
