// Source lines of a program (slots 118 and 279): the statements of the
// context's current compile state one line at a time, each indented by its
// nesting (three more blanks than the statement before, never more than its
// own column nor more than 20), a line of seven blanks for each source line
// between statements, and a statement text of several lines cut at its
// line feeds.  The stored source of a function keeps its package: with a
// function record, a FUNCTION statement ends in pkg="name".
//
// Each line is a NUL-terminated block of the kernel's general pool (host
// vector word 5), which the caller gives back to that pool.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "base/cmpsttext.h"
#include "modules/common/mcn.h"
#include "modules/morvane/cmpstep.h"
#include "runtime/cmpfunc.h"

namespace {

constexpr uint16_t kFunctionHeader = 65, kNoIndent = 28;
constexpr int64_t kMaxIndent = 20;
constexpr int kGapBlanks = 7;

std::string stmtText(GCMP *ctx, const CMPSTMT *st) { return cmpqk_sttext(ctx, st); }

int64_t columnOf(const CMPSTMT *st) {
    const auto c = static_cast<int64_t>(static_cast<int8_t>(st->srcpos & 0xFF));
    return std::clamp<int64_t>(c, 0, kMaxIndent);
}
int64_t lineOf(const CMPSTMT *st) { return (st->srcpos - (st->srcpos & 0xFF)) / 256; }

char *handOut(const std::string &line) {
    auto *pool = mcn_hostvec ? static_cast<QKHostPool *>(mcn_hostvec[QKHV_POOL]) : nullptr;
    auto *block = pool ? static_cast<char *>(pool->alloc(pool, line.size() + 1, 0x3006)) : nullptr;
    if (!block) return nullptr;
    std::memcpy(block, line.data(), line.size());
    block[line.size()] = 0;
    return block;
}

char *nextLine(CMPSRCITER *it, const CMPFUNC *func) {
    CMPSTATE *cs = it && it->ctx ? it->ctx->cs : nullptr;
    if (!cs || !cs->sthead) return nullptr;
    if (!it->started) {
        it->started = 1;
        it->indent = 0;
        it->offset = 0;
        it->stmt = cs->sthead[cs->curlist];
        it->line = it->stmt ? lineOf(it->stmt) : 0;
    }
    for (CMPSTMT *st; (st = it->stmt) != nullptr;) {
        const std::string text = stmtText(it->ctx, st);
        if (it->offset > 0) {
            // The rest of a statement of several lines.
            std::string_view rest = text.substr(static_cast<size_t>(std::min<int64_t>(it->offset, text.size())));
            size_t nl = rest.find('\n');
            if (nl == std::string_view::npos) {
                it->offset = 0;
                it->stmt = st->next;
                return handOut(std::string(rest));
            }
            it->offset += static_cast<int64_t>(nl) + 1;
            return handOut(std::string(rest.substr(0, nl)));
        }
        it->indent = st->kind == kNoIndent ? 0 : std::min(it->indent + 3, columnOf(st));
        if (it->line < lineOf(st)) {
            it->line++;
            return handOut(std::string(kGapBlanks, ' '));
        }
        it->line++;
        if (text.empty()) {
            it->stmt = st->next;
            continue;
        }
        std::string_view first = text;
        size_t nl = text.find('\n');
        if (nl != std::string_view::npos) {
            first = text.substr(0, nl);
            it->offset = static_cast<int64_t>(nl) + 1;
        } else {
            it->stmt = st->next;
        }
        std::string line(static_cast<size_t>(it->indent), ' ');
        line.append(first);
        if (st->kind == kFunctionHeader && func && func->pkgname && func->pkgnamelen > 0) {
            size_t semi = line.rfind(';');
            if (semi != std::string::npos)
                line.replace(semi, 1, " pkg=\"" + std::string(func->pkgname, static_cast<size_t>(func->pkgnamelen)) +
                                          "\";");
        }
        return handOut(line);
    }
    return nullptr;
}

}  // namespace

extern "C" {

// Slot 118.
char *cmpsrc_nextline(CMPSRCITER *it) { return nextLine(it, nullptr); }

// Slot 279.
char *cmpsrc_nextstmt(CMPSRCITER *it, const CMPFUNC *func) { return nextLine(it, func); }

}  // extern "C"
