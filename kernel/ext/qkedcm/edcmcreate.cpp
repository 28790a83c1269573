// edcmcreate.cpp - reading the CREATE TABLE texts of the data-connection
// service, whose labels and formats come as bound parameters so that no
// label text is ever pasted into SQL.
#include "kernel/ext/qkedcm/edcmcreate.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "qkedcm.h"

namespace qkedcm {

namespace {

// Reads CREATE TABLE texts with a small scanner and turns declared column types into SQL types and
// sizes. Scanner holds one position in the text; its readers skip blanks first and move past what
// they accept. parseCreate calls them in the order of the grammar and fills a CreateSpec,
// numbering the parameter markers as it meets them. quoteIdent writes a name in the quoted form
// that ident reads, and declaredType reads back type texts such as those parseCreate builds.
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
    // The next word (letters, digits, underscores), upper-cased.
    bool word(std::string &out) {
        blanks();
        out.clear();
        while (p_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[p_])) || s_[p_] == '_'))
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(s_[p_++])));
        return !out.empty();
    }
    // Matches a whole word in any case, so kw must be given in capitals: "label" matches LABEL,
    // "labels" does not. On a mismatch the position goes back, which lets the caller try an
    // optional clause and then read the same text as something else.
    bool keyword(const char *kw) {
        size_t save = p_;
        std::string w;
        if (word(w) && w == kw) return true;
        p_ = save;
        return false;
    }
    bool punct(char c) {
        blanks();
        if (p_ < s_.size() && s_[p_] == c) {
            p_++;
            return true;
        }
        return false;
    }
    // Reads a quoted or a plain name and keeps its case. An empty name, or a quoted one without
    // its closing quote, gives false.
    bool ident(std::string &out) {
        blanks();
        out.clear();
        if (p_ < s_.size() && s_[p_] == '"') {
            for (p_++; p_ < s_.size(); p_++) {
                if (s_[p_] == '"') {
                    // A doubled quote inside a quoted name stands for one quote, so "a""b" is read
                    // as a"b.
                    if (p_ + 1 < s_.size() && s_[p_ + 1] == '"') {
                        out += '"';
                        p_++;
                        continue;
                    }
                    p_++;
                    return !out.empty();
                }
                out += s_[p_];
            }
            return false;
        }
        size_t start = p_;
        while (p_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[p_])) || s_[p_] == '_')) p_++;
        out.assign(s_.substr(start, p_ - start));
        return !out.empty();
    }
    // Stops taking digits once the value has passed kMaxCharLength, so v cannot overflow however
    // long the digits run. The value returned may therefore be just too large, and the caller has
    // to check the range; digits left unread then also fail the caller's test for the closing
    // parenthesis.
    bool number(int &out) {
        blanks();
        size_t start = p_;
        long v = 0;
        while (p_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p_])) && v <= kMaxCharLength)
            v = v * 10 + (s_[p_++] - '0');
        out = static_cast<int>(v);
        return p_ > start;
    }

private:
    std::string_view s_;
    size_t p_ = 0;
};

} // namespace

// Looks at the first two words alone, so a text that passes here can still be refused by
// parseCreate.
bool isCreateTable(std::string_view sql) {
    Scanner sc(sql);
    return sc.keyword("CREATE") && sc.keyword("TABLE");
}

// Clears spec first, then fills it as it reads. On false, why holds the message and spec may be
// partly filled, so it should not be used; on true, why is left as it was.
bool parseCreate(std::string_view sql, CreateSpec &spec, std::string &why) {
    Scanner sc(sql);
    spec = CreateSpec{};
    if (!sc.keyword("CREATE") || !sc.keyword("TABLE")) {
        why = "expected CREATE TABLE and a table name";
        return false;
    }
    // A table named if has to be quoted: word stops at a quote, so the quoted name is not taken
    // for this keyword.
    if (sc.keyword("IF")) {
        if (!sc.keyword("NOT") || !sc.keyword("EXISTS")) {
            why = "expected IF NOT EXISTS";
            return false;
        }
        spec.ifNotExists = true;
    }
    if (!sc.ident(spec.table)) {
        why = "expected CREATE TABLE and a table name";
        return false;
    }
    if (!sc.punct('(')) {
        why = "expected ( after the table name";
        return false;
    }
    // The body runs before the comma is tested, so at least one column is required and a comma
    // before the closing parenthesis is an error.
    do {
        CreateColumn c;
        std::string type;
        if (!sc.ident(c.name) || !sc.word(type)) {
            why = "expected a column name and its type";
            return false;
        }
        if (type == "DOUBLE" || type == "TIMESTAMP") {
            c.type = type;
        } else if (type == "CHAR") {
            int n = 0;
            if (!sc.punct('(') || !sc.number(n) || !sc.punct(')') || n < 1 || n > kMaxCharLength) {
                why = "expected CHAR(n) with n from 1 to 32767";
                return false;
            }
            // The type is rebuilt in one spelling, so "char( 8 )" is kept as "CHAR(8)", a form
            // declaredType accepts; it would refuse a blank before the closing parenthesis.
            c.type = "CHAR(" + std::to_string(n) + ")";
        } else {
            why = "column type " + type + " is not DOUBLE, TIMESTAMP or CHAR(n)";
            return false;
        }
        if (sc.keyword("LABEL")) {
            if (!sc.punct('?')) {
                why = "LABEL takes a parameter marker";
                return false;
            }
            // Markers are numbered from 1 across the whole statement. For a DOUBLE LABEL ? FORMAT
            // ?, b CHAR(8) FORMAT ? the label of a is 1, its format 2 and the format of b 3. LABEL
            // has to come before FORMAT, since each is tried once in this order.
            c.labelParam = ++spec.paramCount;
        }
        if (sc.keyword("FORMAT")) {
            if (!sc.punct('?')) {
                why = "FORMAT takes a parameter marker";
                return false;
            }
            c.formatParam = ++spec.paramCount;
        }
        spec.columns.push_back(std::move(c));
    } while (sc.punct(','));
    // Nothing but blanks may follow the parenthesis, so a closing semicolon is refused too.
    if (!sc.punct(')') || !sc.atEnd()) {
        why = "expected ) at the end of the column list";
        return false;
    }
    return true;
}

std::string quoteIdent(std::string_view name) {
    std::string q = "\"";
    for (char c : name) {
        // Doubling each quote keeps a name from ending its own quoting: a"b becomes "a""b".
        if (c == '"') q += '"';
        q += c;
    }
    q += '"';
    return q;
}

// Compares without regard to case and sets sqltype and size only when it returns true. A null
// decl, which SQLite gives for a column that is an expression, is false, as is any type not listed
// here, such as VARCHAR(20).
bool declaredType(const char *decl, int &sqltype, int &size) {
    if (!decl) return false;
    // REAL and INTEGER are the numeric columns of a table made with the
    // sqlite3 tool: their values (numbers, NULL as ".") read as doubles.
    if (strcasecmp(decl, "DOUBLE") == 0 || strcasecmp(decl, "REAL") == 0 || strcasecmp(decl, "INTEGER") == 0 ||
        strcasecmp(decl, "INT") == 0) {
        sqltype = QKEDCM_SQL_DOUBLE;
        size = 8;
        return true;
    }
    if (strcasecmp(decl, "TIMESTAMP") == 0) {
        sqltype = QKEDCM_SQL_TIMESTAMP;
        size = 8;
        return true;
    }
    if (strncasecmp(decl, "CHAR(", 5) == 0) {
        char *end = nullptr;
        long n = std::strtol(decl + 5, &end, 10);
        // The parenthesis must follow the digits and end the text: "CHAR(8)" gives size 8, while
        // "CHAR()", "CHAR(0)" and "CHAR(8) NOT" are refused.
        if (end == decl + 5 || std::strcmp(end, ")") != 0 || n < 1 || n > kMaxCharLength) return false;
        sqltype = QKEDCM_SQL_CHAR;
        size = static_cast<int>(n);
        return true;
    }
    return false;
}

} // namespace qkedcm
