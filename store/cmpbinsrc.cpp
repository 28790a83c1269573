// The source lines of a binary entry (cmpbinsrc.h).  The text record after
// a statement record, when the entry keeps texts, holds the statement's
// text as the tokenizer left it (tokens apart by one blank).  Lines are
// indented two blanks per open block (FUNCTION, SUBROUTINE, DO, SELECT).
// An OUTARGS statement keeps no text of its own: its line is made again
// from the arguments the entry's symbols mark as output.
#include "store/cmpbinsrc.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/cmpnode.h"
#include "store/cmpbinlayout.h"

namespace {

constexpr int kMaxDepth = 10;

// The header record (cmpbin_isheader's test; this reader is built into
// modules that carry no writer).
bool isHeader(int type, const void *data, int64_t len) {
    constexpr int64_t n = static_cast<int64_t>(sizeof CMPBIN_HEADER_TEXT - 1);
    return type == CMPBIN_HEADER && data && len == n && std::memcmp(data, CMPBIN_HEADER_TEXT, n) == 0;
}

std::string lower(std::string_view w) {
    std::string s(w);
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string firstWord(std::string_view text) {
    const size_t b = text.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    const size_t e = text.find_first_of(" ;(", b);
    return lower(text.substr(b, e == std::string_view::npos ? std::string_view::npos : e - b));
}

bool opens(const std::string &w) { return w == "function" || w == "subroutine" || w == "do" || w == "select"; }
bool closes(const std::string &w) { return w == "end" || w == "endsub" || w == "endfunc"; }

}  // namespace

int cmpbin_sourcelines(const CMPBINIO *io, std::vector<std::string> *lines, long *texts) {
    if (texts) *texts = 0;
    if (!io || !io->read || !lines) return CMPBIN_R_READ;
    int type = 0;
    const void *data = nullptr;
    int64_t len = 0;
    if (io->read(io->arg, &type, &data, &len) != 0 || !isHeader(type, data, len)) return CMPBIN_R_READ;
    int depth = 0;
    bool outputFlag = false;          // of the symbol read last
    std::vector<std::string> outputs; // the symbols marked as output arguments
    bool inStatement = false, hasText = false;
    std::string name;                 // the statement's 8-character name
    auto put = [&](const std::string &text) {
        const std::string w = firstWord(text);
        if (closes(w) && depth > 0) depth--;
        lines->push_back(std::string(static_cast<size_t>(2 * (depth < kMaxDepth ? depth : kMaxDepth)), ' ') + text);
        if (opens(w)) depth++;
    };
    // A statement without text: the OUTARGS line made again.
    auto endStatement = [&] {
        if (inStatement && !hasText && lower(name.substr(0, name.find(' '))) == "outargs" && !outputs.empty()) {
            std::string t = "outargs";
            for (size_t i = 0; i < outputs.size(); i++) t += (i ? ", " : " ") + outputs[i];
            put(t + ";");
        }
        inStatement = false;
    };
    for (;;) {
        const int rc = io->read(io->arg, &type, &data, &len);
        if (rc == 1) {
            endStatement();
            return CMPBIN_R_OK;
        }
        if (rc != 0 || len < 0 || (len > 0 && !data)) return CMPBIN_R_READ;
        const auto *p = static_cast<const uint8_t *>(data);
        if (type == CMPBIN_SYMBOL) {
            if (len < cmpbin::kSymFlag1 + 3) return CMPBIN_R_READ;
            outputFlag = (p[cmpbin::kSymFlag1 + 2] & SYM_F3_OUTARGS) != 0;
        } else if (type == CMPBIN_SYMNAME) {
            if (len < 1 || p[len - 1] != 0) return CMPBIN_R_READ;
            if (outputFlag) outputs.emplace_back(reinterpret_cast<const char *>(p), static_cast<size_t>(len - 1));
            outputFlag = false;
        } else if (type == CMPBIN_STMT) {
            if (len != cmpbin::kStmtLen && len != cmpbin::kStmtOldLen) return CMPBIN_R_READ;
            endStatement();
            inStatement = true;
            hasText = false;
            name.assign(reinterpret_cast<const char *>(p + cmpbin::kStName), 8);
        } else if (type == CMPBIN_STMTTEXT) {
            if (!inStatement || len < 1 || p[len - 1] != 0) return CMPBIN_R_READ;
            hasText = true;
            const std::string_view text(reinterpret_cast<const char *>(p), static_cast<size_t>(len - 1));
            const size_t first = text.find_first_not_of(' ');
            if (first == std::string_view::npos) continue;
            put(std::string(text.substr(first)));
            if (texts) ++*texts;
        }
    }
}
