// Program entries of a library's catalogs, for qk store and qk lib
// (qkcatentry.cpp): a binary program entry written from and read into a
// session's compiler, and the entries of a catalog listed.
#ifndef HOST_QKCATENTRY_H
#define HOST_QKCATENTRY_H

#include <string>
#include <vector>

#include "host/qksession.h"

// LIB.CATALOG.ENTRY.TYPE, TYPE upper-cased.
struct QkCatEntryName {
    std::string lib, catalog, entry, type;
};

// Writes the parsed program of the session's compiler as the entry (hidden:
// no statement texts, version V802); false after reporting why not (the
// entry is then as it was).
bool qk_store_program_entry(QkSession &s, const QkCatEntryName &n, bool hide);
// Reads the entry into the session's compiler before it is parsed; false
// after reporting why not.
bool qk_load_program_entry(QkSession &s, const QkCatEntryName &n);
// Reads the entry into the session's compiler and parses it (what qk run
// --program LIB.CAT.ENTRY runs); false after reporting why not.
bool qk_load_catalog_program(QkSession &s, const QkCatEntryName &n);
// Hands "Entry NAME.TYPE VERSION" for each program entry (types MODEL and
// CMPSUB) of the catalog to line, in name order: the count, or -1 when the
// catalog does not exist.
int qk_list_program_entries(QkSession &s, const std::string &lib, const std::string &catalog,
                            void (*line)(const std::string &));
int qk_list_program_entries(QKHandle *h, const std::string &lib, const std::string &catalog,
                            void (*line)(const std::string &));
// Hands "Package NAME" and then "FUNCTION NAME(ARGS)" or "SUBROUTINE
// NAME(ARGS)" per declared function for each function package (FUNDCL
// entry) of the catalog to line, in name order: the count of packages, or
// -1 when the catalog does not exist, -2 when the declarations of a package
// cannot be read (that package gets an error on standard error and no
// function lines).
int qk_list_catalog_packages(QKHandle *h, const std::string &lib, const std::string &catalog,
                             void (*line)(const std::string &));

// Hands "Data set NAME" for each data set of library lib followed by
// "  Package NAME" for each function package the data set holds, then
// "Catalog NAME" for each of its catalogs followed by "  Package NAME" for
// each of the catalog's function packages, in name order: the count of data sets
// and catalogs, or -1 after an error in the log (the library is not
// assigned, or its file cannot be read).
int qk_list_library(QKHandle *h, const std::string &lib, void (*line)(const std::string &));

// Writes a WARNING for each --cmplib name whose library is assigned but
// holds neither a data set nor a catalog of that name: the compiler reads
// such a library as one without functions, and a call of one of them
// would otherwise be the first sign of the mistake.  False when a --cmplib
// names a libref that is not assigned (the compiler wrote the ERROR): the
// command then ends with status 1 before anything runs.
bool qk_warn_absent_libraries(QkSession &s, const std::vector<std::string> &cmplibs);

// One name of a function-library list (--cmplib, a job's CMPLIB=): 0 when
// its library is assigned and holds a data set or catalog of that name; 1
// when the library is assigned but holds neither (the compiler reads it as
// a library without functions); 2 when its libref is not assigned.  why
// then holds the line's text, without its severity.
int qk_check_cmplib_name(QKHandle *h, const std::string &name, std::string &why);

// Defines the functions of the catalog packages among the --cmplib names
// (LIB.CAT, LIB.CAT.PKG, or CAT of WORK; names of data sets are the
// library's) in the session's compiler, with their compiled bodies, before
// the program is parsed; false after reporting a package or body that
// cannot be read.
bool qk_load_catalog_packages(QkSession &s, const std::vector<std::string> &cmplibs);

#endif
