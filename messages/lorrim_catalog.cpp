// lorrim_catalog.cpp - the library's messages: group 25, "qkcmp".
//
// The status code of message n is 0x80FFC801 + (n - 1).  Rows: number, name,
// argument types (doc/message_tables.md), text.  Every text is held once; its
// wide form is made by the compiler (msgcatalog_def.h).  Messages 69-79 and
// 80-86 are the words for symbol kinds and types that other messages take as
// arguments.

#include "messages/msgcatalog_def.h"

// clang-format off
#define LORRIM_CATALOG(M) \
    M(0, QKMSG_AUTO_INFO_ENTRY, "", "name: qkcmp, lang: en, group#:    25, Msg Cnt: 573") \
    M(1, QKCMP_RTERR_EXCEPTION, "", "Run-time exception occurred") \
    M(2, QKCMP_RTERR_PROCSIGNAL, "", "An exception occurred in the calling procedure") \
    M(3, QKCMP_RTERR_RC, "", "Return code error from subroutine call") \
    M(4, QKCMP_RTERR_GENFUNC, "", "An error occurred during execution") \
    M(5, QKCMP_RTERR_FUNCMISS, "", "Operation on a missing value during execution") \
    M(6, QKCMP_RTERR_FUNCLOAD, "", "QOR was unable to load the function that was called") \
    M(7, QKCMP_RTERR_FUNCNOLOC, "", "QOR was unable to locate the function that was called") \
    M(8, QKCMP_RTERR_DUNVMEM, "", "There is not enough memory available to execute the function that was called") \
    M(9, QKCMP_RTERR_STOVERFLOW, "", "The result is too large to store") \
    M(10, QKCMP_RTERR_INVEXP, "", "Invalid values for exponentiation") \
    M(11, QKCMP_RTERR_INVFUNCARG, "", "An invalid argument is used in the function call") \
    M(12, QKCMP_RTERR_SPINVFUNCARG, "i", "Argument number %i of the function is invalid") \
    M(13, QKCMP_RTERR_EXTREMEOP1, "", "The value of the first operand is too extreme to permit the calculation") \
    M(14, QKCMP_RTERR_EXTREMEOP2, "", "The value of the second operand is too extreme to permit the calculation") \
    M(15, QKCMP_RTERR_N_TO_C, "", "Unable to convert a numeric value to a character value") \
    M(16, QKCMP_RTERR_C_TO_N, "", "Unable to convert a character value to a numeric value") \
    M(17, QKCMP_RTERR_ARRBOUNDS, "", "An ARRAY index is out of bounds") \
    M(18, QKCMP_RTERR_ASSNCONST, "", "Attempt to assign to a constant ARRAY element") \
    M(19, QKCMP_RTERR_RSEEDLARGE, "f", "The seed argument of the random number generator function is too large (should be less than %li)") \
    M(20, QKCMP_RTERR_INVINTERVAL, "", "Invalid interval name used as the first argument of the function called") \
    M(21, QKCMP_RTERR_LINKDEPTH, "", "A link depth error occurred") \
    M(22, QKCMP_RTERR_NULLPTR, "", "NULL pointer was found during execution") \
    M(23, QKCMP_RTERR_CASTMISS, "", "Unable to cast missing value during execution") \
    M(24, QKCMP_RTERR_MISSING, "", "An operation on missing values occurred during execution") \
    M(25, QKCMP_RTERR_CAST, "", "A cast error was found during execution") \
    M(26, QKCMP_RTERR_INITDO, "", "An initial value is missing in the DO statement") \
    M(27, QKCMP_RTERR_TODO, "", "A TO value is missing in the DO statement") \
    M(28, QKCMP_RTERR_BY0DO, "", "A BY value is zero in the DO statement") \
    M(29, QKCMP_RTERR_BYDO, "", "A BY value is missing in the DO statement") \
    M(30, QKCMP_RTERR_SELECTNONE, "", "No WHEN or OTHERWISE statement was executed for the SELECT statement") \
    M(31, QKCMP_RTERR_ACCVIO, "", "An access violation occurred during execution") \
    M(32, QKCMP_RTERR_DOMAIN, "", "A domain error occurred during execution") \
    M(33, QKCMP_RTERR_ILLINST, "", "An invalid instruction occurred during execution") \
    M(34, QKCMP_RTERR_ZERODIVIDE, "", "Division by zero") \
    M(35, QKCMP_RTERR_FPOVERFLOW, "", "An overflow occurred during execution") \
    M(36, QKCMP_RTERR_UNDERFLOW, "", "A floating-point underflow occurred during execution") \
    M(37, QKCMP_RTERR_NAN, "", "An operation on missing values occurred during execution") \
    M(38, QKCMP_RTERR_GENERIC, "", "An error occurred during execution") \
    M(39, QKCMP_RTERR_UNKNOWN, "", "An unknown error occurred during execution") \
    M(40, QKCMP_RTERR_NOTTHREADED, "", "Non-threaded function called from thread") \
    M(41, QKCMP_RTERR_BOUNDS, "", "External C routine wrote over array bounds") \
    M(42, QKCMP_RTERR_PROCFUNC, "", "Error reported") \
    M(43, QKCMP_RTERR_EXTERNCFUNC, "", "Signal caught from external c function") \
    M(44, QKCMP_RTERR_QORFUNC, "", "Signal caught from qor function") \
    M(45, QKCMP_STERROR, "fff", "in statement number %li at line %li column %li.") \
    M(46, QKCMP_STLOC, "fff", "%5li     (%li:%li)") \
    M(47, QKCMP_STWAS, "", "       The statement was:") \
    M(48, QKCMP_MAXERR, "", "Maximum number of errors reached. Further errors are not printed") \
    M(49, QKCMP_EXECERROR, "", "%%1.6n%%1z") \
    M(50, QKCMP_FUNCERROR, "fH*", "in function '%.*hS'") \
    M(51, QKCMP_PDV_ARRAYS_DIFFER, "", "The arrays of the program data vectors differ.") \
    M(52, QKCMP_PUTPDV, "i", "%%2.%in%%h%%0a--- Listing of Program Data Vector ---") \
    M(53, QKCMP_PUTNAME, "fH*", "%.*hS=") \
    M(54, QKCMP_PUTTAB, "i", "%%%it") \
    M(55, QKCMP_PUTLINE, "i", "%%%in") \
    M(56, QKCMP_EXEC_START, "", "--- Execution Starting.") \
    M(57, QKCMP_EXEC_STOP, "", "--- Execution Finished.") \
    M(58, QKCMP_EXEC_STMT, "H8fH*", "Executing statement %%44t %.8hS: %.*hS") \
    M(59, QKCMP_TRACE_ST, "ffff", "%5li%5li (%li:%li)") \
    M(60, QKCMP_TRACE_OPS, "fH*", "%%21t Operation %.*hS") \
    M(61, QKCMP_TRACE_FLOW, "fffffH*fH*", "%5li%5li (%li:%li)%%21t Executing Stmt %%39t %.*hS: %.*hS") \
    M(62, QKCMP_SUBR_START, "fH*", "%%2.10n%%h--- Subroutine %.*hS Execution Starting.") \
    M(63, QKCMP_SUBR_STOP, "fH*", "%%h--- Subroutine %.*hS Execution Finished.%%n") \
    M(64, QKCMP_DVKMETH_NOLINE, "fH*fH*", "%%1zError occurred in %.*hS method '%.*hS'.") \
    M(65, QKCMP_DVKMETH_LINE, "fH*fH*f", "%%1zError occurred in %.*hS method '%.*hS' at line %li.") \
    M(66, QKCMP_DVKMETH_FUNC, "fH*fH*fH*", "%%1zError occurred in %.*hS method '%.*hS' in function '%.*hS'.") \
    M(67, QKCMP_TRACE_STOP, "", "%%h--- Program Execution Finished.%%n") \
    M(68, QKCMP_TRACE_START, "", "%%2.10n%%h--- Program Execution Starting.") \
    M(69, QKCMP_SYMKIND_VARIABLE, "", "a variable") \
    M(70, QKCMP_SYMKIND_QORARRAY, "", "an array") \
    M(71, QKCMP_SYMKIND_CONSTANT, "", "a constant") \
    M(72, QKCMP_SYMKIND_DERIV, "", "a derivative symbol") \
    M(73, QKCMP_SYMKIND_TEMP, "", "a temporary variable") \
    M(74, QKCMP_SYMKIND_SPECIAL, "", "a special keyword") \
    M(75, QKCMP_SYMKIND_FORMAT, "", "a format") \
    M(76, QKCMP_SYMKIND_INFORMAT, "", "an informat") \
    M(77, QKCMP_SYMKIND_UNKNOWN, "", "an unknown type of symbol") \
    M(78, QKCMP_SYMKIND_MATRIX, "", "a numeric array") \
    M(79, QKCMP_SYMKIND_OBJECT, "", "an object or dictionary") \
    M(80, QKCMP_SYMTYPE_NUM, "", "numeric type") \
    M(81, QKCMP_SYMTYPE_CHAR, "", "character type") \
    M(82, QKCMP_SYMTYPE_UNKNOWN, "", "unknown type") \
    M(83, QKCMP_SYMTYPE_DNARY, "", "dictionary type") \
    M(84, QKCMP_SYMTYPE_OBJECT, "", "object type") \
    M(85, QKCMP_SYMTYPE_HASH, "", "hash object type") \
    M(86, QKCMP_SYMTYPE_HITER, "", "hash iterator type") \
    M(87, QKCMP_GEN_IGNOREOP, "s", "Operation %s ignored during code generation") \
    M(88, QKCMP_GEN_DSFUNC, "h", "The %hs function is only valid in the record step and cannot be generated.") \
    M(89, QKCMP_GEN_NOQKFUNC, "h", "Unable to find QOR function %hs for code generation.") \
    M(90, QKCMP_GEN_DEFSTRUCT, "", "Error declaring PDV as structure for code generation.") \
    M(91, QKCMP_GEN_PDVMEM, "", "Unable to allocate memory for the PDV during code generation.") \
    M(92, QKCMP_GEN_NOMEM, "f", "Unable to allocate %li bytes of memory during code generation.") \
    M(93, QKCMP_GEN_NOMEMPOOL, "", "Unable to allocate memory pool for code generation.") \
    M(94, QKCMP_GEN_NOMEMCODEGEN, "", "Not enough memory to generate code.") \
    M(95, QKCMP_GEN_NOJNLLST, "", "Unable to create QKJNL for listing.") \
    M(96, QKCMP_GEN_NOJNLLOG, "", "Unable to create QKJNL for logging.") \
    M(97, QKCMP_GEN_NOQKGCMPLOG, "", "Unable to create QKG compiler log.") \
    M(98, QKCMP_GEN_WRITETOLOG, "h", "%hs") \
    M(99, QKCMP_GEN_NOQKGEXT, "", "Unable to load QKG extension (qkExtensionLoad failed).") \
    M(100, QKCMP_GEN_NOQKGCODEGEN, "", "Unable to create code generator (qkgfCodeGenCreate failed).") \
    M(101, QKCMP_GEN_NOCODEGEN, "", "Unable to generate code.") \
    M(102, QKCMP_GEN_NOQKIOHDL, "", "Unable to create QKIO Handle for QKG logging.") \
    M(103, QKCMP_GEN_PARSEERR, "", "Internal error of the compiler: the C code it generated for the program does not compile. This is not an error in the program.") \
    M(104, QKCMP_GEN_GENERR, "", "Internal error of the compiler: the C code it generated for the program could not be compiled. This is not an error in the program.") \
    M(105, QKCMP_GEN_NOFUNCPTR, "h", "Unable to get function pointer for %hs.") \
    M(106, QKCMP_GEN_NOFUNCPTRSEG, "i", "Unable to get function pointer for ZUR segment %i.") \
    M(107, QKCMP_GEN_NOFUNCCOMPILE, "fH*", "Unable to compile function %.*hS.") \
    M(108, QKCMP_GEN_DOBYVALMISS, "f", "A BY value is MISSING in the DO statement at statement number %li.") \
    M(109, QKCMP_GEN_DOBYVALZERO, "f", "A BY value is zero in the DO statement at statement number %li.") \
    M(110, QKCMP_GEN_NOLOADQORFUNC, "h", "Unable to load QOR function %hs.") \
    M(111, QKCMP_DERIV_MULTIUFNC, "", "Taking the derivative of a statement containing more than one user defined function is unsupported.  Rewrite the program so that no more than one user defined function appears per statement.") \
    M(112, QKCMP_GEN_DUMPQKG_LOG, "", "--- Generated code written to the log.") \
    M(113, QKCMP_GEN_DUMPQKG_CTL, "", "--- Generated code control listing.") \
    M(114, QKCMP_PARSE_FUNCNOTFOUND, "fH*", "Function %.*hS not found.") \
    M(115, QKCMP_DS_FUNCTION, "fH*", "The %.*hS function is only valid in the record step.  User defined libraries will be searched for a definition of this function.") \
    M(116, QKCMP_CALL_FUNCERR, "fH*", "The function %.*hS returns a value. It cannot be used in the CALL statement.") \
    M(117, QKCMP_CALL_CALLERR, "fH*", "The subroutine %.*hS does not return a value. It cannot be used as a function.") \
    M(118, QKCMP_FMT_MEMERR, "", "Not enough memory for format processing.") \
    M(119, QKCMP_FMT_NLS, "", "Unable to load the QKNLS extension.") \
    M(120, QKCMP_FMT_LOCALE, "", "Unable to create QKNLS Locale.") \
    M(121, QKCMP_FMT_LOAD, "", "Unable to load QKFormat Extension.") \
    M(122, QKCMP_FMT_BEST, "", "Unable to load QKFormat for BEST.") \
    M(123, QKCMP_INVALID_LAG_FOR_FUNC, "fH*", "Invalid lag length for the function %.*hS.") \
    M(124, QKCMP_INVALID_REDEFINE, "fH*", "The name %.*hS is already defined as a variable and cannot be redeclared as an array by the ARRAY statement.") \
    M(125, QKCMP_ARRAY_REDEF, "fH*", "The array %.*hS is already defined. You cannot use the same name for two different arrays.") \
    M(126, QKCMP_INVALID_DIMS, "fH*", "The array %.*hS has more than six dimensions. Only six dimensions are allowed.") \
    M(127, QKCMP_ARRAY_TOO_BIG, "fH*f", "The dimensions specification for the array %.*hS produces more than %li elements.") \
    M(128, QKCMP_NO_ENDSUB, "fH*", "Subroutine '%.*hS' was not terminated with ENDSUB.") \
    M(129, QKCMP_REPEATED_FNCARG, "fH*fH*", "Repeated argname '%.*hS' in subroutine definition '%.*hS'.") \
    M(130, QKCMP_OUTARGS_IGNORED, "", "OUTARGS statement outside subroutine (will be ignored).") \
    M(131, QKCMP_OUTARGS_NOT, "fH*fH*", "OUTARGS variable '%.*hS' is not an argument to the subroutine '%.*hS'.") \
    M(132, QKCMP_ENDSUB_ERR, "", "The ENDSUB statement is not valid without a FUNCTION or SUBROUTINE statement.") \
    M(133, QKCMP_VARARG_ARRAY, "", "The last argument to a VARARG function must be a numeric array.") \
    M(134, QKCMP_FUNC_NODELETE, "fH*", "FUNCTION '%.*hS' cannot be found for deletion.") \
    M(135, QKCMP_SUBR_NODELETE, "fH*", "SUBROUTINE '%.*hS' cannot be found for deletion.") \
    M(136, QKCMP_FUNC_NORETURN, "fH*", "FUNCTION '%.*hS' does not return a value.") \
    M(137, QKCMP_FUNC_BUILTIN, "fH*", "Built-in QOR FUNCTION or SUBROUTINE already exists with name '%.*hS'.") \
    M(138, QKCMP_FUNC_INVNAME, "fH*", "Invalid name '%.*hS' for a FUNCTION or SUBROUTINE.") \
    M(139, QKCMP_FUNC_CINST, "fH*", "User defined function '%.*hS' will be ignored.  A procedure installed function of same name already exists and cannot be overridden.") \
    M(140, QKCMP_STMT_NOEFEFECT, "h", "The %hs statement has no effect in a FUNCTION or SUBROUTINE.") \
    M(141, QKCMP_REDEFINE_TYPE, "fH*", "The variable '%.*hS' has already been defined as numeric. The attempt to redefine the variable type to character is ignored.") \
    M(142, QKCMP_FORMAT_BADTYPE, "fH*", "The FORMAT given for the variable '%.*hS' has the wrong type.") \
    M(143, QKCMP_INIT_BADTYPE, "fH*", "The initial value given for the variable %.*hS has the wrong type.") \
    M(144, QKCMP_LIST_NOARRS, "fH*", "The array %.*hS is not allowed in the variable list.") \
    M(145, QKCMP_STMT_BADARGS, "h", "The argument to a %hs statement must be numeric.") \
    M(146, QKCMP_STMT_NOMEM, "", "Not enough memory to parse the program statements.") \
    M(147, QKCMP_SYM_BADDECLARE, "fH*fH*", "The declared status of the symbol %.*hS is inconsistent with its use in the %.*hS statement.") \
    M(148, QKCMP_PARSE_NOMEM, "", "Not enough memory for parsing.") \
    M(149, QKCMP_FORMAT_INVALID, "fH*", "Invalid FORMAT '%.*hS' found.") \
    M(150, QKCMP_INFORMAT_INVALID, "fH*", "Invalid INFORMAT '%.*hS' found.") \
    M(151, QKCMP_INVALID_STRING, "", "Invalid character string constant.") \
    M(152, QKCMP_QS_TOOLONG, "", "A quoted string must not exceed 256 characters in length.") \
    M(153, QKCMP_INVALID_RANGE, "ddd", "Statement contains invalid range ( from %g to %g by %g ).") \
    M(154, QKCMP_MIXED_INITS, "", "Statement contains initial values of mixed types. Initial values must be all NUMERIC or all CHARACTER.") \
    M(155, QKCMP_LABEL_IGNORE, "fH*", "The label %.*hS is ignored.") \
    M(156, QKCMP_FILE_WARN, "", "Only the simple LOG and PRINT options are supported by the FILE statement.") \
    M(157, QKCMP_INVALID_SUBSCRIPT, "fH*", "The subscripted variable '%.*hS' has not been defined as an array or DICTIONARY. The subscript operation is not permitted.") \
    M(158, QKCMP_INVALID_SUBSCRIPT_ARR, "fH*", "The subscripted variable '%.*hS' has not been defined as an array. The subscript operation is not permitted.") \
    M(159, QKCMP_STRUCT_SUBSCRIPT, "", "The subscript of structure arrays is not permitted.") \
    M(160, QKCMP_FUNC_LAG, "", "LAG functions are not supported within FUNCTIONS or SUBROUTINES.") \
    M(161, QKCMP_UPDATE_INARG, "fH*hfH*fH*", " The variable '%.*hS' should not be the result of the '%hs' operation because it is a read-only argument to '%.*hS'. Any changes to this argument will not be returned from '%.*hS'. Use the OUTARGS statement to allow return values.") \
    M(162, QKCMP_UPDATE_INARG_ARRAY, "fH*hfH*fH*", "The array '%.*hS' cannot be the result of the '%hs' operation because it is a read-only argument to '%.*hS'. Any changes to this argument will not be returned from '%.*hS'. Use the OUTARGS statement to allow return values.") \
    M(163, QKCMP_UPDATE_INARG_DNARY, "fH*hfH*fH*", "The DICTIONARY '%.*hS' cannot be the result of the '%hs' operation because it is a read-only argument to '%.*hS'. Any changes to this argument will not be returned from '%.*hS'. Use the OUTARGS statement to allow return values.") \
    M(164, QKCMP_PROMOTE_PTR, "", "Cannot promote an expression to a pointer.") \
    M(165, QKCMP_PROMOTE_SCALAR_PTR, "", "Cannot promote an incompatible scalar type to a pointer.") \
    M(166, QKCMP_PROMOTE_SCALAR_CONST, "", "Cannot promote scalar constant to a pointer.") \
    M(167, QKCMP_ARRAY_ASSIGN, "fH*", "The array '%.*hS' cannot be assigned to a non-array symbol.") \
    M(168, QKCMP_VAR2STRUCT, "fH*fH*", "Cannot assign QOR variable  '%.*hS' to structure '%.*hS'.") \
    M(169, QKCMP_STRUCT2VAR, "fH*fH*", "Cannot assign structure '%.*hS' to QOR variable '%.*hS'.") \
    M(170, QKCMP_ARRAY2ELEM, "fH*fH*", "The array '%.*hS' cannot be assigned to element of array '%.*hS'.") \
    M(171, QKCMP_SUBSCRIPT_ERR, "fH*ii", "The array '%.*hS' has only %i dimensions, but there are %i subscripts in the subscript operation.") \
    M(172, QKCMP_CHAR_ARRAY_SUM, "fH*", "The character array '%.*hS' cannot be the result of the SUM statement.") \
    M(173, QKCMP_ARRAY_ARG, "fH*h", "The array '%.*hS' cannot be an argument of the '%hs' operation.") \
    M(174, QKCMP_FUNC_1ARG, "hi", "The function %hs%i must have one and only one argument.") \
    M(175, QKCMP_FUNC_NUMARGS, "hi", "The function %hs expects %i arguments.") \
    M(176, QKCMP_FUNC_FEWARGS, "hih", "The function %hs requires at least %i arguments. There are too few arguments for the function %hs.") \
    M(177, QKCMP_FUNC_MAXARGS, "hih", "The function %hs takes a maximum of %i arguments. There are too many arguments for the function %hs.") \
    M(178, QKCMP_PUTFMT_ERR, "h", "The format %hs does not follow a variable or array name or expression on the PUT statement.") \
    M(179, QKCMP_PUTFMT_NUM, "h", "The character format %hs is used for a numeric value on the PUT statement.") \
    M(180, QKCMP_PUTFMT_CHAR, "h", "The numeric format %hs is used for a character value on the PUT statement.") \
    M(181, QKCMP_ILLEGAL_NULL, "", "Invalid use of constant symbol _NULL_.") \
    M(182, QKCMP_FUNCARG_ARRAY, "ih", "Argument number %i to the %hs function must be an array.") \
    M(183, QKCMP_FUNCARG_VAR, "ih", "Argument number %i to the CALL subroutine %hs must be a variable.") \
    M(184, QKCMP_FUNCARG_NUM, "ih", "Argument number %i to the subroutine %hs must be a numeric variable.") \
    M(185, QKCMP_FUNCARG_CHAR, "ih", "Argument number %i to the subroutine %hs must be a character variable.") \
    M(186, QKCMP_FUNCARG_NUM_ARRAY, "ih", "Argument number %i to the subroutine %hs must be a numeric array.") \
    M(187, QKCMP_FUNCARG_CHAR_ARRAY, "ih", "Argument number %i to the subroutine %hs must be a character array.") \
    M(188, QKCMP_FUNCARG_HASH, "ih", "Argument number %i to the %hs function must be a HASH Object.") \
    M(189, QKCMP_FUNCARG_HASHITER, "ih", "Argument number %i to the %hs function must be a HASHITER Object.") \
    M(190, QKCMP_FUNCARG_NOHASH, "ih", "Argument number %i to the %hs function cannot be a HASH Object.") \
    M(191, QKCMP_FUNCARG_NOHASHITER, "ih", "Argument number %i to the %hs function cannot be a HASHITER Object.") \
    M(192, QKCMP_FUNCARG_DNARY, "ih", "Argument number %i to the %hs function must be a DICTIONARY.") \
    M(193, QKCMP_FUNCARG_NODNARY, "ih", "Argument number %i to the %hs function cannot be a DICTIONARY.") \
    M(194, QKCMP_NUM2CHAR, "ih", "Numeric value converted to character for argument %i of '%hs' operation.") \
    M(195, QKCMP_CHAR2NUM, "ih", "Character value converted to numeric for argument %i of '%hs' operation.") \
    M(196, QKCMP_CHAR2NUM2, "", "Character value converted to numeric.") \
    M(197, QKCMP_NUM2CHAR2, "", "Numeric value converted to character.") \
    M(198, QKCMP_FUNCARG_ARRAY1, "ifH*", "An array cannot be assigned to in argument %i to function %.*hS.") \
    M(199, QKCMP_FUNCARG_ARRAY2, "ifH*", "Argument %i to function %.*hS cannot be an array.") \
    M(200, QKCMP_FUNCARG_VARARG, "ifH*", "Argument %i to function %.*hS must be an array.") \
    M(201, QKCMP_FUNCARG_LIT, "ifh*", "Argument %i to subroutine %.*hs cannot be a literal constant.") \
    M(202, QKCMP_FUNCARG_NOTSTRPTR, "fH*h", "Argument %.*hS to %hs must be a structure or a pointer type.") \
    M(203, QKCMP_FUNCARG_NOTPTR, "fH*h", "Argument %.*hS to %hs must be a pointer type.") \
    M(204, QKCMP_AUTOCONV_ARRAY, "ifH*fH*", "Automatic array conversions not supported for argument %i. Expecting %.*hS array but found %.*hS array.") \
    M(205, QKCMP_DPTR_PROMOTE, "ifH*", "Cannot promote a scalar to a '**' for argument %i in function %.*hS.") \
    M(206, QKCMP_FUNCARG_CONST, "ifH*", "Argument %i to function %.*hS cannot be a constant.") \
    M(207, QKCMP_FUNCARG_ERR, "ifH*fH*fH*", "Unexpected type for argument %i to function %.*hS. Expecting a %.*hS but found a %.*hS.") \
    M(208, QKCMP_FUNCARG_EXCEL, "ifH*", "Excel date type miss match for argument %i in function %.*hS.") \
    M(209, QKCMP_FUNCARG_DIM1, "ifH*i", "Array argument %i to the subroutine %.*hS must have a first dimension of at least %i.") \
    M(210, QKCMP_FUNCARG_ARRDIM, "ifH*i", "Array argument %i to the subroutine %.*hS must have at least %i dimensions.") \
    M(211, QKCMP_FUNCARG_DIM2, "ifH*i", "Array argument %i to the subroutine %.*hS must have a second dimension of at least %i.") \
    M(212, QKCMP_FUNCARG_ERR2, "ifH*", "Argument %i of function %.*hS is of the wrong type.") \
    M(213, QKCMP_FUNCARG_ERR3, "ifH*fH*fH*fH*", "Argument %i of function %.*hS is of the wrong type.  %.*hS is of type %.*hS but the function is expecting type \"struct %.*hS\".") \
    M(214, QKCMP_FUNCARG_ERRSTRUCT, "ifH*fH*fH*fh*", "Argument %i of function %.*hS is of the wrong type. %.*hS is of type \"struct %.*hS\" but the function is expecting type \"struct %.*hs\".") \
    M(215, QKCMP_FUNC_RETURN, "fH*fH*fH*", "Assignment of incompatible pointers. %.*hS is of type \"%.*hS *\" and function return is of type \"%.*hS *\".") \
    M(216, QKCMP_PTR_ERR, "fH*fH*fH*fH*", "Assignment of incompatible pointers. %.*hS is of type \"%.*hS *\" and %.*hS is of type \"%.*hS *\".") \
    M(217, QKCMP_PTR_ERR2, "fH*", "Assignment of incompatible pointers. %.*hS needs to be a \"double *\".") \
    M(218, QKCMP_PTR_RETURN, "", "Assignment of incompatible pointers. A pointer returned by a function cannot be assigned here.") \
    M(219, QKCMP_STMT_NOT_INFUNC, "h", "%hs statement not supported inside functions or subroutines.") \
    M(220, QKCMP_LABEL_NOCODE, "fH*fH*fH*", "No program statement found to associate with label %.*hS. The label %.*hS is followed by comments and the next program statement has another label %.*hS.") \
    M(221, QKCMP_NO_SUBRS, "", "Subroutines are not supported.") \
    M(222, QKCMP_TYPE_USAGE, "fH*hh", "The symbol %.*hS is defined as %hs, but it is used in a context where only a %hs variable is allowed.") \
    M(223, QKCMP_BAD_RETURN, "", "RETURN statement is not supported outside a function.") \
    M(224, QKCMP_NAME_TOOLONG, "ih", "A name must not exceed %i characters in length. The symbol '%hs' will be truncated.") \
    M(225, QKCMP_EXTC_UNKNOWN_STRUCT, "fH*", "Unknown structure %.*hS.") \
    M(226, QKCMP_EXTC_UNDEF_STRUCT, "fh*", "Structure %.*hs is not defined.") \
    M(227, QKCMP_EXTC_1ARRAY, "", "Only 1 EXTERNC array can be declared per line.") \
    M(228, QKCMP_EXTC_UNDEF2_STRUCT, "fH*fH*", "Can't find definition of structure %.*hS in structure %.*hS.") \
    M(229, QKCMP_EXTC_2DEF_STRUCT, "fH*", "Structure %.*hS already defined.") \
    M(230, QKCMP_EXTC_2D_ARRAY, "", "Only 2 dimensional EXTERNC arrays supported.") \
    M(231, QKCMP_EXTC_MDEF_ARRAY, "fH*", "Multiply defined EXTERNC variable '%.*hS'.") \
    M(232, QKCMP_EXTC_GEN_STRUCTOFF, "h", "Unable to generate QKG offset function for structure %hs.") \
    M(233, QKCMP_FUNC_DERIV_NUMERIC, "", "Function derivatives only supported for numeric return values.") \
    M(234, QKCMP_FUNC_DERIV_ORDER, "", "Function derivatives requested for order < 1.") \
    M(235, QKCMP_FUNC_DFLA_FAILED, "fH*", "Data flow analysis failed for function %.*hS.") \
    M(236, QKCMP_FUNC_1DERIV_FAILED, "fH*", "First order analytic derivatives failed for function %.*hS.") \
    M(237, QKCMP_FUNC_2DERIV_FAILED, "fH*", "Second order analytic derivatives failed for function %.*hS.") \
    M(238, QKCMP_FUNC_DERIV_WRT_NUMERIC, "", "Function derivatives only supported with respect to numeric variables.") \
    M(239, QKCMP_FUNC_DERIV_WRT_ERROR, "", "Function derivatives requested with respect to an invalid variable.") \
    M(240, QKCMP_GETDER_ARGS, "", "No more than two parameters are supported by GETDER. Only the first derivative will be calculated and returned.") \
    M(241, QKCMP_INCOMPAT_TYPES, "", "Assignment of incompatible types. Cannot take address of returned value for assignment to pointer type.") \
    M(242, QKCMP_INCOMPAT_TYPES2, "fH*fH*", "Assignment of incompatible types. One symbol is of type \"struct %.*hS\" and the other is of type \"struct %.*hS\".") \
    M(243, QKCMP_INCOMPAT_TYPES3, "fH*", "Assignment of incompatible pointers. %.*hS needs to  be a \"double *\".") \
    M(244, QKCMP_ALPHA_ROOTS, "h", "The alphabetic roots do not match for the variable list %hs.") \
    M(245, QKCMP_SUFFIX_RANGE, "h", "The numeric suffix for first variable is greater than that of the second for the variable list %hs.") \
    M(246, QKCMP_SUFFIX_TOOLARGE, "hhf", "The variable list %hs-%hs has a numeric suffix greater than %li.") \
    M(247, QKCMP_SUFFIX_NONUM, "h", "The variable name %hs does not have a numeric suffix but it is used in a VARn-VARm variable list.") \
    M(248, QKCMP_RANGE_NOVAR, "hhhh", "The symbol \"%hs\" has not been defined as a variable in the invalid variable range %hs%hs%hs.") \
    M(249, QKCMP_RANGE_BADORDER, "hhh", "The first variable was defined after the second in the invalid variable range %hs%hs%hs.") \
    M(250, QKCMP_LIST_BADTYPE, "hh", "A \"%hs\" type variable list is used in a context where only %hs variables are allowed.") \
    M(251, QKCMP_LIST_NOVARS, "hh", "No %hs variables are found for the \"%hs\" list.") \
    M(252, QKCMP_LIST_NOVARS2, "h", "No variables are found for the \"%hs\" list.") \
    M(253, QKCMP_LIST_NOVARS3, "hh", "No %hs variables are found for the \"%hs :\" list.") \
    M(254, QKCMP_LIST_NOVARS4, "h", "No variables are found for the \"%hs :\" list.") \
    M(255, QKCMP_RANGE_NOVARS, "hhhh", "No %hs variables are found in the variable range %hs%hs%hs.") \
    M(256, QKCMP_RANGE_NOVARS2, "hhh", "No variables are found in the variable range %hs%hs%hs.") \
    M(257, QKCMP_ARRAYOP_RESULT, "fH*h", "The array %.*hS cannot be the result of the '%hs' operation.") \
    M(258, QKCMP_ARRAYOP_EXPRESSION, "fH*", "The array %.*hS cannot be the result of an expression.") \
    M(259, QKCMP_WHEN_NOSELECT, "", "WHEN without SELECT statement.") \
    M(260, QKCMP_LITASSIGN_NULL, "", "Cannot assign to literal constant _NULL_.") \
    M(261, QKCMP_HASH_RESULT, "fH*h", "The HASH Object %.*hS cannot be the result of the '%hs' operation.") \
    M(262, QKCMP_HASHITER_RESULT, "fH*h", "The HASHITER Object %.*hS cannot be the result of the '%hs' operation.") \
    M(263, QKCMP_HASH_ASSIGN, "fH*h", "The HASH Object %.*hS cannot be used in the '%hs' operation.") \
    M(264, QKCMP_HASHITER_ASSIGN, "fH*h", "The HASHITER Object %.*hS cannot be used in the '%hs' operation.") \
    M(265, QKCMP_HASH_DTYPE, "fH*fH*", "Type mismatch for data variable %.*hS for HASH Object %.*hS.") \
    M(266, QKCMP_HASH_KTYPE, "fH*fH*", "Type mismatch for key variable %.*hS for HASH Object %.*hS.") \
    M(267, QKCMP_HASH_ORDER, "", "Keys and data must be specified in the same order and have the same types as given in DefineKey/DefineData.") \
    M(268, QKCMP_HASH_ADD_DTOOMANY, "fH*", "Incorrect number of data entries specified for the add method of HASH Object %.*hS.") \
    M(269, QKCMP_HASH_ADD_KTOOMANY, "fH*", "Incorrect number of key entries specified for the add method of HASH Object %.*hS.") \
    M(270, QKCMP_HASH_ADD_DUPKEY, "fH*", "Duplicate key for HASH Object %.*hS.") \
    M(271, QKCMP_HASH_ADD_DTOOFEW, "fH*", "Not enough data entries specified for the add method of HASH Object %.*hS.") \
    M(272, QKCMP_HASH_ADD_KTOOFEW, "fH*", "Not enough key entries specified for the add method of HASH Object %.*hS.") \
    M(273, QKCMP_HASH_REP_DTOOMANY, "fH*", "Incorrect number of data entries specified for the replace method of HASH Object %.*hS.") \
    M(274, QKCMP_HASH_REP_KTOOMANY, "fH*", "Incorrect number of key entries specified for the replace method of HASH Object %.*hS.") \
    M(275, QKCMP_HASH_REP_DTOOFEW, "fH*", "Not enough data entries specified for the replace method of HASH Object %.*hS.") \
    M(276, QKCMP_HASH_REP_KTOOFEW, "fH*", "Not enough key entries specified for the replace method of HASH Object %.*hS.") \
    M(277, QKCMP_HASH_REM_KTOOMANY, "fH*", "Incorrect number of key entries specified for the remove method of HASH Object %.*hS.") \
    M(278, QKCMP_HASH_REM_KTOOFEW, "fH*", "Not enough key entries specified for the remove method of HASH Object %.*hS.") \
    M(279, QKCMP_HASH_FIND_KTOOMANY, "fH*", "Incorrect number of key entries specified for the find method of HASH Object %.*hS.") \
    M(280, QKCMP_HASH_FIND_KTOOFEW, "fH*", "Not enough key entries specified for the find method of HASH Object %.*hS.") \
    M(281, QKCMP_HASH_NODSALL, "", "You must specify a data set in the hash object constructor when using the ALL option in  DefineKey/DefineData method.") \
    M(282, QKCMP_DOEND, "i", "Missing END statement. %i END statement(s) are needed for unmatched DO statements.") \
    M(283, QKCMP_NOFUNC_INLIB, "fH*", "Cannot find function '%.*hS' in any of the libraries specified.") \
    M(284, QKCMP_NOLABEL, "fH*", "The label %.*hS is not found on any statement in the program.") \
    M(285, QKCMP_LABEL_NOSTMT, "fH*", "The label %.*hS is only followed by comments and cannot be associated with a program statement.") \
    M(286, QKCMP_LABEL_NOREF, "fH*", "No reference found in the program to the label %.*hS.") \
    M(287, QKCMP_HASH_NODS, "fH*", "No data set specified for HASH object '%.*hS'.") \
    M(288, QKCMP_HASH_DUP, "fH*", "HASH object '%.*hS' is already defined.") \
    M(289, QKCMP_HASH_NOEXT, "h", "Unable to load extension %hs for HASH object creation.") \
    M(290, QKCMP_HASH_NOMEM, "", "Not enough memory for HASH object creation.") \
    M(291, QKCMP_HASH_ADDERR, "fH*", "Unable to add all rows to HASH object '%.*hS'.") \
    M(292, QKCMP_HASH_DSNOOPEN, "h", "Unable to open data set '%hs' for HASH object creation.") \
    M(293, QKCMP_HASH_NOAA, "", "Unable to create associative array for HASH object.") \
    M(294, QKCMP_HASH_NOVAR, "fH*fH*", "Variable '%.*hS' used in the definekey/definedata method of HASH object '%.*hS' is not defined in the program.") \
    M(295, QKCMP_HASH_CHAR_NUM, "fH*fH*", "Variable '%.*hS' used in HASH object '%.*hS' is CHARACTER, but is defined as a NUMERIC in the program.") \
    M(296, QKCMP_HASH_NUM_CHAR, "fH*fH*", "Variable '%.*hS' used in HASH object '%.*hS' is NUMERIC, but is defined as a CHARACTER in the program.") \
    M(297, QKCMP_HASH_UNINITKEYS, "fH*", "Uninitialized keys for HASH object '%.*hS'.") \
    M(298, QKCMP_HASH_KEYSFAIL, "fH*", "Unable to finalize keys for HASH object '%.*hS'.") \
    M(299, QKCMP_HASH_DATAFAIL, "fH*", "Unable to finalize data for HASH object '%.*hS'.") \
    M(300, QKCMP_HASH_NOTINDS, "fH*fH*", "Unable to define key/data '%.*hS' for HASH object '%.*hS'. Not found in data set.") \
    M(301, QKCMP_HASH_NOARGS, "fH*fH*", "The function '%.*hS' takes no arguments. Too many arguments passed to '%.*hS'.") \
    M(302, QKCMP_HASH_INVKEYLEN, "fH*fH*ii", "Key value '%.*hS' provided for HASH object '%.*hS' is too long. The maximum length for key variable %d is %d.") \
    M(303, QKCMP_HASH_INVDATALEN, "fH*fH*ii", "Data value '%.*hS' provided for HASH object '%.*hS' is too long. The maximum length for data variable %d is %d.") \
    M(304, QKCMP_HITER_DUP, "fH*", "HITER object '%.*hS' is already defined.") \
    M(305, QKCMP_HITER_NOHASH, "fH*", "HASH object '%.*hS' not found to create HITER.") \
    M(306, QKCMP_HITER_NOMEM, "", "Not enough memory to create HASH iterator.") \
    M(307, QKCMP_HASHFUNC_NOHASH, "fH*fH*", "Unable to find HASH object '%.*hS' for function '%.*hS'.") \
    M(308, QKCMP_HASHFUNC_NOITER, "fH*", "Function '%.*hS' not valid for HITER object.") \
    M(309, QKCMP_HASHFUNC_NONAME, "", "HASH function must be preceded by the HASH object name.") \
    M(310, QKCMP_HASHFUNC_1ARG, "fH*", "Function '%.*hS' requires at least 1 argument.") \
    M(311, QKCMP_HASHFUNC_CHARARG, "fH*fH*", "All arguments to function '%.*hS' must be CHARACTER. '%.*hS' is not a valid argument for this function.") \
    M(312, QKCMP_HASHFUNC_NOARGS, "fH*", "Function '%.*hS' takes no arguments.") \
    M(313, QKCMP_HASHFUNC_NOCALL, "fH*fH*", "Function '%.*hS' must be called on HASH object '%.*hS' before it is used.") \
    M(314, QKCMP_HASHDEL_NOUSE, "fH*", "HASH object '%.*hS' has been deleted and cannot be used.") \
    M(315, QKCMP_DFUNC_NONAME, "", "DICTIONARY function must be preceded by the DICTIONARY symbol name.") \
    M(316, QKCMP_DFUNC_NOSYM, "fH*fH*", "Unable to find DICTIONARY '%.*hS' for function '%.*hS'.") \
    M(317, QKCMP_DFUNC_NOARGS, "fH*", "DICTIONARY function '%.*hS' takes no arguments.") \
    M(318, QKCMP_DFUNC_1ARG, "fH*", "DICTIONARY function '%.*hS' requires at least 1 argument.") \
    M(319, QKCMP_DFUNC_MINARGS, "fH*i", "DICTIONARY function '%.*hS' requires at least %d arguments.") \
    M(320, QKCMP_DFUNC_2MANYARGS, "fH*i", "DICTIONARY function '%.*hS' takes no more than %d arguments.") \
    M(321, QKCMP_DNARY_RSYMNODSYM, "fH*fH*", "DICTIONARY '%.*hS' contains data that is not associated with a symbol.  Raw data cannot be moved to the result symbol '%.*hS'.") \
    M(322, QKCMP_DNARY_CHARNUMARR, "fH*fH*fH*", "Array '%.*hS' within DICTIONARY '%.*hS' is not the same type as the result array '%.*hS'. Results will be set to missing.") \
    M(323, QKCMP_DNARY_RSYMDSYMDIFDIM, "fH*fH*fH*", "Array '%.*hS' within DICTIONARY '%.*hS' and result array '%.*hS' have different dimensions. Results will be set to missing.") \
    M(324, QKCMP_DNARY_RESARRNODARRAY, "fH*fH*fH*", "Symbol '%.*hS' within DICTIONARY '%.*hS' is not an array.  Result array '%.*hS' will be set to missing.") \
    M(325, QKCMP_DNARY_DUP, "fH*", "DICTIONARY '%.*hS' is already defined.") \
    M(326, QKCMP_DNARY_NOMEM, "", "DICTIONARY creation failed. Out of memory.") \
    M(327, QKCMP_DNARY_ARRNOMEM, "fH*", "Array '%.*hS' could not be copied to DICTIONARY.  Out of memory.") \
    M(328, QKCMP_DNARY_INSSYMNOMEM, "fH*fH*", "Adding symbol '%.*hS' to DICTIONARY '%.*hS' failed.  Out of memory.") \
    M(329, QKCMP_DNARY_INSVALNOMEM, "fH*", "Adding value to DICTIONARY '%.*hS' failed.  Out of memory.") \
    M(330, QKCMP_DER_SUBRARRAY, "fH*fH*", "Derivatives involving array arguments to SUBROUTINES are unsupported.  All derivatives that require array argument '%.*hS' in SUBROUTINE '%.*hS' will be set to zero .") \
    M(331, QKCMP_DER_FUNCARRAY, "fH*fH*fH*fH*", "Derivatives involving array arguments to FUNCTIONS are unsupported.  All derivatives that require array argument '%.*hS' in FUNCTION '%.*hS' will be set to zero (i.e., derivative of '%.*hS' with-respect-to '%.*hS' will be set to zero).") \
    M(332, QKCMP_DER_FDIFF, "h", "A finite difference approximation is used for the derivative of the '%hs' function.") \
    M(333, QKCMP_DER_DIST, "fH*fH*fH*", "Derivatives of the '%.*hS' function using the '%.*hS' distribution cannot be taken with respect to the proportion variables unless the second argument '%.*hS' is a LITERAL CONSTANT.") \
    M(334, QKCMP_DER_MEMORY, "", "Not enough memory to perform derivative optimizations.") \
    M(335, QKCMP_DER_MEMORY2, "", "Not enough memory to perform differentiation.") \
    M(336, QKCMP_MAT_EXPERR, "", "Error in matrix exponentiation routine (zrecsol).") \
    M(337, QKCMP_CDF_1NUM, "fH*", "The CDF function specified '%.*hS' must only take 1 NUMERIC argument.") \
    M(338, QKCMP_CDF_RETNUM, "fH*", "The CDF function specified '%.*hS' must return a NUMERIC argument.") \
    M(339, QKCMP_NUMDER_MAXOUTARG, "", "Numeric differencing of SUBROUTINES support a max of 1 OUTARGS array argument.") \
    M(340, QKCMP_NUMDER_MAXINARG, "", "Numeric differencing of SUBROUTINES support a max of 1 INARGS array argument.") \
    M(341, QKCMP_ITEM_EXT_NOT_LOADED, "", "Unable to load the QKEITEM extension.") \
    M(342, QKCMP_OPEN_STORE_READ_ERR, "i", "Unable to open QKCMP import file for read: status = %d.") \
    M(343, QKCMP_OPEN_STORE_WRITE_ERR, "i", "Unable to open QKCMP export file for write: status = %d.") \
    M(344, QKCMP_READ_SRC_ITEM_ERR, "i", "Unable to read source code from QKCMP import file: status = %d.") \
    M(345, QKCMP_WRITE_SRC_ITEM_ERR, "i", "Unable to write source code to QKCMP export file: status = %d.") \
    M(346, QKCMP_OPEN_SRC_ITEM_ERR, "", "Unable to open source code item in QKCMP export file.") \
    M(347, QKCMP_OPEN_SYM_ITEM_ERR, "i", "Unable to open symbol items in QKCMP export file: status = %d.") \
    M(348, QKCMP_SYM_ITEM_BAD_XML, "fH*", "Invalid XML found in symbol item: %.*hS") \
    M(349, QKCMP_READ_SYM_ITEM_ERR, "i", "Unable to read symbols from QKCMP import file: status = %d.") \
    M(350, QKCMP_WRITE_SYM_ITEM_ERR, "i", "Unable to write symbols to QKCMP export file: status = %d.") \
    M(351, QKCMP_EXPORT_NO_SOURCE, "", "No program source code available for export.") \
    M(352, QKCMP_EXPORT_SOURCE_ERR, "", "Export of program source code failed.") \
    M(353, QKCMP_EXPORT_SYMBOL_ERR, "", "Export of symbols failed.") \
    M(354, QKCMP_NOQKG_INVALID, "", "The NOQKG option is not valid for this program.") \
    M(355, QKCMP_FUNC_NOCODEGEN, "h", "No code generated for function %hs.") \
    M(356, QKCMP_INST_LITCHAR, "ih", "Expecting a literal character for argument %i of %hs.") \
    M(357, QKCMP_INST_NUMVAR, "ih", "Argument number %i to the subroutine %hs must be a NUMERIC variable.") \
    M(358, QKCMP_INST_CHARVAR, "ih", "Argument number %i to the subroutine %hs must be a CHARACTER variable.") \
    M(359, QKCMP_INST_ARRAY, "ih", "Argument %i to function %hs must be an ARRAY.") \
    M(360, QKCMP_INST_NOMEM, "h", "Not enough memory to initialize subroutine %hs.") \
    M(361, QKCMP_INST_NOMISSARG, "h", "No missing argument to subroutine %hs.") \
    M(362, QKCMP_INST_EXTERN, "fH*h", "Function %.*hS is external and cannot be used by %hs.") \
    M(363, QKCMP_INST_MAXDIM, "fH*", "%.*hS can support no more than 6 dimensions.") \
    M(364, QKCMP_INST_LOCARGS, "fH*fH*fH*", "The argument '%.*hS' of subroutine '%.*hS' cannot be passed to %.*hS. Only local temporary arrays may be used.") \
    M(365, QKCMP_INST_TEMPARRAY, "fH*h", "The argument '%.*hS' passed to the %hs subroutine must be a temporary array (declared with the /NOSYMBOLS option).") \
    M(366, QKCMP_INST_POSARG, "fH*", "The second argument passed to %.*hS must be a positive number.") \
    M(367, QKCMP_INST_TOOLARGE, "hfH*ff", "The argument %hs to subroutine %.*hS produces more than %li elements. (An array may not have more than %li elements.)") \
    M(368, QKCMP_INST_NOMEMEXE, "fH*", "Not enough memory to execute subroutine %.*hS.") \
    M(369, QKCMP_INST_SUBRONLY, "fH*h", "FUNCTION %.*hS cannot be used by %hs, only SUBROUTINES are supported.") \
    M(370, QKCMP_INST_ARGS, "fH*h", "Subroutine %.*hS used in %hs does not match number of arguments passed.") \
    M(371, QKCMP_INST_NOARRAY, "ih", "Argument %i to function %hs cannot be an array.") \
    M(372, QKCMP_INST_TOOMANYARGS, "h", "Too many missing arguments to subroutine %hs.") \
    M(373, QKCMP_INST_DYNSTRUCT, "fH*", "%.*hS cannot be used for structure elements.") \
    M(374, QKCMP_INST_MEM, "fH*f", "%.*hS cannot allocate %li bytes of memory.") \
    M(375, QKCMP_INST_SQUAREMAT, "ih", "Argument %d to subroutine '%hs' must be a square matrix.") \
    M(376, QKCMP_INST_NOALLOC, "hf", "Unable to allocate memory in %hs(%li).") \
    M(377, QKCMP_INST_TRUNCRET, "hi", "The value returned for argument %hs is truncated to %i characters.") \
    M(378, QKCMP_UPDV_2MANYMEMS, "h", "Too many elements added to user defined PDV %hs.") \
    M(379, QKCMP_UPDV_NOMEM, "", "Not enough memory to allocate user defined PDV.") \
    M(380, QKCMP_UPDV_NOMEMGEN, "", "Not enough memory to setup PDVs for code generation.") \
    M(381, QKCMP_UPDV_NOSTRUCT, "fH*fH*", "Unable to find definition of structure %.*hS in structure %.*hS for code generation.") \
    M(382, QKCMP_CMPIN_NOEXECST, "fH*fH*", "No executable program statements found in %.*hS for model '%.*hS'.") \
    M(383, QKCMP_CMPIN_RDSYMERR, "fH*fH*", "Unable to read Symbol record from %.*hS.%.*hS.") \
    M(384, QKCMP_CMPIN_RDSTMTERR, "fH*fH*", "Unable to read Statement record from %.*hS.%.*hS.") \
    M(385, QKCMP_CMPIN_READPRGM, "fH*fH*", "The program was read from the file %.*hS.%.*hS.") \
    M(386, QKCMP_CMPIN_RDPRGMERR, "fH*fH*", "Unable to read the program from file %.*hS.%.*hS.") \
    M(387, QKCMP_CMPIN_NOLIBSUB, "fH*", "Cannot find a library containing subroutine %.*hS.") \
    M(388, QKCMP_CMPXML_NOMEMINIT, "", "Not enough memory to initialize cmpxml library.") \
    M(389, QKCMP_CMPXML_DSNOSEQ, "fH*", "Sequencing out of order in data set %.*hS.") \
    M(390, QKCMP_CMPXML_ARRNOSYM, "fH*", "Array record found for undefined symbol '%.*hS'.") \
    M(391, QKCMP_CMPXML_NONARRAY, "fH*", "Array record found for non-array symbol '%.*hS'.") \
    M(392, QKCMP_CMPXML_NOMEMARRSPEC, "fH*", "Not enough memory to read array specification '%.*hS'.") \
    M(393, QKCMP_CMPXML_ELEMNOTFOUND, "fH*fH*", "Element '%.*hS' not found for array '%.*hS'.") \
    M(394, QKCMP_CMPXML_SYMNONAMEDS, "", "Symbol record found with no name in MODEL data set.") \
    M(395, QKCMP_CMPXML_SYMNONAMEIS, "", "Symbol record found with no name in MODEL item store.") \
    M(396, QKCMP_DSX_COLLNG, "hifH*", "Data set column '%hs' must be defined with length %d in %.*hS.") \
    M(397, QKCMP_DSX_COLNUM, "hfH*", "Data set column '%hs' must be NUMERIC in %.*hS.") \
    M(398, QKCMP_DSX_COLCHAR, "hfH*", "Data set column '%hs' must be CHARACTER in %.*hS.") \
    M(399, QKCMP_DSX_MEMREAD, "fH*", "Unable to allocate memory to read data set %.*hS.") \
    M(400, QKCMP_DSX_COLNOTFOUND, "hfH*", "Required column '%hs' not found in data set %.*hS.") \
    M(401, QKCMP_DSX_INCPATHINFO, "fH*", "Incomplete path information, cannot open data set %.*hS.") \
    M(402, QKCMP_LIB_READERR, "fH*fH*", "Unable to read prototypes from %.*hS.%.*hS.") \
    M(403, QKCMP_PARSE_CREATEERR, "", "Unable to create QKCMP parser.") \
    M(404, QKCMP_QKN_CREATEERR, "", "Unable to create QKCMP tokenizer.") \
    M(405, QKCMP_FUNC_REFNODEF, "fH*", "Function %.*hS referenced but not defined.") \
    M(406, QKCMP_SYM_REFNOVAL, "fH*", "The variable %.*hS was referenced but not given a value.") \
    M(407, QKCMP_SYM_NODEF, "fH*", "The variable %.*hS is not defined in the program.") \
    M(408, QKCMP_SYM_NOLAGINIT, "fH*", "The variable %.*hS is used in a LAG or DIF function but no data is supplied for the initial lag values.") \
    M(409, QKCMP_INST_BADRANGE, "ihhddh", "Argument %i of function %hs must be in the range %hs%g,%g%hs.") \
    M(410, QKCMP_INST_NONINT, "ihi", "Argument %i of function %hs should be integer-valued. A value of %i will be used.") \
    M(411, QKCMP_EFN_LOAD_SYSTEM, "fH*", "'%.*hS' loaded from the SYSTEM path.") \
    M(412, QKCMP_EFN_LOAD, "fH*", "'%.*hS' loaded from specified path.") \
    M(413, QKCMP_EFN_LOAD_QKEXT, "fH*", "'%.*hS' loaded from QKEXTENSION path.") \
    M(414, QKCMP_EFN_NOLOAD, "fh*", "Unable to load '%.*hs'.") \
    M(415, QKCMP_NOGEN_STROFFSET, "", "Unable to generate structure offset function.") \
    M(416, QKCMP_NO_FNCPTR, "", "Unable to get function pointer.") \
    M(417, QKCMP_OBJ_NOMEM, "", "Not enough memory for object creation.") \
    M(418, QKCMP_OBJ_NOTYPE, "fH*", "Object type '%.*hS' not found for object creation.") \
    M(419, QKCMP_OBJ_DUP, "fH*", "OBJECT %.*hS already exists.") \
    M(420, QKCMP_OBJ_RESULT, "fH*h", "The Object %.*hS cannot be the result of the '%hs' operation.") \
    M(421, QKCMP_OBJ_ASSIGN, "fH*h", "The Object %.*hS cannot be used in the '%hs' operation.") \
    M(422, QKCMP_FUNCARG_OBJ, "ih", "Argument number %i to the %hs function must be an OBJECT.") \
    M(423, QKCMP_FUNCARG_OBJTYPE, "ihfH*", "Argument number %i to the %hs function must be an OBJECT of type %.*hS.") \
    M(424, QKCMP_OBJ_NOFUNC, "fH*fH*", "OBJECT %.*hS does not support function %.*hS.") \
    M(425, QKCMP_OBJFUNC_NOOBJ, "", "OBJECT function must be preceded by the OBJECT name.") \
    M(426, QKCMP_OBJTYPE_DUP, "fH*", "OBJECT %.*hS is already defined.") \
    M(427, QKCMP_OBJTYPE_NOMEM, "", "Not enough memory for object specification.") \
    M(428, QKCMP_INV_COLNAME, "fH*fH*", "Invalid column name \"%.*hS\" in function %.*hS.") \
    M(429, QKCMP_NO_SYMMETRIC, "fH*", "Function %.*hS does not support symmetric arrays.") \
    M(430, QKCMP_CHARCOLFOUND, "fH*fH*", "Function %.*hS requires all columns in data set \"%.*hS\" be numeric.") \
    M(431, QKCMP_NORECLENGTH, "fH*h", "Unable to determine record length for data set \"%.*hS\" in function %hs.") \
    M(432, QKCMP_NORECFOUND, "fH*h", "No records to read in data set \"%.*hS\" in function %hs.") \
    M(433, QKCMP_RESIZEFAILED, "fH*h", "Unable to resize array \"%.*hS\" in function %hs.") \
    M(434, QKCMP_NOCOLFOUND, "fH*fH*h", "Unable to find numeric column \"%.*hS\" in data set \"%.*hS\" in function %hs.") \
    M(435, QKCMP_BAD_READDS, "fH*fH*h", "Unable to read data set \"%.*hS\" for array \"%.*hS\" in function %hs.") \
    M(436, QKCMP_INV_RANGE, "iii", "The parameter value %d is not within the required range of %d and %d.") \
    M(437, QKCMP_INV_MINVAL, "ii", "The parameter value %d is less than the minimum allowed value of %d.") \
    M(438, QKCMP_ELSE_NOIF, "", "An ELSE statement does not have a matching IF statement.") \
    M(439, QKCMP_END_NODO, "", "An END statement does not have a matching DO statement.") \
    M(440, QKCMP_NOMEM_LBL, "m", "Unable to allocate %lld bytes of memory for statement label.") \
    M(441, QKCMP_LABEL_REDEF, "fH*fH*fH*", "The label \"%.*hS:\" on the %.*hS statement has already been defined on the %.*hS statement.") \
    M(442, QKCMP_WHEN_NOSEL, "h", "The %hs statement is not within a containing SELECT/END group.") \
    M(443, QKCMP_PREV_OTHERWISE, "h", "Because an OTHERWISE statement was previously specified for this SELECT/END group, the %hs statement is not permitted.") \
    M(444, QKCMP_SEL_NOWHEN, "", "A SELECT statement must be followed by a WHEN statement.") \
    M(445, QKCMP_GETDER_NODER, "fH*", "Requested derivative symbol %.*hS not computed.") \
    M(446, QKCMP_VNAME_ERROR, "", "VNAME takes exactly one argument.") \
    M(447, QKCMP_ASSERT_ERROR, "", "ASSERT takes exactly two arguments.") \
    M(448, QKCMP_ASSERT_MSG, "fH*", "%.*hS") \
    M(449, QKCMP_TRACEBACK, "", "--- Traceback") \
    M(450, QKCMP_TRACEBACK_ENTRY, "fH*i", "in function %.*hS at statement %i") \
    M(451, QKCMP_TRACEBACK_MAIN, "i", "in main() at statement %i") \
    M(452, QKCMP_MAX_ARGS_ERROR, "fH*ii", "Function or Subroutine %.*hS expects %i arguments, this exceeds the maximum number of arguments allowed, %i.") \
    M(453, QKCMP_OF_ARRAY_ERROR, "", "The OF operator isn't allowed on an ARRAY with a dynamic size.") \
    M(454, QKCMP_NESTED_IFELSE_ERROR, "", "IF-ELSE statements are nested too deeply.") \
    M(455, QKCMP_OBJ_NOINST, "fH*fH*", "No OBJECT %.*hS exists, OBJECT function %.*hS cannot be called.") \
    M(456, QKCMP_NDER_ARRAY_NOTE, "fH*h", "Array argument %.*hS is ignored for the derivative of the '%hs' function.") \
    M(457, QKCMP_SYM_HASHFUNC, "fH*", "Variable %.*hS shares the name of a HASH object and function, but is not a function call.") \
    M(458, QKCMP_SYM_DNARYFUNC, "fH*", "Variable %.*hS shares the name of a DICTIONARY function, but is not a function call.") \
    M(459, QKCMP_SYM_REDEFINE, "fH*hh", "The symbol %.*hS is already defined as %hs, but you are attempting to redefine it as %hs.") \
    M(460, QKCMP_OBJ_REDEFINE, "fH*fH*fH*", "The symbol %.*hS is already defined as a %.*hS object, but you are attempting to redefine it as a %.*hS object.") \
    M(461, QKCMP_PROF_NOTSUP, "", "Profiling is not supported for this program.") \
    M(462, QKCMP_WRITEAPPND_NOARR, "fH*fH*", "Array argument %.*hS to %.*hS has no array members.  No output will be written.") \
    M(463, QKCMP_OUTPUT_NOMEM, "", "Not enough memory for output data allocation.") \
    M(464, QKCMP_VARCHAR_RANGE, "i", "The length of a varchar variable must be in the range of 1-%d.") \
    M(465, QKCMP_VARCHAR_SIZE, "fH*", "Multiple lengths were specified for the variable %.*hS by input data set(s). This can cause truncation of data.") \
    M(466, QKCMP_TOO_MANY_ERRORS, "i", "%u errors not listed.") \
    M(467, QKCMP_STNUM, "f", "in statement number %li.") \
    M(468, QKCMP_SYM_INITIALIZERS, "", "The number of initial values does not match the number of variables.") \
    M(469, QKCMP_GEN_LEAVECONTINUE, "", "The LEAVE/CONTINUE statements are not valid within a non-looping/non-iterative code block.") \
    M(470, QKCMP_GEN_LEAVECONTINUE2, "s", "The LEAVE/CONTINUE statements are not valid within a %s code block.") \
    M(471, QKCMP_PERR_BADRC, "f", "No message found for return code %li") \
    M(472, QKCMP_STMT_ABORT, "f", "(%li) STMT_ABORT - Setting current results to missing because previous operation resulted in a MISSING value.") \
    M(473, QKCMP_ARRAY_CHANGE, "fH*fH*", "Array definition changed by function '%.*hS'.  All values of argument %.*hS are lost.") \
    M(474, QKCMP_INIT_FAILED, "", "The QKCMP environment failed to initialize.") \
    M(475, QKSCMP_INIT_FAILED, "", "The QKSCMP environment failed to initialize.") \
    M(476, QKCMP_MTHD_SYNERR, "", "METHOD syntax is not supported inside the METHOD block.") \
    M(477, QKCMP_MTHD_SUBR_SYNERR, "", "METHOD syntax is not supported inside the SUBROUTINE block.") \
    M(478, QKCMP_MTHD_NAMEL, "fhi", "The METHOD name %*hs must be less than or equal to %i characters in length.") \
    M(479, QKCMP_MTHD_DESCL, "fhi", "METHOD DESC= %*hs must be less than or equal to %i characters in length.") \
    M(480, QKCMP_MTHD_NOALLOC, "", "The application cannot allocate METHOD.") \
    M(481, QKCMP_MTHD_NOBLCK_SYNTAX, "", "Nested BLOCK syntax is not supported.") \
    M(482, QKCMP_MTHD_BLCK_MTHD, "", "BLOCK syntax must be inside the METHOD block.") \
    M(483, QKCMP_MTHD_BLCKNAMEL, "fhi", "The BLOCK name %*hs must be less than or equal to %i characters in length.") \
    M(484, QKCMP_MTHD_BLCKNAME_DEFINED, "fh", "BLOCK %*hs has already been defined.") \
    M(485, QKCMP_MTHDBLCK_NOALLOC, "", "The application cannot allocate METHODBLOCK.") \
    M(486, QKCMP_UNSUPPORTED_STMT, "", "Unsupported statement.") \
    M(487, QKCMP_EXPORT_NOMEM, "", "Not enough memory to export the program statements.") \
    M(488, QKCMP_FUNCARG_VAR2, "ih", "Argument number %i to the %hs function must be a variable.") \
    M(489, QKCMP_DNARY_LOCOBJNOINS, "fH*fH*fH*", "DICTIONARY '%.*hS' is a function argument and it is not safe to add local %.*hS object '%.*hS' to the DICTIONARY by reference.  This operation will be ignored.") \
    M(490, QKCMP_INST_TYPE, "fH*h", "%.*hS passed to the %hs subroutine must be of type double or fixed character.") \
    M(491, QKCMP_ZUND_LCL, "", "User-defined functions must be saved locally for future reference by ZUND code.") \
    M(492, QKCMP_ZUND_DATA, "", "Invalid DATA option.") \
    M(493, QKCMP_ZUND_OUT, "", "Invalid OUT option.") \
    M(494, QKCMP_ZUND_STMT, "", "Failed to read program statements.") \
    M(495, QKCMP_ZUND_LIB, "", "Invalid KAVOUTLIB option.") \
    M(496, QKCMP_ZUND_ACTION, "", "Failed to invoke intended KAV action.") \
    M(497, QKCMP_EXPORT_OPENPROPFAIL, "i", "Unable to open properties item in QKCMP export file: status = %d.") \
    M(498, QKCMP_EXPORT_PROPVERERR, "", "Unable to write format version to QKCMP export file.") \
    M(499, QKCMP_EXPORT_PROPENCERR, "", "Unable to write encoding to QKCMP export file.") \
    M(500, QKCMP_EXPORT_OBFFUNCNOWRT, "fH*", "Function %.*hS is encrypted and will not be written to file.") \
    M(501, QKCMP_EXPORT_ITEMWRTFAIL, "i", "Unable to write function source code to QKCMP export file: status = %d.") \
    M(502, QKCMP_EXPORT_PUSHFSRCINST, "", "Unable to copy function source code to the target compiler.") \
    M(503, QKCMP_EXPORT_PUSHFSRCFILE, "", "Unable to write function source code to the export file.") \
    M(504, QKCMP_EXPORT_OPENDSFAIL, "", "Unable to open the export data set.") \
    M(505, QKCMP_EXPORT_SETSEGFAIL, "", "Unable to set the program segment in the target compiler.") \
    M(506, QKCMP_EXPORT_PUSHPROGINST, "", "Unable to copy program source code to the target compiler.") \
    M(507, QKCMP_EXPORT_PUSHPROGFILE, "", "Unable to write program source code to the export file.") \
    M(508, QKCMP_EXPORT_COPYSYMFAIL, "i", "Unable to copy symbols to the target compiler: status = %d.") \
    M(509, QKCMP_PROTOLIBS_NONE, "", "External modules that are defined with the PROC PROTO LINK statement have been disabled by the option \"PROTOLIBS=NONE\".") \
    M(510, QKCMP_PROTOLIBS_NOT_ALONE, "", "The NONE keyword was detected in the option PROTOLIBS. No other keywords or paths are allowed.") \
    M(511, QKCMP_PY_NO_OBJ, "", "Unable to define the PYTHON object.") \
    M(512, QKCMP_SUBMIT_NO_OBJ, "fH*", "'%.*hS' is not a valid language object for SUBMIT.") \
    M(513, QKCMP_SUBMIT_BAD_TYPE, "fH*", "'%.*hS' is not a valid language object type for SUBMIT.") \
    M(514, QKCMP_NO_ARG, "", "Invalid or missing argument.") \
    M(515, QKCMP_BAD_ARG, "", "Invalid argument.") \
    M(516, QKCMP_BAD_FILE, "fs*", "File '%.*s' is not found or cannot be loaded.") \
    M(517, QKCMP_BAD_OBJARG, "", "PYTHON object constructor contains too many arguments.  Quoted PYTHON module name argument expected.") \
    M(518, QKCMP_BAD_CALL, "", "The PYTHON object call method's first argument must be a dictionary.") \
    M(519, QKCMP_ENDSUBMIT, "", "Missing semicolon after ENDSUBMIT.") \
    M(520, QKCMP_NO_KUB, "", "Unable to initialize QOR Brannock Services.") \
    M(521, QKCMP_NO_KUBCTX, "", "Unable to create user context for foreign language execution.") \
    M(522, QKCMP_NO_KUBMODULE, "", "Unable to create module context for foreign language execution.") \
    M(523, QKCMP_COMP, "", "Foreign Language Compilation messages:") \
    M(524, QKCMP_NO_PUBLISH, "", "Unable to publish program for foreign language execution.") \
    M(525, QKCMP_NO_DICTIONARY, "", "Unable to obtain module dictionary information.") \
    M(526, QKCMP_NO_CALL, "h", "Unable to call function '%hs'. Possible missing 'Output:' return signature in Python source code.") \
    M(527, QKCMP_NO_FUNC, "h", "Foreign language function '%hs' not found.") \
    M(528, QKCMP_NO_FUNC_NAME, "", "No return dictionary object or foreign language function name specified.") \
    M(529, QKCMP_FUNC_ARGNO, "hi", "Foreign language function '%hs' signiture does not match.  Expecting %d arguments.") \
    M(530, QKCMP_BAD_FUNC_ARG, "h", "Invalid or missing argument to function '%hs'.") \
    M(531, QKCMP_BAD_FUNC_ARG2, "hh", "Invalid or missing argument '%hs' to function '%hs'.") \
    M(532, QKCMP_BAD_FUNC_ARG3, "", "Foreign language function name must be a character string.") \
    M(533, QKCMP_BAD_FUNC_ARG4, "", "Invalid argument to foreign language function.") \
    M(534, QKCMP_FUNC_ERR, "h", "Call to foreign language function '%hs' failed.") \
    M(535, QKCMP_FUNC_TYPE, "ih", "Unsupported data type '%d' returned from foreign language function '%hs'.") \
    M(536, QKCMP_BAD_DATA, "h", "Unable to retrieve data value from foreign language function '%hs'.") \
    M(537, QKCMP_PY_NO_EXECUTE, "h", "Python execution: %hs") \
    M(538, QKCMP_PY_NO_EXECUTE_GEN, "", "A Python execution error occurred.  Unable to retrieve messages.") \
    M(539, QKCMP_PY_NO_COMPILE, "h", "Python compile: %hs") \
    M(540, QKCMP_DBG_TERMINATED, "", "Debug session has been terminated") \
    M(541, QKCMP_DBG_COMPLETED, "", "Debug session has completed") \
    M(542, QKCMP_DBG_CANTOPEN, "", "Cannot open file") \
    M(543, QKCMP_DBG_STREAMFAIL, "", "The stream failed") \
    M(544, QKCMP_DBG_CANTSETBREAK, "", "Break point could not be set") \
    M(545, QKCMP_DBG_BREAKNOTSUPP, "", "Break point type not supported") \
    M(546, QKCMP_DBG_INVLDBREAK, "", "Invalid break point") \
    M(547, QKCMP_DBG_NOCODEBREAK, "", "No code at break point line") \
    M(548, QKCMP_DBG_INVLDBREAKST, "", "Invalid break point state") \
    M(549, QKCMP_DBG_NOPROPERTY, "", "Cannot get property") \
    M(550, QKCMP_DBG_INVLDSTCKDEPTH, "", "Stack depth invalid") \
    M(551, QKCMP_DBG_INVLDCTX, "", "Context invalid") \
    M(552, QKCMP_DBG_PARSEERROR, "", "Parsing error") \
    M(553, QKCMP_DBG_DUPARGS, "", "Duplicate arguments") \
    M(554, QKCMP_DBG_INVLDOPT, "", "Invalid options") \
    M(555, QKCMP_DBG_UNKNOWNCMD, "", "Unknown command") \
    M(556, QKCMP_DBG_ILLEGALCMD, "", "Illegal command") \
    M(557, QKCMP_DBG_OPTNOTSPEC, "", "Required option not specified") \
    M(558, QKCMP_DBG_VARNOTFOUND, "", "Variable not found") \
    M(559, QKCMP_DBG_MISVARTYPE, "", "Mismatching variable type") \
    M(560, QKCMP_DBG_CONNECTFAILED, "", "Unable to connect to the midtier debugger service") \
    M(561, QKCMP_DBG_ENCNOTSUPP, "", "Encoding not supported") \
    M(562, QKCMP_DBG_INTERNALERR, "", "Internal exception") \
    M(563, QKCMP_DBG_UNKNOWNERR, "", "Unknown error") \
    M(564, QKCMP_FL_BLKTOOLONG, "i", "A line of source code in a SUBMIT block cannot exceed %i bytes.") \
    M(565, QKCMP_DNARY_RSYMSETMISS, "fH*sfH*s", "DICTIONARY '%.*hS' contains data that is %s.  The result symbol '%.*hS' is %s and will be set to missing.") \
    M(566, QKCMP_LITERAL_FNCARG, "fH*fH*", "Argname '%.*hS' in subroutine definition '%.*hS' is defined as a literal.") \
    M(567, QKCMP_INIT_NOCOM, "", "The ZUND compiling environment failed to initialize. Pleasecontact your QOR administrator for assistance.") \
    M(568, QKCMP_INIT_OPS, "", "The ZUND options structure failed to initialize. Pleasecontact your QOR administrator for assistance.") \
    M(569, QKCMP_INIT_PARS, "", "The ZUND parsing environment failed to initialize. Pleasecontact your QOR administrator for assistance.") \
    M(570, QKCMP_INIT_FUNC, "", "The ZUND function environment failed to initialize. Pleasecontact your QOR administrator for assistance.") \
    M(571, QKCMP_INIT_FMT, "", "The ZUND formatting environment failed to initialize. Pleasecontact your QOR administrator for assistance.") \
    M(572, QKCMP_QS32K_TOOLONG, "", "A quoted string must not exceed 32767 bytes in length.") \
    M(573, QKCMP_DBG_INVALID_OPTSTR, "", "Invalid debugger host string")
// clang-format on

QK_MSG_DEFINE_CATALOG(LORRIM_CATALOG, 25, "qkcmp", "en")
