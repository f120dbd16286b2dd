// The character set of the locale the program was started in, for reading
// typed text: UTF-8 and ASCII by the decoder's own rules, any other
// multibyte set through the C library.
#include <langinfo.h>

#include <clocale>
#include <cstring>
#include <cwchar>

#include "platform/posix/platform.h"

namespace korval {

namespace {

// A set the C library knows (ISO 8859, EUC, ...): wchar_t is a code point.
class LibraryCharset : public Charset {
   public:
    CharacterRead read(std::string_view bytes) const override {
        std::mbstate_t state = {};
        wchar_t character = 0;
        std::size_t length = std::mbrtowc(&character, bytes.data(), bytes.size(), &state);
        if (length == static_cast<std::size_t>(-2)) return {0, 0, false};
        if (length == static_cast<std::size_t>(-1) || length == 0) return {1, 0, false};
        bool valid = character > 0 && static_cast<unsigned long>(character) <= 0x10FFFF;
        return {length, static_cast<char32_t>(character), valid};
    }
};

}  // namespace

const Charset& locale_charset() {
    // LC_CTYPE only: the character set is all the keys need, and the rest
    // of the program keeps the C locale's rules.
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    if (std::strcmp(codeset, "UTF-8") == 0) return utf8_charset();
    if (std::strcmp(codeset, "ANSI_X3.4-1968") == 0) return ascii_charset();
    static const LibraryCharset library;
    return library;
}

}  // namespace korval
