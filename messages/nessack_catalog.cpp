// nessack_catalog.cpp - the score-model messages: group 574, "qkdmcmp".
//
// The status code of message n is 0x91FFF001 + (n - 1).  Rows: number, name,
// argument types (doc/message_tables.md), text.  Every text is held once; its
// wide form is made by the compiler (msgcatalog_def.h).

#include "messages/msgcatalog_def.h"

// clang-format off
#define NESSACK_CATALOG(M) \
    M(0, QKMSG_AUTO_INFO_ENTRY, "", "name: qkdmcmp, lang: en, group#:   574, Msg Cnt: 55") \
    M(1, QKDM_NOMEM, "", "Insufficient memory for QOR language object.") \
    M(2, QKDM_NO_VAR_FORMAT_LONG, "fs*fs*", "Unable to load QOR format %.*s for variable %.*s.") \
    M(3, QKDM_NO_VAR_FORMAT, "", "Unable to load QOR format.") \
    M(4, QKDM_NO_ARG1, "", "Function score requires one argument.") \
    M(5, QKDM_NO_ARG2, "", "Function score requires two arguments.") \
    M(6, QKDM_BAD_ARG1, "", "Missing or invalid argument to function score.  A quoted literal string file path argument is required.") \
    M(7, QKDM_BAD_ARG2, "", "Missing or invalid arguments to function score.  Quoted literal string arguments, like \"KAVLIB\", \"MEMNAME\", are required.") \
    M(8, QKDM_VELTRO_LOADED1, "fs*", "Loaded VELTRO from \"%.*s\".") \
    M(9, QKDM_VELTRO_LOADED2, "fh*fh*", "Loaded VELTRO from %U.*s.%U.*s.") \
    M(10, QKDM_VELTRO_LOADED3, "", "VELTRO successfully loaded into memory.") \
    M(11, QKDM_VELTRO_NOTLOADED1, "fs*", "Unable to load VELTRO from \"%.*s\".") \
    M(12, QKDM_VELTRO_NOTLOADED2, "fh*fh*", "Unable to load VELTRO from %U.*s.%U.*s.") \
    M(13, QKDM_VELTRO_NOTLOADED3, "", "Unable to load VELTRO into memory.") \
    M(14, QKDM_NO_INPUT, "", "Unable to obtain the input variable list from the VELTRO.") \
    M(15, QKDM_NO_OUTPUT, "", "Unable to obtain the output variable list from the VELTRO.") \
    M(16, QKDM_INPUT_VAR_NOT_FOUND, "fs*", "VELTRO input variable \"%.*s\" not found in input schema.") \
    M(17, QKDM_INPUT_VAR_TYPE_UNMATCHED, "fs*", "Type of VELTRO input variable \"%.*s\" does not match input column.") \
    M(18, QKDM_OUTPUT_VAR_TYPE_UNMATCHED, "fs*", "Type of VELTRO output variable \"%.*s\" does not match input column.") \
    M(19, QKDM_MISSING_VAR_NAME, "", "Variable name in VELTRO is missing.") \
    M(20, QKDM_DATA_TYPE_LONG, "ifs*", "Unrecognized data type (%d) for scoring variable %.*s.") \
    M(21, QKDM_DATA_TYPE, "", "Unrecognized data type for scoring variable.") \
    M(22, QKDM_SCORE_INPUT, "", "Score Input Variables") \
    M(23, QKDM_SCORE_OUTPUT, "", "Score Output Variables") \
    M(24, QKDM_DESCRIBE, "s", "Variable listing for \"%s\".") \
    M(25, QKDM_NO_SCORE_OBJ, "", "Unable to define the VELTRO scoring object in ZUR.") \
    M(26, QKDM_ACTION_FAILED, "fh*", "Action %U.*s failed.") \
    M(27, QKDM_TYPE_MISMATCH, "", "Variable type mismatch between ZUR and VELTRO.") \
    M(28, QKDM_NUMERIC, "", "Numeric") \
    M(29, QKDM_CHARACTER, "", "Character") \
    M(30, QKDM_UNKNOWN_TYPE, "", "Unknown Data Type") \
    M(31, QKDM_NO_MODEL, "", "VELTRO model has not been specified or loaded.") \
    M(32, QKDM_INITIALIZED, "fs*fs*", "VELTRO model \"%.*s\" has already been initialized.  Subsequent attempts to initialize %.*s are ignored.") \
    M(33, QKDM_NO_TP, "", "Unable to transcode character metadata information.") \
    M(34, QKDM_INMEMORY, "", "INMEMORY") \
    M(35, QKDM_INVALID_SERVICE_TYPE, "", "Internal error: Service callback type mismatch in the ZUR data mediator.") \
    M(36, QKDM_VELTRO_ZERO_SIZE, "", "Unable to load VELTRO.  No data read from source table.") \
    M(37, QKDM_VELTRO_NO_WORKERS, "", "Server has no available workers to read the VELTRO.") \
    M(38, QKDM_VELTRO_NO_CONTROLLER, "", "Server's controller is unavailable to read the VELTRO.") \
    M(39, QKDM_BAD_OPT_NARG, "", "Function setOption requires two arguments.") \
    M(40, QKDM_BAD_OPT_ARG1, "", "Missing or invalid option name in function SETOPTION.  A quoted string argument is required.") \
    M(41, QKDM_BAD_OPT_ARG2, "", "The second argument to function SETOPTION requires a numeric value.") \
    M(42, TMDM_SETOPTION, "fs*", "Failure trying to set option \"%.*s\".") \
    M(43, QKDM_SETUP_DATA, "", "Failure trying to configure VELTRO I/O model.") \
    M(44, QKDM_NO_FMT_EXT, "", "Failure trying to access formats for KAV action.") \
    M(45, QKDM_BAD_INFILE_NARG1, "", "Function INFILE requires at least one quoted string argument.") \
    M(46, QKDM_BAD_INFILE_NARG2, "", "Function INFILE accepts a maximum of two quoted string arguments.") \
    M(47, QKDM_BAD_INFILE_ARG1, "", "Missing or invalid path name in function INFILE.  A quoted string argument is required.") \
    M(48, QKDM_BAD_INFILE_ARG2, "", "The second argument to function INFILE requires a quoted string.") \
    M(49, QKDM_BAD_SYMBOL, "", "Internal error: Invalid symbol found in the INFILE function.") \
    M(50, QKDM_LOCKDOWN, "fs*", "Support for calling %.*s is not allowed in the LOCKDOWN state.") \
    M(51, QKDM_LOCKDOWN2, "fs*", "Support for importing %.*s code is not allowed in the LOCKDOWN state.") \
    M(52, QKDM_LOCKDOWN3, "fs*", "File \"%.*s\" not found in the white list of allowable paths set in the LOCKDOWN statement.") \
    M(53, QKDM_NOSUBMIT, "", "Support for the SUBMIT INTO and APPEND statements are not allowed in the LOCKDOWN state.") \
    M(54, QKDM_PYTHON, "", "Python") \
    M(55, QKDM_ERROR_QKASLIB, "", "Could not load the qkaslib extension.  Please check the installation.")
// clang-format on

QK_MSG_DEFINE_CATALOG(NESSACK_CATALOG, 574, "qkdmcmp", "en")
