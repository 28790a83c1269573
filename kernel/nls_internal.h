// nls_internal.h - what the files of the national-language service share.
#ifndef KERNEL_NLS_INTERNAL_H
#define KERNEL_NLS_INTERNAL_H

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "qknls.h"

namespace qknls {

// The objects of one locale: the wide number object and the UTF-8 locale
// object share the separators taken from the locale data at creation.
struct LocaleObjs {
    QKNumber number;
    QKU8Locale u8;
    char32_t decimal = U'.';
    char32_t group = U',';
    std::string name;
};

// Makes the objects of a locale, or null when the name is unknown.
std::unique_ptr<LocaleObjs> makeLocale(const std::string &name);
// The objects of a locale whose separators the caller already knows.
std::unique_ptr<LocaleObjs> makeLocaleWith(const std::string &name, char32_t decimal, char32_t group);

// The separators of "en_US", the service's default locale, as ICU's locale
// data gives them: the default is made without reading that data (most
// processes never format for another locale).  A unit test holds them
// equal to ICU's.
inline constexpr char32_t kEnUsDecimal = U'.';
inline constexpr char32_t kEnUsGroup = U',';

// The service's private state (QKNls.kernel_private).
struct State {
    std::mutex lock;                                       // guards `locales`
    std::map<std::string, std::unique_ptr<LocaleObjs>> locales;
    LocaleObjs *enUS = nullptr;                            // fast path of "en_US"
    int32_t sessionCei = QK_CEI_UTF8;
};

}  // namespace qknls

#endif
