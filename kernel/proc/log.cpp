// log.cpp - the log side of the step services: log lines with severity
// directives, numbered messages of the procedure groups 166 and 167,
// status reports, internal errors and text objects.
//
// Every line these services write is the log's, a head or none: a host that
// keeps two streams sends it with the messages, while what the listing
// services write (listing.cpp, outmgr.cpp) is the procedure's output.
//
// Formats are UTF-8 byte texts with the kernel formatter's directives
// (kernel/README.md), except that %s and %c take byte texts and bytes as
// modules pass them (%.*s: a length, then the text).  A format is read
// once: the text an argument substitutes is never read as directives.
//
//   39/70  hostMsgIssue(group, number, flags, args...)      the message as a log line
//   39/74  hostMsgToBuf(buf, room, group, number, args...)  its text (no head), NUL-terminated; the length
//   39/75  hostLogPrintf(fmt, ...)                          a plain log line
//   39/77  hostLogDiag(handle, fmt, ...)                    a plain log line (diagnostics)
//   39/78  hostLogDebug(fmt, ...)                           dropped unless QK_KERNEL_TRACE is set
//   39/79  hostFormatToBuf(buf, room, fmt, ...)             the text, NUL-terminated; the length
//   39/89  hostLogMessage(fmt, ...)                         a log line; "%1z" "%2z" "%3z" heads
//   39/92  hostJnlPrintf(handle, level, fmt, ...)           a log line of that level
//   39/127 hostListMsg(group, number, flags, args...)       as 39/70
//   39/104 hostSvc39_104(status, buf, room)                 the kernel's text of a status code into buf; its length
//   39/130 hostStatusReport(handle, status)                 the kernel's text of a status code
//   206/6  hostInternalError(fmt, ...)                      "ERROR: Internal error: ..."
//   206/28 (hook)                                           the task's log hook on this thread
//                                                           (null removes it): every log line
//                                                           goes to hook(letter, text, length)
//                                                           instead, letter 'e' 'w' 'n' or 'l'; 0
//   329/16 hostMsgText(group, number, args...)              a text object (QKTextObj, given back with 1/6)
//   329/18 hostTextNew(text, length)                        a text object (length -1: NUL-terminated)
//   329/19 hostTextFormat(fmt, ...)                         a text object
//
// The message texts are the stand-in's own; every line ends in its number,
// as "[166/683]".  Group 293 takes a status of the document service as its
// number and prints the status's text ("[293/0x80403826]").  A number the table does not hold prints "Message N of
// group G." and reads no argument.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernel/proc/proc.h"

namespace qkk {

namespace {

// One row of kMessages, keyed by group and number. The text is a format, and its directives decide
// what is read from the caller's argument list, which carries no types. Changing a directive
// therefore means changing the callers too. For example, 166/124 has one "%.*s" and takes a length
// and a text pointer, while 673/2 has one "%d" and takes a single integer.
struct MsgText {
    int group;
    // Printed back to the reader in the tail of the line, so a new number changes visible output
    // as well as the lookup key.
    int number;
    int level; // 4 error, 3 warning, 2 note, 0 a request template (no number)
    // Points at a string literal, so a row owns nothing and needs no release. The tail with the
    // number is not part of it: messageText appends that.
    const char *text;
};

// The group whose number is a status of the tagged-document service.
constexpr int kDocumentStatusGroup = 293;

// Arguments as the callers pass them: %.*s is a length and a byte text.
constexpr MsgText kMessages[] = {
    {166, 1, 4, "The statement is not valid in this procedure."},
    {166, 2, 4, "The statements were not compiled because of the errors above."},
    {166, 3, 2, "Compiling goes on with the next group of statements."},
    {166, 10, 3, "The variable %.*s is %.*s in the program but %.*s holds it as %.*s: it is not read from the data set."},
    {166, 24, 4, "The function %.*s is called with fewer arguments than it has parameters (%.*s)."},
    {166, 25, 4, "The function %.*s is called with more arguments than it has parameters (%.*s)."},
    {166, 57, 4, "The stored program %.*s.%.*s (type %.*s) could not be loaded."},
    {166, 58, 2, "No statements were read from the stored program %.*s.%.*s (type %.*s)."},
    {166, 59, 2, "The stored program %.*s.%.*s (type %.*s) was loaded."},
    {166, 63, 4, "The stored program %.*s is not loaded after the errors above (line %.*s)."},
    {166, 66, 3, "Out of memory for the cross reference: it is not collected."},
    {166, 67, 2, "The lag lengths of the program did not settle in the dataflow passes."},
    {166, 74, 2, "The catalog entry %.*s.%.*s (type %.*s) was stored."},
    {166, 75, 4, "The catalog entry %.*s.%.*s (type %.*s) was not stored."},
    {166, 76, 2, "Lag lengths still grew in the last pass for these symbols:"},
    {166, 77, 2, "Source text:"},
    {166, 78, 2, "Variables differentiated"},
    {166, 79, 2, "With respect to"},
    {166, 80, 2, "With respect to"},
    {166, 81, 2, "First Derivatives"},
    {166, 82, 2, "Iterative DO control:"},
    {166, 83, 2, "Symbol Table of the Program"},
    {166, 84, 2, "Of"},
    {166, 85, 2, "Derivative"},
    {166, 86, 2, "Variables"},
    {166, 87, 2, "Line:Col"},
    {166, 88, 2, "Statement"},
    {166, 108, 4, "The program could not be completed."},
    {166, 109, 4, "The function libraries of the step could not be opened: no memory for their list."},
    {166, 115, 2, "Cross Reference of the Program Symbols"},
    {166, 116, 2, "References (statement/line:column, lag)"},
    {166, 123, 4, "The two ends of the range %.*s do not share one prefix."},
    {166, 124, 4, "The range %.*s ends below its start."},
    {166, 125, 4, "A library list or range holds more than 256 members."},
    {166, 126, 4, "A name of the range %.*s does not end in a number."},
    {166, 127, 4, "The entry type %.*s is not MODEL or CMPSUB."},
    {166, 128, 2, "Code Dependencies of the Program Symbols"},
    {166, 129, 2, "Symbol"},
    {166, 130, 2, "Not referenced"},
    {166, 131, 2, "Assigned: "},
    {166, 132, 2, "Used: "},
    {166, 133, 2, "Depends now on:"},
    {166, 134, 2, "Depends through lags on:"},
    {166, 135, 2, "Used now by:"},
    {166, 136, 2, "Used through lags by:"},
    {166, 137, 2, "First with respect to"},
    {166, 138, 2, "Second with respect to"},
    {166, 139, 2, "Third with respect to"},
    {166, 140, 2, "Second Derivatives"},
    {166, 142, 2, "Third Derivatives: with respect to (third, second, first), of, derivative"},
    {166, 143, 2, "%.*s%16t %.*s%33t %.*s%50t %.*s%67t %.*s"},
    {166, 144, 2, "References (statement/line:column)"},
    {166, 147, 2, "Depends on:"},
    {166, 148, 2, "Used by:"},
    {166, 150, 2, "Lag lengths of the model still grew in the last pass for these symbols:"},
    {166, 111, 0, "numeric"},
    {166, 112, 0, "character"},
    {166, 113, 0, "of no known type"},
    {166, 114, 2, "Source Statement"},
    {166, 117, 2, "Listing of Source Statements"},
    {166, 151, 2, "Listing of Program Statements"},
    {166, 152, 2, "Stmt"},
    {166, 162, 4, "The procedure statement could not be processed."},
    {166, 176, 2, "Kind"},
    {166, 177, 2, "Type"},
    {166, 180, 2, "Function %s"},
    {166, 181, 2, "Subroutine %s"},
    {166, 197, 4, "Out of memory for the dependency matrices of the dataflow analysis."},
    {166, 200, 4, "The function libraries of the session could not be opened."},
    {166, 250, 4, "The statement scanner could not be made."},
    {166, 252, 4, "The program has errors at source line %d."},
    {166, 253, 4, "%.*s"},
    {166, 254, 4, "The catalog entry name %.*s does not have four levels."},
    {166, 256, 3, "An expression is passed to the output parameter %.*s of %.*s (%.*s): no variable receives its value."},
    {166, 273, 4, "Out of memory: %d bytes were wanted."},
    {166, 280, 4, "A data set entry is named before any entry was listed."},
    {166, 281, 4, "Out of memory for the data set list."},
    {166, 276, 4, "A line of a SUBMIT block in a stored program is longer than %d bytes."},
    {166, 321, 2, "The program was stored in the data set %.*s."},
    {166, 323, 4, "The data set %.*s holds no program records of the key %.*s."},
    {166, 324, 4, "%.*s is not a stored program data set."},
    {166, 326, 4, "%.*s: a symbol record of the key %.*s could not be used."},
    {166, 327, 4, "%.*s: a statement record of the program %.*s could not be used."},
    {166, 640, 4, "The data set %.*s does not exist: there are no program records of the key %.*s."},
    {166, 646, 4, "%.*s: the element list of an array record of the key %.*s could not be used."},
    {166, 693, 4, "%.*s: a statement record could not be used."},
    {166, 328, 2, "%.*s: the stored program %.*s was read."},
    {166, 329, 4, "%.*s: the stored program %.*s could not be read."},
    {166, 352, 3, "Only one CONVERT statement is carried out per step; this one is ignored."},
    {166, 353, 3, "Only one CMPINDEX statement is carried out per step; this one is ignored."},
    {166, 354, 4, "Out of memory for the CONVERT statement."},
    {166, 355, 4, "Out of memory for the CMPINDEX statement."},
    {166, 363, 4, "The %.*s name %.*s does not begin with a valid library name (%.*s)."},
    {166, 511, 4, "The function %.*s could not be installed."},
    {166, 620, 4, "A library name is longer than 8 characters."},
    {166, 621, 4, "A member name is longer than 32 characters."},
    {166, 622, 4, "The data set %.*s.%.*s could not be opened by %.*s."},
    {166, 624, 4, "The data set %.*s.%.*s could not be written from the array %.*s by %.*s."},
    {166, 652, 4, "The generated name %.*s would be %.*s characters longer than the limit."},
    {166, 356, 4, "The memory for reading a package data set cannot be had."},
    {166, 684, 4, "The function prototypes of the library %.*s.%.*s could not be read."},
    {166, 683, 3, "The CMPLIB= value %.*s is a quoted text, not a list of libraries; it is ignored."},
    {166, 686, 4, "A node of the function declarations could not be made."},
    {166, 666, 4, "The function library name %.*s has more than three levels."},
    {166, 674, 4, "The CONVERT source %.*s is not a catalog package (LIBRARY.CATALOG.PACKAGE with its FUNDCL entry)."},
    {166, 681, 3, "CMPMODEL=CATALOG: functions are stored in the package data set all the same."},
    {166, 682, 4, "The output package %.*s cannot be written: its data set cannot be read as a package data set."},
    {166, 685, 3, "The library %.*s is neither a function library nor a prototype catalog; it is not used."},
    {166, 231, 4, "The subroutine %.*s cannot be read: its CMPSUB entry cannot be opened."},
    {166, 205, 4, "The output package %.*s is not named LIBRARY.CATALOG.PACKAGE."},
    {166, 675, 4, "The catalog package %.*s declares no function to convert."},
    {166, 676, 2, "CONVERT %.*s into %.*s: the function %.*s was converted."},
    {166, 677, 4, "CONVERT %.*s into %.*s: the function %.*s was not converted."},
    {166, 678, 4, "The catalog package %.*s has no function %.*s to convert."},
    {166, 690, 4, "The statement item %.*s is not valid here (line %.*s)."},
    {166, 691, 4, "The generated variable %.*s could not be made."},
    {166, 287, 3, "The label of %.*s is longer than 256 bytes: %.*s keeps its first 256 bytes."},
    {166, 288, 4, "Out of memory for the list of variables passed to a data set."},
    {166, 512, 4, "The first argument of %.*s must be a character variable or literal holding a macro name: a letter or underscore, then letters, digits or underscores, 1 to 32 characters."},
    {166, 513, 4, "%.*s: the argument %.*s is neither a character value nor a numeric variable, array or matrix."},
    {166, 515, 4, "%.*s: the macro variable %.*s could not be read back."},
    {166, 516, 4, "Argument %.*s of %.*s is a literal: only variables can take values back."},
    {166, 518, 4, "The filter names $%.*s, which is none of the variables given after it."},
    {166, 520, 4, "%.*s: the data set, variable, statistic and filter arguments must be character values."},
    {166, 521, 4, "%.*s: the arguments after the filter must be variables, not literals."},
    {166, 523, 4, "The file reference %.*s is not a name of 1 to 8 characters or is not assigned."},
    {166, 633, 4, "Out of memory for the filter of %.*s."},
    {166, 634, 4, "%.*s: the data set or variable argument is empty."},
    {166, 641, 4, "The data set %.*s has no variable of that name."},
    {166, 642, 4, "%.*s is not a statistic that GET_SUMMARY_STAT computes."},
    {166, 644, 4, "The data set %.*s does not exist."},
    {166, 643, 4, "%.*s: the filter given in a variable may hold only names, $names, numbers, quoted strings, operators and parentheses."},
    {167, 3, 2, "%d times"},
    {167, 4, 4, "The program ended with an error."},
    {167, 27, 3, "The program run was ended early (return code 1)."},
    {167, 28, 3, "The program run ended with return code 2."},
    {167, 29, 4, "The program run ended with return code 3: no further observations are run."},
    {167, 30, 4, "The program run ended with return code 4."},
    {167, 31, 4, "The program cannot run: its compile failed (return code 5)."},
    {167, 23, 4, "Out of memory for the procedure options."},
    {167, 35, 2, "--- Listing of Program Data Vector (%d lines) ---"},
    {167, 50, 2, "Oper %s%d"},
    {167, 51, 2, "Oper %s"},
    {167, 52, 2, "at %d:%d (%d,%d,%d)"},
    {167, 53, 2, "%5d Stmt %.8s"},
    {167, 97, 2, "More messages were not listed."},
    {167, 102, 2, "%d further execution errors were not listed."},
    {167, 103, 2, "Missing values were generated as a result of performing an operation on missing values."},
    {167, 104, 2, "PUT Listing"},
    {167, 106, 2, "Program Data Vector"},
    {167, 107, 2, "Missing Values"},
    {167, 125, 2, "Run Summary of the Functions and Subroutines"},
    {167, 126, 2, "Function"},
    {167, 127, 2, "Calls"},
    {167, 128, 2, "Missing Values"},
    {167, 168, 2, "Functions and subroutines"},
    {167, 255, 2, "Functions and Subroutines"},
    {167, 256, 2, "Name"},
    {167, 257, 2, "Type"},
    {167, 258, 2, "RType"},
    {167, 259, 2, "Prototype"},
    {167, 4004, 4, "The compiler could not be set up for the step."},
    {167, 3201, 2, "The functions of the package %.*s (%.*s):"},
    {167, 3202, 2, "  %.*s. %.*s (group %.*s)"},
    {167, 3203, 2, "  %.*s. %.*s"},
    {167, 4002, 4, "%.*s: the function %.*s was not stored."},
    {167, 4003, 2, "%.*s: the function %.*s was stored."},
    {167, 4006, 4, "The subroutine %.*s could not be loaded from its package."},
    {167, 4009, 4, "%.*s: the function %.*s could not be deleted from the catalog package."},
    {167, 4010, 2, "%.*s: the function %.*s was deleted."},
    {167, 4100, 4, "The name %.*s of the dependency data set is not valid."},
    {167, 4101, 4, "The dependency data set %.*s could not be opened."},
    {167, 4102, 4, "The dependency data set %.*s was not written."},
    {167, 4103, 2, "The dependency data set %.*s was written."},
    {167, 5000, 4, "A required argument of the catalog-entry routine is empty or too long."},
    {167, 5001, 4, "No document could be made for the source lines."},
    {167, 5010, 4, "The library %.*s does not exist or has no such catalog."},
    {167, 5011, 4, "The catalog %.*s.%.*s cannot be opened."},
    {167, 5012, 4, "The entry %.*s.%.*s.%.*s does not exist."},
    {167, 5013, 4, "The entry %.*s.%.*s.%.*s exists already."},
    {167, 5014, 4, "The entry %.*s.%.*s.%.*s could not be deleted."},
    {167, 5015, 2, "The entry %.*s.%.*s.%.*s was deleted."},
    {167, 5016, 4, "The entry %.*s.%.*s.%.*s could not be copied to %.*s.%.*s.%.*s."},
    {167, 5017, 2, "The entry %.*s.%.*s.%.*s was copied to %.*s.%.*s.%.*s."},
    {167, 5018, 4, "The entry %.*s.%.*s.%.*s could not be renamed."},
    {167, 5019, 2, "The entry is now %.*s.%.*s.%.*s."},
    {167, 5020, 4, "The target library %.*s does not exist or has no such catalog."},
    {167, 5021, 4, "The target catalog %.*s.%.*s cannot be opened."},
    {167, 5022, 4, "The name %.*s.%.*s.%.*s is not valid."},
    {167, 5023, 2, "The entry %.*s.%.*s.%.*s does not exist."},
    {167, 5024, 2, "The entry %.*s.%.*s.%.*s exists."},
    {167, 5030, 2, "The source lines of %.*s (%.*s) were written."},
    {167, 5100, 4, "The compiler module cannot be bound."},
    {167, 5101, 4, "The compiler cannot be set up."},
    {167, 5102, 4, "The compiler set-up cannot be ended."},
    {167, 5103, 4, "The entry %.*s of type %.*s cannot be loaded."},
    {167, 5110, 4, "The catalog %.*s.%.*s cannot be opened."},
    {167, 5111, 4, "The entry %.*s of type %.*s does not exist."},
    {167, 320, 2, "The variable name %.*s is not a valid data-set variable name: its first %.*s bytes become %.*s."},
    {167, 321, 2, "The variable name %.*s is cut to %.*s bytes."},
    {167, 2700, 4, "Out of memory: %.*s bytes were wanted for the %.*s."},
    {167, 2706, 4, "The code submission could not be made."},
    {167, 2707, 4, "The code submission could not be started."},
    {167, 2708, 4, "A line of the submitted code reaches 256 characters without a blank outside quoted strings to break it at: nothing was submitted."},
    {167, 2709, 4, "The code could not be queued for submission."},
    {167, 2710, 4, "The queued code could not be closed for submission."},
    {167, 2711, 4, "The submitted code ended with a failing status."},
    {167, 2712, 4, "The submitted code could not be run."},
    // Metadata scoring.  Level 0 marks a request template of the metadata
    // client: rendered without the message number, never issued to the log.
    {167, 314, 4, "The compiler could not be set up for the metadata scoring."},
    {167, 316, 4, "The mining results of the metadata repository could not be listed."},
    {167, 6000, 4, "The memory of the metadata scoring cannot be had."},
    {167, 6001, 4, "The option %.*s must be a port number from 1 to 2147483647."},
    {167, 6002, 2, "Metadata server %.*s, user %.*s, protocol %.*s, port %.*s, repository %.*s."},
    {167, 6003, 4, "The XML parser of the metadata scoring cannot be made."},
    {167, 6004, 4, "No connection to the metadata server %.*s could be made."},
    {167, 6005, 2, "Connected to the metadata server %.*s."},
    {167, 6006, 4, "There is no connection to the metadata server."},
    {167, 6007, 4, "The metadata repository %.*s could not be found."},
    {167, 6008, 2, "The metadata repository %.*s was found."},
    {167, 6009, 4, "The metadata request is not sent: there is no connection to the metadata server."},
    {167, 6010, 4, "The metadata request is not sent: the repository was not found."},
    {167, 6011, 4, "The metadata request for %.*s failed or found no mining result."},
    {167, 6013, 4, "The scoring code could not be requested from the metadata repository."},
    {167, 6014, 4, "The scoring function of the mining result %.*s could not be compiled."},
    {167, 6015, 4, "The memory of the XML parser of the metadata scoring cannot be had."},
    {167, 6016, 4, "The XML extension qkexml cannot be loaded."},
    {167, 6017, 4, "The XML parser of the metadata scoring cannot be created."},
    {167, 6018, 3, "A transformation table of the mining result %.*s has no Id."},
    {167, 6019, 4, "Out of memory while a reply of the metadata repository was read."},
    {167, 6021, 3, "The mining result of the function %.*s changed in the metadata repository since the function was stored; the stored function is used."},
    {167, 6022, 4, "The metadata client cannot be bound: this kernel has no metadata repository client."},
    {167, 6023, 4, "The function name %.*s is longer than 39 characters."},
    {167, 6024, 4, "The name %.*s that the metadata repository gave is not a valid name."},
    {167, 6500, 0, "<GetMetadata><Metadata><TextStore Id=\"%.*s\" StoredText=\"\"/></Metadata><Reposid>%.*s</Reposid><Flags>%d</Flags><Options/></GetMetadata>"},
    {167, 6501, 2, "%.*s: %.*s seconds real, %.*s seconds processor, %.*s bytes."},
    {167, 6502, 2, "%.*s: %.*s seconds real, %.*s seconds processor."},
    {167, 6503, 0, "<GetMetadataObjects><Reposid>%.*s</Reposid><Type>MiningResult</Type><Objects/><Flags>%d</Flags><Options/></GetMetadataObjects>"},
    {167, 6504, 0, "<GetMetadataObjects><Reposid>%.*s</Reposid><Type>MiningResult</Type><Objects/><Flags>%d</Flags><Options><XMLSelect search=\"MiningResult[%.*s]\"/></Options></GetMetadataObjects>"},
    {167, 6505, 0, "<GetMetadata><Metadata><MiningResult Id=\"%.*s\" MetadataUpdated=\"\"/></Metadata><Reposid>%.*s</Reposid><Flags>%d</Flags><Options/></GetMetadata>"},
    {673, 1, 4, "The function %.*s cannot return a structure or an array: return a pointer to it."},
    {673, 2, 4, "The structure member on line %d has no name."},
    {673, 3, 4, "The argument on line %d of the function %.*s is a single char: pass a char pointer."},
    {673, 4, 4, "The function %.*s returns a single char: return a char pointer."},
    {673, 5, 4, "The structure %.*s has two members of the same name: the package is not saved."},
    {673, 24, 4, "PACKAGE=%.*s must name two or three levels: data set and package, or library, data set and package."},
    {673, 25, 4, "The argument on line %d of the function %.*s is a structure or an array: pass a pointer to it."},
    {673, 26, 4, "EXTERNC names %.*s, which is neither a function declared before it nor _GLOBAL_."},
    {673, 27, 4, "An EXTERNC statement is EXTERNC name; followed by the C source and EXTERNCEND;."},
    {673, 28, 4, "The EXTERNC block does not end with EXTERNCEND."},
    {673, 29, 4, "The function %.*s has EXTERNC source already."},
    {673, 31, 4, "The EXTERNC source does not define the function %.*s: the package is not saved."},
    {673, 32, 4, "The memory of the PROTO procedure cannot be had."},
    {673, 33, 2, "Prototypes saved to %.*s."},
    {673, 35, 3, "The function %.*s was not found in any LINK module."},
    {673, 36, 4, "The C compiler's log %.*s cannot be read."},
    {673, 37, 2, "The C compiler's messages follow."},
    {673, 38, 2, "End of the C compiler's messages."},
    {673, 39, 4, "The C source of the package does not compile: the package is not saved."},
    {673, 40, 4, "%.*s on line %d is an array of pointers to pointers, which programs cannot use."},
    {673, 42, 4, "The declaration on line %d has more than three pointer levels, which programs cannot use."},
    {673, 41, 4, "%.*s on line %d is a two-dimensional array of pointers to other than numbers or texts, which programs cannot use."},
    {673, 43, 4, "%.*s on line %d is a two-dimensional char array, which programs cannot use: declare one char array per row."},
    {673, 484, 2, "STDCALL: functions are looked up by their decorated names first."},
    {673, 485, 2, "Structures are packed on %d-byte boundaries."},
    {673, 486, 3, "Argument %d of the function %.*s has a type that the STDCALL decoration does not count."},
    {673, 490, 3, "This statement has no effect in this system."},
    {673, 491, 3, "The %.*s statement has no effect in this system."},
    {673, 496, 4, "The prototype packages of the library %.*s could not all be read."},
    {673, 501, 4, "The memory for the prototype packages cannot be had."},
    {673, 1465, 2, "No PACKAGE= is given: the prototypes are checked but not saved."},
    {673, 1473, 4, "At most %d LINK statements are allowed."},
    {673, 1474, 4, "At most %d file names are allowed."},
    {673, 1482, 3, "The label of %.*s %.*s is too long: it is cut."},
    {673, 1487, 4, "%.*s is no 32-bit integer and no known constant or structure (line %d)."},
    {673, 1488, 4, "%.*s is no known type."},
    {673, 1489, 3, "The group %.*s is longer than 32 characters: it is cut."},
    {673, 1490, 3, "The typedef %.*s is defined already: the first definition is kept."},
    {673, 1491, 3, "The constant %.*s is defined already: the first definition is kept."},
    {673, 1493, 4, "The structure %.*s used on line %d is not defined before it."},
    {673, 1494, 3, "%.*s stands outside any declaration and is ignored."},
    {673, 1496, 3, "The label of %.*s is longer than %d characters: it is cut."},
    {673, 1497, 4, "The argument %.*s is const: it cannot be OUTPUT or UPDATE."},
    {673, 1498, 4, "The argument %.*s is no pointer: it cannot be OUTPUT or UPDATE."},
    {673, 1504, 4, "The argument name %.*s is given twice."},
    {673, 1505, 4, "The structure member name %.*s is given twice."},
    {673, 1510, 3, "The function %.*s is declared already: the first declaration is kept."},
    {673, 1511, 3, "The structure %.*s is defined already: the first definition is kept."},
    {673, 1512, 3, "The enumeration %.*s is defined already: the first definition is kept."},
    {673, 1513, 3, "The structure %.*s stands outside any declaration and is ignored."},
    {673, 1514, 4, "The CONVERTPROTO input %.*s must name one or two levels."},
    {673, 1515, 4, "The CONVERTPROTO output %.*s must name one or two levels."},
    {673, 1516, 4, "The prototype packages of %.*s could not be loaded."},
    {673, 1517, 3, "The catalog %.*s holds no prototype documents: nothing is converted."},
    {673, 1518, 2, "The prototype package %.*s was converted to %.*s."},
};

// Scans the table from the top and takes the first row that fits. The rows are not in number order
// (166/111 stands after 166/150), so a binary search would miss some. If a pair were entered
// twice, the later row would not be reached.
const MsgText *findMessage(int group, int number) {
    for (const MsgText &m : kMessages)
        if (m.group == group && m.number == number) return &m;
    return nullptr;
}

// The format with the byte conversions of modules made explicit: %s -> %hs,
// %c -> %hc (a conversion with its own length letter stays).
std::string byteFormat(const char *fmt) {
    // The result is built separately because it can be longer than the input: one 'h' is added for
    // each bare %s or %c. For example, "%.*s on line %d" becomes "%.*hs on line %d", and "%ls"
    // stays as it is.
    std::string out;
    // Each turn copies either one ordinary character or one whole directive. Inside a directive p
    // is moved on by hand and is left on its last character, so that the loop's own step lands on
    // the character after it.
    for (const char *p = fmt; *p; ++p) {
        out += *p;
        if (*p != '%') continue;
        ++p;
        // A doubled percent sign is copied as a pair and takes no argument. Were it handled like
        // other directives, the text after it could be taken for a conversion: in "100%%s" the
        // final 's' is plain text and must not gain an 'h'.
        if (*p == '%') {
            out += '%';
            continue;
        }
        // Tells whether the caller's format already has a length letter. Only a bare 's' or 'c' is
        // changed below, so "%ls" keeps its meaning and "%hs" does not gain a second 'h'.
        bool hasLength = false;
        // Remembers where the flags, width and precision begin, so that the test for a severity
        // head can require exactly one character, a digit, before the 'z'.
        const char *flags = p;
        while (*p && std::strchr("-+ #0123456789.*", *p)) out += *p++;
        // A severity head ("%1z" to "%3z") is a directive of its own, not
        // the length modifier z of a conversion that follows.
        if (*p == 'z' && p - flags == 1 && *flags >= '1' && *flags <= '4' && !std::strchr("diouxX", p[1])) {
            // Copies the 'z' and ends the directive at once. In "%1zText" the 'T' is then ordinary
            // text; falling through would treat it as the conversion letter of a length modifier
            // z.
            out += *p;
            continue;
        }
        // The test for the end of the text has to come before strchr, because strchr also finds
        // the terminating NUL of its list. Without it, a format that ends inside a directive would
        // be read past its end.
        while (*p && std::strchr("hlLzjtqI", *p)) {
            hasLength = true;
            out += *p++;
        }
        // A format that ends in the middle of a directive stops here, with what was copied so far.
        // Going on would let the loop step over the NUL and read beyond the format.
        if (!*p) break;
        // The 'h' goes directly before the conversion letter, after flags, width and precision. In
        // "%.8s" the loop above has already copied "%.8", so the result is "%.8hs".
        if ((*p == 's' || *p == 'c') && !hasLength) out += 'h';
        out += *p;
    }
    return out;
}

// Declared ahead because messageText needs it for group 293, while the body stands further down.
// Both lie in the unnamed namespace of this file, which is closed and opened again in between, so
// they name the same function.
std::string statusText(ProcState *ps, QKStatus status);

// Shared by the services that log a message, copy it into a buffer or make a text object of it. It
// answers the text without a severity head and sets *level on each of its paths, so the caller
// decides whether a head is printed. The level pointer must not be null.
std::string messageText(int group, int number, va_list ap, int *level) {
    // Group 293 carries a status of the document service as its number: the
    // kernel's text of that status.
    if (group == kDocumentStatusGroup) {
        // The longest tail of this branch, " [293/0x" with eight hexadecimal digits and "]", is 17
        // characters, well within the 32. The number is converted to unsigned so that a negative
        // status prints as its bit pattern, for example 0x80403826.
        char tail[32];
        std::snprintf(tail, sizeof tail, " [293/0x%08X]", static_cast<unsigned>(number));
        // The same bits are read as a status again, and that decides the level: a failing status
        // is an error, any other a note. No row of kMessages is consulted for this group.
        const auto status = static_cast<QKStatus>(number);
        *level = QK_FAILED(status) ? 4 : 2;
        // The text of a status is looked up through the kernel of the active procedure state. The
        // argument list is not read in this branch, so whatever a caller passes after the number
        // has no effect.
        ProcState *ps = procActive();
        return (ps ? statusText(ps, status) : std::string("Status ") + tail) + tail;
    }
    // From here on the table decides. The pointer refers to static data and stays valid, so
    // nothing is copied before the text is formatted.
    const MsgText *m = findMessage(group, number);
    // Two integers of at most 11 characters each, with the blank, brackets and slash, come to 26
    // characters, so 32 is enough for any group and number.
    char tail[32];
    std::snprintf(tail, sizeof tail, " [%d/%d]", group, number);
    // An unknown number has no format, so the count and types of its arguments are unknown and the
    // list must stay untouched. The line still carries its tail: number 9 of group 166 gives
    // "Message 9 of group 166. [166/9]", at note level.
    if (!m) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "Message %d of group %d.", number, group);
        *level = 2;
        return buf + std::string(tail);
    }
    // A row of level 0 is a piece of text for further use, not a message: the words "numeric" and
    // "character" of 166/111 and 166/112, or the XML requests such as 167/6500. A tail like "
    // [167/6500]" behind the closing tag would spoil the request, so none is added. The level is
    // reported as 2, since 0 selects a line without a head in procLine's callers.
    if (m->level == 0) {
        *level = 2;
        return procFormat(m->text, ap);
    }
    *level = m->level;
    // The tail is joined on after formatting, so it is not read as directives, and neither is the
    // text that the arguments put in.
    return procFormat(m->text, ap) + tail;
}

// Writes text into a caller's buffer of room bytes: NUL-terminated, cut when short.
int64_t toBuffer(char *buf, int64_t room, const std::string &text) {
    // Without a usable buffer nothing is written and the full length is answered, not counting the
    // NUL. A caller that sizes a buffer from this needs one byte more than the answer.
    if (!buf || room <= 0) return static_cast<int64_t>(text.size());
    // One byte is kept back for the NUL. Message 166/77 is "Source text: [166/77]", 21 bytes: room
    // 22 holds it whole, while room 10 keeps the 9 bytes "Source te". The answer is the length
    // kept, so a cut text cannot be told from a whole one by the answer alone.
    const size_t n = std::min<size_t>(text.size(), static_cast<size_t>(room - 1));
    std::memcpy(buf, text.data(), n);
    // The terminator is within the buffer for every room of 1 or more, because n is at most room -
    // 1. With room 1 the result is an empty text.
    buf[n] = 0;
    return static_cast<int64_t>(n);
}

// Makes the object that the 329 services hand to modules. The header and the characters share one
// malloc block, so a single free of the object releases both, and the text pointer must not be
// freed or replaced by itself.
QKTextObj *newText(const std::string &text) {
    // The extra byte is for the NUL, so even an empty text has a block with a valid, terminated
    // string in it.
    auto *t = static_cast<QKTextObj *>(std::malloc(sizeof(QKTextObj) + text.size() + 1));
    // The null is passed on unchanged by msgText, textNew and textFormat, so their callers have to
    // test for it.
    if (!t) return nullptr;
    // t + 1 is the first byte after the header, where the characters begin. The pointer leads into
    // the object itself, so a bytewise copy of the header would still refer to the old block.
    t->text = reinterpret_cast<char *>(t + 1);
    std::memcpy(t->text, text.data(), text.size());
    t->text[text.size()] = 0;
    // The length excludes the NUL. It is stored because the text may contain NUL bytes of its own,
    // which strlen would stop at.
    t->length = static_cast<int64_t>(text.size());
    return t;
}

// A log line of the services: with the head of its level, or, at level 0,
// a line of the log without one (never the procedure's output).
void logFormatted(int level, const char *fmt, va_list ap) {
    ProcState *ps = procActive();
    // Outside an active procedure state there is no log to write to: the line is dropped and its
    // arguments are not read. The printing services that call this still answer 0.
    if (!ps) return;
    // A null format counts as an empty one, so the result is an empty line rather than a failure.
    std::string text = procFormat(fmt ? fmt : "", ap);
    // Level 0 cannot go through procLine: the listing code uses procLine with level 0 for the
    // procedure's own output, so a plain log line sent that way would land among the listing
    // lines. procLogLine marks it as the log's instead.
    if (level == 0) procLogLine(ps, text);
    else procLine(ps, level, text);
}

}  // namespace

// The door to messageText for the other sources of the procedure services, since that function is
// local to this one. The listing's message service uses it and ignores the level, as it prints no
// head. The caller keeps ownership of ap and must still end it.
std::string procMessageText(int group, int number, va_list ap, int *level) { return messageText(group, number, ap, level); }

namespace {

// Serves both 39/70 and 39/127. The flags are not evaluated; they are the last named parameter, so
// the message arguments start right after them, and leaving them out would shift every argument by
// one.
QKStatus msgIssue(int32_t group, int32_t number, intptr_t flags, ...) {
    ProcState *ps = procActive();
    // Tested before the argument list is opened, so this early return has no va_end to make up
    // for.
    if (!ps) return QKPROC_E_NOSTEP;
    va_list ap;
    va_start(ap, flags);
    // Only a starting value: messageText overwrites it on every path.
    int level = 2;
    const std::string text = messageText(group, number, ap, &level);
    va_end(ap);
    // Level 4 also raises this thread's count of error lines, which procErrorLinesHere answers.
    // Formatting the same message into a buffer or a text object does not.
    procLine(ps, level, text);
    return 0;
}

// Produces the same text as msgIssue, number tail included, but writes no log line. The level is
// dropped, so the caller cannot tell an error text from a note by the answer. The return value
// follows toBuffer: the length kept, or the full length when there is no buffer.
int64_t msgToBuf(char *buf, int64_t room, int32_t group, int32_t number, ...) {
    va_list ap;
    va_start(ap, number);
    int level = 2;
    const std::string text = messageText(group, number, ap, &level);
    va_end(ap);
    return toBuffer(buf, room, text);
}

// Answers 0 whatever happens, even when no procedure state is active and the line was dropped, so
// the result says nothing about whether it was written.
QKStatus logPrintf(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    logFormatted(0, fmt, ap);
    va_end(ap);
    return 0;
}

// The handle is not read; otherwise the same as logPrintf. Its place in the signature still
// matters, because the format is the second argument.
QKStatus logDiag(void *, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    logFormatted(0, fmt, ap);
    va_end(ap);
    return 0;
}

QKStatus logDebug(const char *fmt, ...) {
    ProcState *ps = procActive();
    // Tested before anything is formatted, so a dropped trace line costs only this check and its
    // arguments are never read. The state comes first because the trace switch is reached through
    // it.
    if (!ps || !ps->k->traceLoader) return 0;
    va_list ap;
    va_start(ap, fmt);
    logFormatted(0, fmt, ap);
    va_end(ap);
    return 0;
}

// Needs no active procedure state, unlike the services that write lines: the text goes only to the
// caller. It has no number tail, and a null format gives an empty text.
int64_t formatToBuf(char *buf, int64_t room, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const std::string text = procFormat(fmt ? fmt : "", ap);
    va_end(ap);
    return toBuffer(buf, room, text);
}

// Runs on the same path as logPrintf. A head such as "%1z" is a directive inside the format, which
// byteFormat leaves alone for the formatter. The line is still sent at level 0, so it does not
// raise the count of error lines whatever head it shows.
QKStatus logMessage(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    logFormatted(0, fmt, ap);
    va_end(ap);
    return 0;
}

QKStatus jnlPrintf(void *, int32_t level, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    // Only 2, 3 and 4 have a meaning as levels here. Any other value, such as 1 or 5, becomes 0
    // and gives a plain log line instead of being refused.
    logFormatted(level >= 2 && level <= 4 ? level : 0, fmt, ap);
    va_end(ap);
    return 0;
}

// Renders a status through the kernel's own status texts and answers it as UTF-8, with neither
// head nor number. The state must not be null, since its kernel is used without a test.
std::string statusText(ProcState *ps, QKStatus status) {
    Out out;
    // statusTo wants a pointer to an argument list, and only a variadic function can open one.
    // This lambda exists for that purpose; dummy is there because va_start needs a named parameter
    // before the dots.
    auto render = [&](int dummy, ...) {
        va_list ap;
        va_start(ap, dummy);
        statusTo(ps->k, out, status, &ap);
        va_end(ap);
    };
    render(0);
    return toUtf8(out.data(), out.size());
}

// 39/104: the kernel's text of a status code into buf (NUL-terminated); its length.
int64_t statusTextToBuf(QKStatus status, char *buf, int64_t room) {
    ProcState *ps = procActive();
    // Answers 0 and leaves the buffer untouched when it cannot be filled. This differs from
    // msgToBuf and formatToBuf, which answer the full length when given no buffer.
    if (!ps || !buf || room <= 0) return 0;
    Out out;
    auto render = [&](int dummy, ...) {
        va_list ap;
        va_start(ap, dummy);
        statusTo(ps->k, out, status, &ap);
        va_end(ap);
    };
    render(0);
    return toBuffer(buf, room, toUtf8(out.data(), out.size()));
}

// Logs the text of a status as a line of its own. Unlike a message of group 293, it carries no
// tail with the code.
QKStatus statusReport(void *, QKStatus status) {
    ProcState *ps = procActive();
    if (!ps) return QKPROC_E_NOSTEP;
    Out out;
    // statusTo reads arguments for codes whose texts take some: none are passed.
    auto report = [&](int dummy, ...) {
        va_list ap;
        va_start(ap, dummy);
        statusTo(ps->k, out, status, &ap);
        va_end(ap);
    };
    report(0);
    // The level follows the status: a failing one is printed as an error and counted as such, any
    // other as a note.
    procLine(ps, QK_FAILED(status) ? 4 : 2, toUtf8(out.data(), out.size()));
    // The 0 says that the report was made; it is not the status that was reported.
    return 0;
}

QKStatus internalError(const char *fmt, ...) {
    ProcState *ps = procActive();
    if (!ps) return QKPROC_E_NOSTEP;
    va_list ap;
    va_start(ap, fmt);
    const std::string text = procFormat(fmt ? fmt : "", ap);
    va_end(ap);
    // The prefix is added after formatting, and the word ERROR comes from the severity head of
    // level 4. Going through procLine also means that an internal error raises the thread's count
    // of error lines.
    procLine(ps, 4, "Internal error: " + text);
    return 0;
}

// Gives a text with its number tail, except for level 0 rows, which come out bare and can be used
// directly as a request to the metadata client. The caller owns the object; it is null when memory
// ran out.
QKTextObj *msgText(int32_t group, int32_t number, ...) {
    va_list ap;
    va_start(ap, number);
    int level = 2;
    const std::string text = messageText(group, number, ap, &level);
    va_end(ap);
    return newText(text);
}

QKTextObj *textNew(const char *text, int64_t length) {
    // A null text gives an empty object whatever the length says, so a null answer from this
    // service means only that memory ran out.
    if (!text) return newText("");
    // Any negative length means that the text ends at its NUL. A length of 0 or more is taken as
    // given: 0 makes an empty object, and NUL bytes within the length are copied.
    if (length < 0) length = static_cast<int64_t>(std::strlen(text));
    return newText(std::string(text, static_cast<size_t>(length)));
}

QKTextObj *textFormat(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const std::string text = procFormat(fmt ? fmt : "", ap);
    va_end(ap);
    return newText(text);
}

} // namespace

// The one formatting path for log lines, messages and text objects. The format is first rewritten
// for byte texts, then widened to UTF-32 for the kernel's formatter, and the result is turned back
// into UTF-8. The format must not be null; callers that may get a null pass "" instead.
std::string procFormat(const char *fmt, va_list ap) {
    const std::string bytes = byteFormat(fmt);
    const std::u32string wide = toWide(bytes);
    Out out;
    va_list copy;
    // The formatter moves through the copy, so the caller's list stays where it was and the caller
    // still ends it. The copy also gives a real va_list object to point at: on platforms where
    // va_list is an array type, a parameter of that type is only a pointer, and its address would
    // have the wrong type.
    va_copy(copy, ap);
    formatTo(out, wide.data(), wide.size(), &copy);
    va_end(copy);
    return toUtf8(out.data(), out.size());
}

// The listing's variant of procFormat: the formatter also accepts listing directives and notes
// where aligned text begins. That text is then centred by inserting blanks in front of it. One
// position is kept in the marks, so one piece of text is aligned per call.
std::string procListFormat(const char *fmt, va_list ap, int64_t centreWidth) {
    const std::u32string wide = toWide(byteFormat(fmt));
    Out out;
    ListingFormat marks;
    va_list copy;
    va_copy(copy, ap);
    formatTo(out, wide.data(), wide.size(), &copy, &marks);
    va_end(copy);
    std::u32string text(out.data(), out.size());
    // A negative position means that the format had no alignment mark, and a width of 0 or less
    // turns centring off. A position equal to the text's length is allowed: the mark then stands
    // at the very end, with nothing after it.
    if (marks.alignAt >= 0 && centreWidth > 0 && static_cast<size_t>(marks.alignAt) <= text.size()) {
        const size_t at = static_cast<size_t>(marks.alignAt);
        // Looks for the line feed before the mark, so that columns are counted from the start of
        // the mark's own line. Position 0 is handled apart: at - 1 would wrap round to the largest
        // value, and the search would then run from the end and could find a later feed.
        const size_t feed = at == 0 ? std::u32string::npos : text.rfind(U'\n', at - 1);
        const size_t start = feed == std::u32string::npos ? 0 : feed + 1;
        // The aligned part ends at the next line feed or, when there is none, at the end of the
        // text: npos is the largest value, so the minimum picks the size.
        const size_t stop = std::min(text.find(U'\n', at), text.size());
        const int64_t before = static_cast<int64_t>(at - start), rest = static_cast<int64_t>(stop - at);
        // Half of the space left over goes before the text, but the text never moves to the left
        // of where it stands. With width 132 and 5 characters at the line's start, (132 - 5) / 2
        // gives column 63. With 10 characters before the mark and 120 after it, the middle would
        // be column 6, so column 10 is kept.
        const int64_t column = std::max<int64_t>(before, (centreWidth - rest) / 2);
        // The count cannot be negative, because column is at least before; it is 0 when the text
        // already stands far enough to the right. Positions count UTF-32 characters, which is why
        // this is done before the conversion to UTF-8.
        text.insert(at, static_cast<size_t>(column - before), U' ');
    }
    return toUtf8(text.data(), text.size());
}

namespace {
// Passes the hook, null included, to the session of the active state. Without an active state
// nothing changes and the answer is QK_E_NOTSUPPORTED, not the QKPROC_E_NOSTEP that the message
// services give.
QKStatus logHook(SessionLogHook hook) {
    ProcState *ps = procActive();
    if (!ps) return QK_E_NOTSUPPORTED;
    sessionLogHookSet(ps->k, hook);
    return 0;
}
} // namespace

const std::vector<SlotEntry> &procLogEntries() {
    // Built on the first call and kept for the life of the program, so the reference stays valid.
    // Each entry ties a slot to a function whose signature modules rely on. 39/70 and 39/127 share
    // msgIssue, so a change to it affects both.
    static const std::vector<SlotEntry> e = {
        slot(39, 70, msgIssue),    slot(39, 74, msgToBuf),      slot(39, 75, logPrintf),
        slot(39, 77, logDiag),     slot(39, 78, logDebug),      slot(39, 79, formatToBuf),
        slot(39, 89, logMessage),  slot(39, 92, jnlPrintf),     slot(39, 127, msgIssue),
        slot(39, 130, statusReport), slot(39, 104, statusTextToBuf), slot(206, 6, internalError), slot(329, 16, msgText),
        slot(329, 18, textNew),    slot(329, 19, textFormat),  slot(206, 28, logHook),
    };
    return e;
}

namespace {
// Counts the level 4 lines written by this thread through procLine and procPlacedLine. It is never
// set back, so the errors of one stretch of work are the difference between two readings.
thread_local long t_errorLines = 0;
}  // namespace

// Answers only for the calling thread: error lines written by another thread do not show in it.
long procErrorLinesHere() { return t_errorLines; }

// Writes one line with the head of its level. The listing code also comes through here with level
// 0 for the procedure's output, so a change affects both streams. The state must not be null.
void procLine(ProcState *ps, int level, std::string_view text) {
    // Counted before the write, so an error counts whatever becomes of the line in the session.
    if (level == 4) t_errorLines++;
    std::string line(severityHead(level));
    line += text;
    sessionWriteLine(ps->k, level, std::move(line));
}

// Writes a line without a head that still belongs to the log. It bypasses procLine, so it never
// counts as an error.
void procLogLine(ProcState *ps, std::string_view text) {
    // The true marks the line as one of the log; the listing code sets false for the title lines
    // it holds back. The text is copied into the record, so the caller's view need only last for
    // this call.
    const LogLine line{std::string(text), true};
    sessionWrite(ps->k, &line, 1);
}

// Like procLine, for messages that point at a place in the source. It counts level 4 lines in the
// same way, so both kinds of errors show in procErrorLinesHere.
void procPlacedLine(ProcState *ps, int level, long line, long column, std::string_view text) {
    if (level == 4) t_errorLines++;
    // The order is place, head, text: the source position comes before the severity head, so such
    // a line does not begin with the head.
    std::string placed = sourcePlace(ps->k, line, column);
    placed += severityHead(level);
    placed += text;
    sessionWriteLine(ps->k, level, std::move(placed));
}

} // namespace qkk
