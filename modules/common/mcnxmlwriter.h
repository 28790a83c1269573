// mcnxmlwriter.h - the XML writer of the procedure modules: libxml2's
// xmlTextWriter into memory, with one rule for text XML cannot hold.
//
// Every name, attribute value, text and character-data section passes
// through xml_clean first: a byte that does not start or continue valid
// UTF-8, and a character that XML 1.0 does not allow (the control
// characters other than tab, line feed and carriage return, U+FFFE,
// U+FFFF), becomes U+FFFD, so a document this writer makes is always
// well-formed whatever bytes it is given.  The writer escapes the markup
// characters; a character-data section that would hold "]]>" is split
// there.  Writing stops at the first failure (memory): ok() says so and
// text() answers what was written before it.
#ifndef MODULES_COMMON_MCNXMLWRITER_H
#define MODULES_COMMON_MCNXMLWRITER_H

#include <string>
#include <string_view>

namespace mcnxml {

// s with every invalid UTF-8 byte and every character XML cannot hold
// replaced by U+FFFD.
std::string xml_clean(std::string_view s);

class Writer {
public:
    Writer();
    ~Writer();
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    void start(const char *name);
    void attribute(const char *name, std::string_view value);
    void text(std::string_view value);
    void cdata(std::string_view value);
    // Text written as it stands, for a tag whose exact bytes a client was
    // promised (its values made by attribute_text); the writer does not
    // see the elements such text opens or closes.
    void raw(std::string_view text);
    // An element without content ends as <a/>; endFull always writes the
    // end tag (<a></a>).
    void end();
    void endFull();
    // The text written so far (no XML declaration, no line end): the
    // caller has ended every element it started.
    std::string finish();
    bool ok() const { return ok_; }

private:
    struct Impl;
    Impl *impl_;
    bool ok_ = true;
};

// value as the writer writes it inside an attribute's quotes, for a value
// that goes into a request made from a template.
std::string attribute_text(std::string_view value);

} // namespace mcnxml

#endif
