/*
 * cmpdsxkeep.h - what the data-set layer's opens use of a keeper of
 * connections (cmpdsxkeep.cpp; the public part is in cmpdsx.h).
 */
#ifndef DATASET_CMPDSXKEEP_H
#define DATASET_CMPDSXKEEP_H

#include <string>

#include "dataset/cmpdsx.h"

/* Connects a new connection of env to folder (read-only or not, with the
 * shared-lock text or not); false after the service reported the failure,
 * nothing then left allocated.  Defined in cmpdsx.cpp. */
bool cmpdsx_connect(const QKEdcmInterface *ext, QKEdcmHandle *env, const std::string &folder, bool readonly,
                    bool share, QKJournal *jnl, QKEdcmHandle **dbc);

/* The keeper's idle write connection of folder for this thread (and the
 * lock text), else a new one; its messages go to jnl while it is in use.
 * Null after a failure (reported). */
CMPDSXKEPT *cmpdsx_keepTake(CMPDSXKEEP *keep, const QKEdcmInterface *ext, const std::string &folder, bool share,
                            QKJournal *jnl);
/* 1 for a keeper of read-only connections (cmpdsx_keepStartReads). */
int cmpdsx_keepReads(const CMPDSXKEEP *keep);
/* The connection handle of a kept connection. */
QKEdcmHandle *cmpdsx_keptConnection(CMPDSXKEPT *kept);
/* Gives a connection back after the handle's transaction ended (one still
 * open is rolled back).  The keeper keeps one idle connection per folder,
 * thread and lock text; one more is closed, as is every connection given
 * back to a keeper that ended. */
void cmpdsx_keepGive(CMPDSXKEPT *kept);

#endif /* DATASET_CMPDSXKEEP_H */
