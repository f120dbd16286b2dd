// The character set of standard input's text: the console's input code
// page, or the system's ANSI code page where there is no console.
#include <windows.h>

#include "platform/win32/platform.h"

namespace korval {

namespace {

// A Windows code page of one or two bytes a character.
class CodePageCharset : public Charset {
   public:
    explicit CodePageCharset(UINT code_page) : code_page_(code_page) {}

    CharacterRead read(std::string_view bytes) const override {
        auto lead = static_cast<BYTE>(bytes[0]);
        std::size_t length = IsDBCSLeadByteEx(code_page_, lead) ? 2 : 1;
        if (bytes.size() < length) return {0, 0, false};
        WCHAR wide[2];
        int units = MultiByteToWideChar(code_page_, MB_ERR_INVALID_CHARS, bytes.data(),
                                        static_cast<int>(length), wide, 2);
        if (units == 1 && (wide[0] < 0xD800 || wide[0] > 0xDFFF)) return {length, wide[0], true};
        return {1, 0, false};
    }

   private:
    UINT code_page_;
};

}  // namespace

const Charset& locale_charset() {
    UINT code_page = GetConsoleCP();
    if (code_page == 0) code_page = GetACP();
    if (code_page == CP_UTF8) return utf8_charset();
    static const CodePageCharset charset(code_page);
    return charset;
}

}  // namespace korval
