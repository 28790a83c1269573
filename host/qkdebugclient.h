// The debugger client of `qk debug`: it takes the program's init message
// on the service port (from the one peer that proves the session's token,
// however many others connect), connects back, proves itself, and serves
// the user's commands: each sent with a transaction id of its own and its
// reply printed under it, however long the program works first.
#ifndef HOST_QKDEBUGCLIENT_H
#define HOST_QKDEBUGCLIENT_H

#include <functional>
#include <string>
#include <vector>

// The user's commands: the lines of a file, or standard input as it comes.
// Blank lines and lines that begin with "#" are skipped, and so is a line
// with a 0 byte (it would end the command early on the wire), with a word
// on standard error.
class QkDebugInput {
public:
    // From file, or standard input when file is empty: false with why set
    // when the file cannot be read (a folder among them).
    bool open(const std::string &file, std::string &why);
    // Standard input is a terminal: commands are typed.
    bool terminal() const { return tty_; }
    // The descriptor to wait on for more lines; -1 when the lines are all
    // at hand, or one is (more are read once it is taken).
    int fd() const { return fromFile_ || eof_ || buf_.find('\n') != std::string::npos ? -1 : 0; }
    // Reads what standard input holds now, without waiting.
    void fill();
    // The next command, when a whole one is at hand (peek leaves it there).
    bool peek(std::string &line);
    bool take(std::string &line);
    // No command is left and none will come.
    bool ended();

private:
    static constexpr size_t kLineMax = size_t{1} << 20;
    bool fromFile_ = false, tty_ = false, eof_ = false;
    bool overlong_ = false;  // the rest of a line past kLineMax is skipped
    std::vector<std::string> lines_;
    size_t at_ = 0;
    std::string buf_;
};

// Serves one session on the service's listening socket with the session's
// token: the transcript ("> COMMAND", "< REPLY") on standard output.  Ends
// when quit is answered, the program ends or goes away, or a stop is asked
// (at a terminal the second Ctrl-C asks it: the first pauses a running
// program).  programEnded answers true once the program has ended.
void qk_debug_client(int listener, const std::string &token, QkDebugInput &input,
                     const std::function<bool()> &programEnded);

#endif  // HOST_QKDEBUGCLIENT_H
