// status.cpp - status codes into texts.
//
// The kernel's own codes have their texts here.  Any other code names its
// message group (QK_STATUS_GROUP), the group names a message-table extension
// (kGroupTables), and the kernel loads that extension once through its own
// loader and asks its GetQKMessage (interface word 10) for the text, which is
// then formatted with the caller's arguments.  A code without a text still
// prints: "Unknown status code 0x80FFC9FF (group 25, message 511)."
#include <cstdio>

#include "kernel/kpriv.h"
#include "qkefmt.h"
#include "qkcatalog.h"
#include "qkproc.h"
#include "qkedcm.h"
#include "qkexc.h"
#include "qkeparse.h"
#include "qkservices.h"
#include "qkxmldoc.h"
#include "qkaslib.h"
#include "qkcodec.h"
#include "qkeaa.h"
#include "qkeitem.h"
#include "qkejson.h"
#include "qketok.h"
#include "qkeutil.h"
#include "qkexml.h"
#include "qkfileio.h"
#include "qkioe.h"
#include "qkitcp.h"
#include "qkkubsf.h"
#include "qknls.h"
#include "qkqiv.h"

namespace qkk {

namespace {

// Turns a status code into text in an Out. statusTo looks first in the kernel's own table; for
// other codes the group decides between the random-number texts and a message extension, and a
// line with the bare numbers is the last resort. tableFor finds the extension for a group, loads
// it once and keeps its record in the kernel's msgTables under statusMu. statusShutdown empties
// that cache and releases the records, so it belongs after the last status has been printed.
struct KernelText {
    QKStatus code;
    const char *text;
};

// Searched from the top, and the first match wins, so a code that two names share needs one row
// whose text covers both meanings. These texts are written without the caller's arguments: a
// conversion such as %s placed in one would not be filled in.
constexpr KernelText kKernelTexts[] = {
    {QK_OK, "The operation succeeded."},
    {QK_E_NOMEM, "Out of memory."},
    {QK_E_BADDIGIT, "The text holds a character that is not a hexadecimal digit."},
    {QK_E_NOTSUPPORTED, "The service is not supported by this kernel."},
    {QK_E_INVALIDARG, "Invalid argument."},
    {QK_E_MSGNOTFOUND, "Message not found."},
    {kFileNotFound, "File not found."},
    {kNvWrongKind, "The item holds a value of another kind."},
    {QK_E_NVSIZE, "The size of the item was returned; no buffer was given."},
    {QK_E_NVABSENT, "The item does not exist."},
    {QK_E_NONLS, "The national-language service is not available."},
    {QK_E_ROOM, "The output does not fit in the room given."},
    {QK_E_BADUTF8, "An invalid UTF-8 sequence was replaced by U+FFFD."},
    {QK_E_CUTUTF8, "The input ends inside a UTF-8 sequence."},
    {QKEPARSE_E_SYNTAX, "The statement has a syntax error."},
    {QKEPARSE_E_STOPPED, "The parse was stopped by an action."},
    {QKEPARSE_E_DEPTH, "The statement nests too deeply to be parsed."},
    {QKEXC_STACK, "Stack overflow: the calls nested deeper than the thread's stack allows."},
    {QKEXC_ACCESS, "Invalid memory access."},
    {QKEXC_BUS, "Bus error."},
    {QKEXC_INTDIV, "Integer division by zero or overflow."},
    {QKEXC_FLOAT, "Floating-point exception."},
    {QKEXC_ILLEGAL, "Illegal instruction."},
    {QKFMT_E_INVALIDDATA, "Invalid data for the informat."},
    {QKEDCM_SUCCESS_INFO, "The data connection succeeded with information."},
    {QKEDCM_NO_DATA, "The data set has no further row."},
    {QKEDCM_E_NOTABLE, "The data set does not exist."},
    {QKEDCM_E_SQL, "The data connection refused the statement."},
    {QKEDCM_E_NOTADB, "The library file is not a database."},
    {QKEDCM_E_BUSY, "The library is locked by another process."},
    {QKEDCM_E_OPEN, "The library cannot be opened."},
    {QKEDCM_E_SEQUENCE, "The data-connection call does not fit the handle's state."},
    {QKEDCM_E_FOREIGN, "The data set was not written by this library."},
    {QKEDCM_E_DAMAGED, "A stored value cannot be read back."},
    {QKEDCM_E_IO, "The library refused a read or a write."},
    {QKEDCM_E_CHANGED, "The data set's columns changed since its query was prepared."},
    {QKCAT_E_NOCATALOG, "The catalog does not exist."},
    {QKCAT_E_NOENTRY, "The catalog has no entry of that name and type."},
    {QKCAT_E_BADNAME, "A catalog or entry name is 1 to 32 letters, digits or underscores, a type 1 to 8."},
    {QKCAT_E_MODE, "The catalog or entry is not open for that."},
    {QKCAT_E_STORE, "The catalog could not be read or written in the library file."},
    {QKCAT_E_ROOM, "The record is longer than the room given."},
    {QKCAT_E_EXISTS, "The catalog already has an entry of that name and type."},
    {QKCAT_E_BUSY, "The library is locked by another process."},
    {QKPROC_E_NOLIBRARY, "No library of that libref is assigned."},
    {QKPROC_E_LISTFULL, "The variable list is full or has ended."},
    {QKPROC_E_DUPVAR, "The output data set has a variable of that name already."},
    {QKPROC_E_VARDEF, "A variable needs a valid name of 1 to 32 characters and a type and length the data set keeps."},
    {QKPROC_E_DSWRITE, "The output data set could not be made or written."},
    {QKPROC_E_ISVIEW, "The library holds a view of that name, which an output data set does not replace."},
    {QKXML_S_ABSENT, "The document item has no member of that name."},
    {QKXML_E_KIND, "The document member is of another kind than the call reads."},
    {QKXML_E_CONTEXT, "The document context or item id is not known."},
    {QKXML_E_ARG, "The document call was given an argument it does not take."},
    {QKXML_E_ATTACHED, "The document item is attached already, or attaching it would make a loop."},
    {QKXML_E_SYNTAX, "The document is not well-formed XML."},
    {QKXML_E_FORM, "The XML text is not a tagged document of this kernel."},
    {QKXML_E_TOOBIG, "The document exceeds the limits of the document service."},
    {QKXML_E_NOMEM, "Out of memory for the document."},
    {QKLIBREF_E_NAME, "A libref is 1 to 8 letters, digits or underscores, not starting with a digit."},
    {QKLIBREF_E_FOLDER, "The library folder does not exist or is not a folder."},
    {QKAS_E_IMAGE, "The model image is not a tree model the scoring engine can read."},
    {QKAS_E_PREDICT, "The scoring engine could not evaluate the row."},
    {QKAS_E_OPTION, "The scoring engine refused the option."},
    {QKKUB_E_PYTHON, "The Python interpreter could not be started."},
    {QKKUB_E_ARG, "The Python function was given an argument it does not take."},
    {QKKUB_E_UTF8, "A text given to Python is not valid UTF-8 (or holds a NUL byte)."},
    {QKKUB_E_EXEC, "The Python function raised an exception."},
    {QKKUB_E_NOFUNC, "The Python module has no function of that name."},
    {QKKUB_E_NOSIG, "The Python function has no 'Output:' line in its docstring."},
    {QKKUB_E_TYPE, "The Python output is not of the type asked for."},
    {QKLIBREF_E_LOCKDOWN, "The library folder is not in a directory that the lock-down state allows."},
    {QKLIBREF_E_NOTMADE, "The WORK library folder has not been made."},
    {QKEAA_ABSENT, "The table has no such key, or no further entry."},
    {QKEAA_PRESENT, "The table has the key already."},
    {QKCAT_S_ENDOFENTRY, "The catalog entry has no further record."},
    {QKCAT_S_ENDOFLIST, "The catalog has no further entry of that type."},
    {QKPROC_E_NOPROC, "No module serves the procedure."},
    {QKPROC_E_REFUSED, "The procedure module was refused: its entry or record is not valid."},
    {QKPROC_E_NOOPTION, "The option is not set."},
    {QKPROC_E_NOAPPEND, "No appendage of that id or name can be bound."},
    {QKPROC_E_NOSTEP, "The service needs a running procedure step."},
    {QKPROC_E_NODATASET, "The data set does not exist."},
    {QKPROC_E_LOCKDOWN, "The path is not allowed by the lock-down state."},
    {QKPROC_E_BADNAME, "The name is not a valid data-set, library or file-reference name."},
    {QKPROC_E_NOCATALOG, "Catalogs are not supported here."},
    {QKPROC_E_NOIFACE, "No interface of that name is registered."},
    {QKPROC_E_NOATTR, "The library has no attribute at that index."},
    {QKPROC_E_NOVARIABLE, "The data set has no variable of that name."},
    {QKPROC_E_NOROW, "The data set has no further observation, or none was read yet."},
    {QKPROC_E_SEQUENCE, "The data-set handle was used out of order."},
    {QKPROC_E_BADVALUE, "The data set holds a value the data-set layer did not write."},
    {QKPROC_E_NOMACRO, "No macro variable of that name is set."},
    {QKPROC_E_NOFILEREF, "No file reference of that name is assigned."},
    {QKPROC_E_DISKFULL, "The output data set could not be written: the disk is full."},
    {QKPROC_E_DSFAILED, "The output data set failed earlier in the step."},
    {QK_E_NOTNUMBER, "The text is not a number."},
    {QK_E_NUMRANGE, "The number does not fit the result type."},
    {QK_E_BADENCODING, "The encoding is not known."},
    {QK_E_NOSESSIONCEI, "No session encoding is set."},
    {QKTOK_S_NOLINE, "No source line is left."},
    {QKQIV_E_NOMEM, "Out of memory for the distributed-object service."},
    {QKQIV_E_SERVICE_DOWN, "The distributed-object service was shut down."},
    {QKQIV_E_SERVICE_START, "The distributed-object service cannot be started."},
    {QKQIV_E_IDENTITY, "The caller's identity cannot be attached."},
    {QKQIV_E_NOEXTENSION, "A kernel extension of the object model cannot be loaded."},
    {QKQIV_E_NOMESSAGES, "The object model's message extension is missing."},
    {QKQIV_S_NOIDENTITY, "The caller has no identity."},
    {QKITCP_E_SOCKET, "No socket could be made."},
    {QKITCP_E_NOTLOOPBACK, "The host is not a loopback address."},
    {QKITCP_E_CONNECT, "The connection was refused or failed."},
    {QKITCP_E_TIMEOUT, "The time allowed passed before the socket was ready."},
    {QKITCP_E_CLOSED, "The peer closed the connection."},
    {QKITCP_E_IO, "A socket read, write, bind or listen failed."},
    {QKEJSON_E_STATE, "The JSON writer was given a key where none belongs, none where one does, or an end without a "
                      "container."},
    {QKIOE_E_OPEN, "The file cannot be opened."},
    {QKIOE_E_WRITE, "The file refused a record."},
    {QKIOE_E_READ, "The file cannot be read, or a record is longer than the room given."},
    {QKIOE_E_EOF, "No record is left in the file."},
    {QKFIO_E_OPEN, "The file cannot be opened."},
    // The item store's and the codec's first statuses, and the temporary
    // file's and the item store's second, share their codes.
    {QKITEM_E_OPEN, "The item store cannot be opened (or is no store of this kernel), or the text is not encoded as "
                    "its codec writes."},
    {QKEUTIL_E_TEMP, "No temporary file could be made, or the item store has no property of that name."},
    {QKITEM_E_END, "The read asks for more bytes than the item store's property has left."},
    {QKITEM_E_WRITE, "The item store refused the bytes."},
    {QKITEM_E_MODE, "The call does not fit the item store's or the property's mode."},
    {QKEXML_E_SYNTAX, "The XML document is not well-formed."},
    {QKEXML_E_ENCODING, "The XML parser cannot read the document's encoding."},
};
// Stops the build when one of these pairs no longer shares a value; the second name would then
// have no row of its own above, and its code would print as unknown.
static_assert(QKITEM_E_OPEN == QKCODEC_E_FORM && QKEUTIL_E_TEMP == QKITEM_E_ABSENT,
              "the shared codes have one text each");

// Message group -> the extension that holds its texts.  Add a line here for
// another group's table.
struct GroupTable {
    uint32_t group;
    const char *extension;
};
// A group that is not listed here loads nothing, and its codes print as unknown. The example in
// the head of the file, 0x80FFC9FF, is of group 25 and so asks the first extension.
constexpr GroupTable kGroupTables[] = {
    {25, "lorrim"},
    {574, "nessack"},
};

// Counted in pointers from the start of the extension's record: with pointers of 8 bytes, word 10
// lies at byte 80. The extension and this index must agree, since the cast in statusTo cannot
// check what the word holds.
constexpr int kWordGetQKMessage = 10;
constexpr uint32_t kRngGroup = 413;
using GetQKMessageFn = QKStatus (*)(void *record, int msgnum, const QKChar **text, const char **argtypes);

// The message-table record of a group, loaded on first use and kept until
// the kernel stops; null when there is none.  statusMu guards only the cache
// and is never held while calling out; a first load runs under the loader's
// lock, so that two threads do not both load and the lock order stays
// loader -> status.
void *tableFor(Kernel *k, uint32_t group) {
    const char *ext = nullptr;
    for (const auto &g : kGroupTables)
        if (g.group == group) ext = g.extension;
    // Leaves before any lock is taken and caches nothing, so an unlisted group costs one walk
    // through a short table.
    if (!ext) return nullptr;
    // Tells whether the group has an entry, apart from what the entry holds. There are three
    // cases: no entry means that no load was tried, a null entry that one is running or failed,
    // and a record that the table is ready. Testing the record alone would merge the first two and
    // start a load again.
    auto cached = [&](void **rec) {
        std::lock_guard g(k->statusMu);
        auto it = k->msgTables.find(group);
        if (it == k->msgTables.end()) return false;
        *rec = it->second; // null while loading (a status reported by the entry itself) or after a failed load
        return true;
    };
    void *rec = nullptr;
    // Without the loader's lock only a loaded table is an answer: an empty
    // entry may be another thread's load still in progress.
    if (cached(&rec) && rec) return rec;
    // Held through the whole load. An extension's entry that reports a status of its own group
    // comes back into this function on the same thread, so this mutex has to be one that its
    // holder can take again.
    std::lock_guard lg(loaderMutex());
    // Looks again because another thread may have finished the load while this one waited. Under
    // the loader's lock a null entry is a final answer: either the load failed, or this very
    // thread is in the middle of it.
    if (cached(&rec)) return rec;
    {
        std::lock_guard g(k->statusMu);
        // Put in before the load so that a nested request for the same group finds it and gives
        // up. Without it the nested call would see no entry and start the same load again, without
        // end.
        k->msgTables[group] = nullptr;
    }
    // Called with statusMu free, since a status reported during the load has to take that mutex in
    // cached; holding it here would block the thread on itself.
    rec = loadExtension(k, ext);
    std::lock_guard g(k->statusMu);
    // A failed load stores its null as well, so a missing extension is tried once and not at every
    // message of its group.
    k->msgTables[group] = rec;
    return rec;
}

void unknown(Out &o, QKStatus code) {
    char buf[96];
    // The longest line, with both numbers at ten digits, is 70 characters, so it fits the buffer
    // and n is the true length.
    int n = std::snprintf(buf, sizeof buf, "Unknown status code 0x%08X (group %u, message %u).", code,
                          QK_STATUS_GROUP(code), QK_STATUS_MSGNUM(code));
    o.putAscii(buf, static_cast<size_t>(n));
}

} // namespace

// The result tells about the writing, not about the code: a code without any text still answers
// QK_OK once its substitute line is written, and QK_E_ROOM means that the output was too small. A
// caller cannot learn from it whether the code was known.
QKStatus statusTo(Kernel *k, Out &o, QKStatus code, va_list *ap) {
    // Comes before the group is looked at, so the kernel's own codes never cause an extension to
    // load. That matters for a status such as "Out of memory.", where a load would be likely to
    // fail too.
    for (const auto &t : kKernelTexts)
        if (t.code == code) {
            o.putAscii(t.text);
            return o.overflowed() ? QK_E_ROOM : QK_OK;
        }
    const QKChar *text = nullptr;
    // Group 413 (random-number streams) has its texts in the kernel itself.
    if (QK_STATUS_GROUP(code) == kRngGroup) text = rngStatusText(QK_STATUS_MSGNUM(code));
    else if (void *rec = tableFor(k, QK_STATUS_GROUP(code))) {
        // The record is read as an array of pointers to reach its message function. An extension
        // may leave that word null, and the code is then treated like one without a text.
        auto fn = reinterpret_cast<GetQKMessageFn>(static_cast<void **>(rec)[kWordGetQKMessage]);
        const char *argtypes = nullptr;
        // On a refusal the pointer is cleared, because the function may have set it before it
        // failed and a stale text must not be formatted.
        if (fn && fn(rec, static_cast<int>(QK_STATUS_MSGNUM(code)), &text, &argtypes) != QK_OK) text = nullptr;
    }
    // Several roads lead here with a null text: a group without an extension, a failed or still
    // running load, a record without the function, or a message number without a text. All end in
    // the same line, so the reader at least sees the numbers.
    if (!text) {
        unknown(o, code);
        return o.overflowed() ? QK_E_ROOM : QK_OK;
    }
    // Only texts from this road take the caller's arguments, so ap is read here and nowhere else
    // in the function.
    return formatTo(o, text, wideLen(text), ap);
}

void statusShutdown(Kernel *k) {
    std::map<uint32_t, void *> tables;
    {
        std::lock_guard g(k->statusMu);
        // Takes the whole cache in one step and leaves it empty, so the releases below run without
        // statusMu. A release that reports a status can then take the mutex itself, and no second
        // shutdown can find the same record again.
        tables.swap(k->msgTables);
    }
    // Null entries are left by failed loads and have nothing to release. The record begins with
    // the extension header, the same memory that statusTo reads as words, and its release function
    // may be absent. After release the record is gone, so no other thread may still be asking it
    // for a text.
    for (auto &[group, rec] : tables)
        if (rec) {
            auto *hdr = static_cast<QKExtHeader *>(rec);
            if (hdr->release) hdr->release(rec);
        }
}

} // namespace qkk
