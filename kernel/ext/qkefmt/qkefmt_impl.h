// Internals of the format extension: the tables of writers and readers.
#ifndef KERNEL_EXT_QKEFMT_IMPL_H
#define KERNEL_EXT_QKEFMT_IMPL_H

#include <cstddef>
#include <string>

#include "qkefmt.h"

namespace qkefmt {

struct FormatDef {
    const char *name;
    QKFmtRoutine run;
    int minWidth, maxWidth, defWidth;
    int minDecimals, maxDecimals, defDecimals;
    unsigned flags;
};

// Helpers the writers share (writers.cpp).
// Writes text right-aligned in the work record's width (or as it stands when
// the width is 0); a text longer than the width becomes asterisks.
QKStatus emit_right(QKFmtWork *w, const std::string &text);
// Asterisks filling the record's width, or width when the record has none.
QKStatus emit_asterisks(QKFmtWork *w, int width);
// The double a numeric writer was given; false when the value is not one.
bool read_number(const QKFmtWork *w, double *v);
// The text of a missing value: "." for the ordinary one, "_" and "A".."Z".
std::string missing_text(double v);
// The text of BESTw. for a finite value, without its leading blanks; ""
// when nothing fits the width (the writer then shows asterisks).
std::string best_text(double v, int width);

// Date, time and datetime writers (date_writers.cpp).
QKStatus run_date(const QKFormat *, QKFmtWork *w, QKJournal *);
QKStatus run_ddmmyy(const QKFormat *, QKFmtWork *w, QKJournal *);
QKStatus run_mmddyy(const QKFormat *, QKFmtWork *w, QKJournal *);
QKStatus run_yymmdd(const QKFormat *, QKFmtWork *w, QKJournal *);
QKStatus run_time(const QKFormat *, QKFmtWork *w, QKJournal *);
QKStatus run_datetime(const QKFormat *, QKFmtWork *w, QKJournal *);

extern const FormatDef kWriters[];
extern const size_t kWriterCount;
extern const FormatDef kReaders[];
extern const size_t kReaderCount;

}  // namespace qkefmt

#endif
