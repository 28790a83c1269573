// mcnxmlwriter.cpp - the XML writer of the procedure modules (see
// mcnxmlwriter.h) over libxml2's xmlTextWriter.
#include "modules/common/mcnxmlwriter.h"

#include <dlfcn.h>
#include <libxml/xmlwriter.h>

#include <cstdint>
#include <mutex>

#include "qkutf8char.h"

namespace mcnxml {

namespace {

const xmlChar *X(const char *s) { return reinterpret_cast<const xmlChar *>(s); }

// The length of the valid UTF-8 character XML allows at p, or 0.
size_t allowedChar(const unsigned char *p, const unsigned char *end) {
    uint32_t cp = 0;
    const size_t n = qkUtf8Char(p, end, &cp);
    if (n == 0) return 0;
    if (cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') return 0;
    return cp == 0xFFFE || cp == 0xFFFF ? 0 : n;
}

// libxml2 makes process-wide state once (the lock of its name
// dictionaries, under pthread_once) and keeps it for the life of the
// process.  A module that brings libxml2 in as a shared library is unloaded
// by the kernel after its step, and libxml2 would go with it when no one
// else holds it: that state would be lost (a leak per load, as a leak
// checker reports it) and made again by the next load.  libxml2 therefore
// stays loaded from the first writer on; the modules themselves may still
// be unloaded.  (Linked into the module itself, the module stays.)
void keepLibxml2() {
    static std::once_flag once;
    std::call_once(once, [] {
        Dl_info info{};
        if (dladdr(reinterpret_cast<void *>(&xmlNewTextWriterMemory), &info) != 0 && info.dli_fname)
            dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    });
}

} // namespace

std::string xml_clean(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    const auto *p = reinterpret_cast<const unsigned char *>(s.data());
    const unsigned char *end = p + s.size();
    while (p < end) {
        const size_t n = allowedChar(p, end);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++p;
        } else {
            out.append(reinterpret_cast<const char *>(p), n);
            p += n;
        }
    }
    return out;
}

struct Writer::Impl {
    xmlBufferPtr buffer = nullptr;
    xmlTextWriterPtr writer = nullptr;
};

Writer::Writer() : impl_(new Impl) {
    keepLibxml2();
    impl_->buffer = xmlBufferCreate();
    if (impl_->buffer) impl_->writer = xmlNewTextWriterMemory(impl_->buffer, 0);
    ok_ = impl_->writer != nullptr;
}

Writer::~Writer() {
    if (impl_->writer) xmlFreeTextWriter(impl_->writer);
    if (impl_->buffer) xmlBufferFree(impl_->buffer);
    delete impl_;
}

void Writer::start(const char *name) {
    if (ok_) ok_ = xmlTextWriterStartElement(impl_->writer, X(xml_clean(name).c_str())) >= 0;
}

void Writer::attribute(const char *name, std::string_view value) {
    if (ok_)
        ok_ = xmlTextWriterWriteAttribute(impl_->writer, X(xml_clean(name).c_str()), X(xml_clean(value).c_str())) >= 0;
}

void Writer::text(std::string_view value) {
    if (ok_ && !value.empty()) ok_ = xmlTextWriterWriteString(impl_->writer, X(xml_clean(value).c_str())) >= 0;
}

void Writer::cdata(std::string_view value) {
    // "]]>" inside the text ends one section after its "]]" and starts the
    // next before its ">".
    const std::string clean = xml_clean(value);
    const std::string_view v(clean);
    size_t at = 0;
    for (;;) {
        if (!ok_) return;
        const size_t cut = v.find("]]>", at);
        const std::string piece(v.substr(at, cut == std::string_view::npos ? std::string_view::npos : cut + 2 - at));
        ok_ = xmlTextWriterWriteCDATA(impl_->writer, X(piece.c_str())) >= 0;
        if (cut == std::string_view::npos) return;
        at = cut + 2;
    }
}

void Writer::raw(std::string_view text) {
    if (ok_ && !text.empty()) ok_ = xmlTextWriterWriteRawLen(impl_->writer, X(std::string(text).c_str()), static_cast<int>(text.size())) >= 0;
}

void Writer::end() {
    if (ok_) ok_ = xmlTextWriterEndElement(impl_->writer) >= 0;
}

void Writer::endFull() {
    if (ok_) ok_ = xmlTextWriterFullEndElement(impl_->writer) >= 0;
}

std::string Writer::finish() {
    if (impl_->writer && xmlTextWriterFlush(impl_->writer) < 0) ok_ = false;
    if (!impl_->buffer) return {};
    const xmlChar *content = xmlBufferContent(impl_->buffer);
    return std::string(content ? reinterpret_cast<const char *>(content) : "",
                       static_cast<size_t>(xmlBufferLength(impl_->buffer)));
}

std::string attribute_text(std::string_view value) {
    Writer w;
    w.start("a");
    w.attribute("v", value);
    w.end();
    const std::string doc = w.finish();
    // <a v="...."/>: the text between the quotes.
    const size_t open = doc.find('"'), close = doc.rfind('"');
    if (!w.ok() || open == std::string::npos || close <= open) return {};
    return doc.substr(open + 1, close - open - 1);
}

} // namespace mcnxml
