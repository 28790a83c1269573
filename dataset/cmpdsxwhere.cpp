// cmpdsxwhere.cpp - the WHERE forms a read of the data-set layer takes
// (cmpdsx.h): a text of equality conditions becomes SQL whose column names
// are quoted and whose values are bound parameters, so that no value and
// no name is ever pasted into SQL as written.
//
//     also _Key_ eq "F.PKG.F" and Type eq "Function"
//  -> "_Key_" = ? AND "Type" = ?           values F.PKG.F, Function
//     upcase(_Key_) eq "m.one"
//  -> upper("_Key_") = ?                   value m.one
#include "dataset/cmpdsxint.h"

#include <cctype>
#include <cstring>
#include <strings.h>

namespace cmpdsx {

namespace {

// A forward-only cursor over text it does not own. A failed keyword or punct skips blanks at most,
// so the parser can try another form at the same place; a failed name or value may have moved
// further, and parsing ends there.
class Scanner {
public:
    explicit Scanner(std::string_view s) : s_(s) {}
    void blanks() {
        while (p_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[p_]))) p_++;
    }
    bool atEnd() {
        blanks();
        return p_ == s_.size();
    }
    bool keyword(const char *kw) {
        blanks();
        size_t n = std::strlen(kw);
        if (s_.size() - p_ < n || strncasecmp(s_.data() + p_, kw, n) != 0) return false;
        // The match must end where the word ends: "and" is not found at the start of "android",
        // nor "upper" in "upper_id".
        if (p_ + n < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[p_ + n])) || s_[p_ + n] == '_'))
            return false;
        p_ += n;
        return true;
    }
    bool punct(char c) {
        blanks();
        if (p_ < s_.size() && s_[p_] == c) {
            p_++;
            return true;
        }
        return false;
    }
    // A text between quote characters q, the quote doubled inside.
    bool quotedText(char q, std::string &out) {
        out.clear();
        if (p_ >= s_.size() || s_[p_] != q) return false;
        for (p_++; p_ < s_.size(); p_++) {
            if (s_[p_] != q) {
                out += s_[p_];
                continue;
            }
            // A doubled quote stands for one: "a""b" gives a"b. A single one closes the text;
            // without it the scan runs to the end and fails.
            if (p_ + 1 < s_.size() && s_[p_ + 1] == q) {
                out += q;
                p_++;
                continue;
            }
            p_++;
            return true;
        }
        return false;
    }
    // A column name: letters, digits, underscores, bare or in double quotes.
    bool name(std::string &out) {
        blanks();
        if (p_ < s_.size() && s_[p_] == '"') {
            if (!quotedText('"', out)) return false;
        } else {
            out.clear();
            while (p_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[p_])) || s_[p_] == '_')) out += s_[p_++];
        }
        if (out.empty() || out.size() > CMPDSX_MAX_MEMBER) return false;
        // Needed for the quoted form, which lets any character through; a bare name has already
        // passed this test.
        for (char c : out)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
        return !std::isdigit(static_cast<unsigned char>(out[0]));
    }
    bool value(std::string &out) {
        blanks();
        return quotedText('"', out) || quotedText('\'', out);
    }

private:
    std::string_view s_;
    size_t p_ = 0;
};

} // namespace

// Appends to out as it goes, so on false the conditions before the bad one are still in it. At
// least one condition is required, so an empty text is refused.
bool parseWhere(std::string_view text, std::vector<Cond> &out, std::string &why) {
    Scanner sc(text);
    sc.keyword("also");
    do {
        Cond c;
        // A bare column called upper is taken for the function here; in double quotes it is read
        // as a name.
        if (sc.keyword("upcase") || sc.keyword("upper")) {
            c.upcase = true;
            if (!sc.punct('(') || !sc.name(c.name) || !sc.punct(')')) {
                why = "upcase takes one column name";
                return false;
            }
        } else if (!sc.name(c.name)) {
            why = "a condition starts with a column name of 1 to 32 letters, digits or underscores";
            return false;
        }
        if (!sc.keyword("eq") && !sc.punct('=')) {
            why = "a column is compared with eq or =";
            return false;
        }
        if (!sc.value(c.value)) {
            why = "the value of a condition is a text between quotes";
            return false;
        }
        out.push_back(std::move(c));
    } while (sc.keyword("and"));
    // In A eq "x" or B eq "y" the loop ends before "or", and the text left over is refused here.
    if (!sc.atEnd()) {
        why = "conditions are joined by and";
        return false;
    }
    return true;
}

bool addConds(CMPDSX *d, const std::vector<Cond> &conds) {
    if (conds.empty()) return true;
    if (d->nconds + static_cast<int32_t>(conds.size()) > d->condcap) {
        // Twice the needed count: 3 held plus 2 new over a capacity of 4 gives 10. The old array
        // is released only after the copy, so a failed allocation leaves it in use.
        int32_t cap = (d->nconds + static_cast<int32_t>(conds.size())) * 2;
        auto *grown = static_cast<CMPDSXCOND *>(palloc(d, sizeof(CMPDSXCOND) * static_cast<size_t>(cap)));
        if (!grown) return false;
        if (d->conds) std::memcpy(grown, d->conds, sizeof(CMPDSXCOND) * static_cast<size_t>(d->nconds));
        pfree(d, d->conds);
        d->conds = grown;
        d->condcap = cap;
    }
    for (const Cond &c : conds) {
        CMPDSXCOND &k = d->conds[d->nconds];
        k = CMPDSXCOND{};
        // The copy checks no length; it relies on the limit Scanner::name sets.
        std::memcpy(k.name, c.name.data(), c.name.size());
        k.upcase = c.upcase;
        k.len = static_cast<int64_t>(c.value.size());
        k.value = static_cast<char *>(palloc(d, c.value.size() + 1));
        if (!k.value) return false;
        std::memcpy(k.value, c.value.data(), c.value.size());
        // Counted only once its value is held, so a failed allocation leaves no half-made
        // condition in the count; those added before it stay.
        d->nconds++;
    }
    return true;
}

// The markers follow the order of d->conds, so values must be bound in that order. Without
// conditions the text is empty, and the word WHERE is never included.
std::string condSql(const CMPDSX *d) {
    std::string sql;
    for (int32_t i = 0; i < d->nconds; i++) {
        const CMPDSXCOND &c = d->conds[i];
        sql += i ? " AND " : "";
        sql += c.upcase ? "upper(" + quoted(c.name) + ")" : quoted(c.name);
        sql += " = ?";
    }
    return sql;
}

} // namespace cmpdsx
