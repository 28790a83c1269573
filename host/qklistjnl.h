// The journal qk hands the library for a listing it asked for (qk check
// --list): the library writes a listing's lines as notes without a head,
// yet what a command was asked to list is its output, so each such line
// goes to the session log as the program's own (standard output).  Lines
// that carry a severity head, and status lines, stay messages.
#ifndef HOST_QKLISTJNL_H
#define HOST_QKLISTJNL_H

#include "qkkernel.h"

class QkListingJournal {
public:
    // Writes through to log (the session log), which must outlive it.
    explicit QkListingJournal(QKJournal *log);
    QkListingJournal(const QkListingJournal &) = delete;
    QkListingJournal &operator=(const QkListingJournal &) = delete;

    QKJournal *get() { return &rec_.pub; }

    struct Record {
        QKJournal pub;  // first: the record is handed out as the journal it begins with
        QKJournal *log;
    };

private:
    Record rec_;
};

#endif  // HOST_QKLISTJNL_H
