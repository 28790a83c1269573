/*
 * cmpstoremsg.h - status codes of the stored-program layer's messages
 * (group 25: message n is 0x80FFC801 + (n - 1); texts in
 * messages/lorrim_catalog.cpp).
 */
#ifndef STORE_CMPSTOREMSG_H
#define STORE_CMPSTOREMSG_H

#define QKCMP_LIB_READERR          0x80FFC992u /* Unable to read prototypes from %.*hS.%.*hS. */
#define QKCMP_CMPIN_NOEXECST       0x80FFC97Eu /* No executable program statements found in %.*hS for model '%.*hS'. */
#define QKCMP_CMPIN_RDSYMERR       0x80FFC97Fu /* Unable to read Symbol record from %.*hS.%.*hS. */
#define QKCMP_CMPIN_RDSTMTERR      0x80FFC980u /* Unable to read Statement record from %.*hS.%.*hS. */
#define QKCMP_CMPIN_READPRGM       0x80FFC981u /* The program was read from the file %.*hS.%.*hS. */
#define QKCMP_CMPIN_RDPRGMERR      0x80FFC982u /* Unable to read the program from file %.*hS.%.*hS. */
#define QKCMP_CMPIN_NOLIBSUB       0x80FFC983u /* Cannot find a library containing subroutine %.*hS. */
#define QKCMP_FL_BLKTOOLONG        0x80FFCA34u /* A line of source code in a SUBMIT block cannot exceed %i bytes. */
#define QKCMP_CMPXML_NOMEMINIT     0x80FFC984u /* Not enough memory to initialize cmpxml library. */
#define QKCMP_CMPXML_DSNOSEQ       0x80FFC985u /* Sequencing out of order in data set %.*hS. */
#define QKCMP_CMPXML_ARRNOSYM      0x80FFC986u /* Array record found for undefined symbol '%.*hS'. */
#define QKCMP_CMPXML_NONARRAY      0x80FFC987u /* Array record found for non-array symbol '%.*hS'. */
#define QKCMP_CMPXML_NOMEMARRSPEC  0x80FFC988u /* Not enough memory to read array specification '%.*hS'. */
#define QKCMP_CMPXML_ELEMNOTFOUND  0x80FFC989u /* Element '%.*hS' not found for array '%.*hS'. */
#define QKCMP_CMPXML_SYMNONAMEDS   0x80FFC98Au /* Symbol record found with no name in MODEL data set. */
#define QKCMP_CMPXML_SYMNONAMEIS   0x80FFC98Bu /* Symbol record found with no name in MODEL item store. */

/* Export and import of compiled programs through the item store. */
#define QKCMP_OPEN_STORE_READ_ERR   0x80FFC956u /* Unable to open QKCMP import file for read: status = %d. */
#define QKCMP_READ_SRC_ITEM_ERR     0x80FFC958u /* Unable to read source code from QKCMP import file: status = %d. */
#define QKCMP_READ_SYM_ITEM_ERR     0x80FFC95Du /* Unable to read symbols from QKCMP import file: status = %d. */
#define QKCMP_ITEM_EXT_NOT_LOADED   0x80FFC955u /* Unable to load the QKEITEM extension. */
#define QKCMP_OPEN_STORE_WRITE_ERR  0x80FFC957u /* Unable to open QKCMP export file for write: status = %d. */
#define QKCMP_WRITE_SRC_ITEM_ERR    0x80FFC959u /* Unable to write source code to QKCMP export file: status = %d. */
#define QKCMP_OPEN_SRC_ITEM_ERR     0x80FFC95Au /* Unable to open source code item in QKCMP export file. */
#define QKCMP_OPEN_SYM_ITEM_ERR     0x80FFC95Bu /* Unable to open symbol items in QKCMP export file: status = %d. */
#define QKCMP_WRITE_SYM_ITEM_ERR    0x80FFC95Eu /* Unable to write symbols to QKCMP export file: status = %d. */
#define QKCMP_EXPORT_SOURCE_ERR     0x80FFC960u /* Export of program source code failed. */
#define QKCMP_EXPORT_SYMBOL_ERR     0x80FFC961u /* Export of symbols failed. */
#define QKCMP_EXPORT_OPENPROPFAIL   0x80FFC9F1u /* Unable to open properties item in QKCMP export file: status = %d. */
#define QKCMP_EXPORT_PROPVERERR     0x80FFC9F2u /* Unable to write format version to QKCMP export file. */
#define QKCMP_EXPORT_PROPENCERR     0x80FFC9F3u /* Unable to write encoding to QKCMP export file. */
#define QKCMP_EXPORT_OBFFUNCNOWRT   0x80FFC9F4u /* Function %.*hS is encrypted and will not be written to file. */
#define QKCMP_EXPORT_ITEMWRTFAIL    0x80FFC9F5u /* Unable to write function source code to QKCMP export file: status = %d. */
#define QKCMP_EXPORT_PUSHFSRCINST   0x80FFC9F6u /* Unable to copy function source code to the target compiler. */
#define QKCMP_EXPORT_PUSHFSRCFILE   0x80FFC9F7u /* Unable to write function source code to the export file. */
#define QKCMP_EXPORT_SETSEGFAIL     0x80FFC9F9u /* Unable to set the program segment in the target compiler. */
#define QKCMP_EXPORT_PUSHPROGINST   0x80FFC9FAu /* Unable to copy program source code to the target compiler. */
#define QKCMP_EXPORT_PUSHPROGFILE   0x80FFC9FBu /* Unable to write program source code to the export file. */
#define QKCMP_EXPORT_COPYSYMFAIL    0x80FFC9FCu /* Unable to copy symbols to the target compiler: status = %d. */

#endif
