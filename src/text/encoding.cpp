// UTF-8, code page 437 and character widths.
#include "text/encoding.h"

#include <iterator>

namespace korval::text {

namespace {

// Code page 437 as the PC's character generator draws it: the control
// range 1-31 and 127 are pictures, not controls.
// clang-format off
constexpr char32_t cp437_table[256] = {
    // 0x00
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    // 0x10
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    // 0x20
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    // 0x30
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    // 0x40
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    // 0x50
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    // 0x60
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    // 0x70
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    // 0x80
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    // 0x90
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    // 0xA0
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    // 0xB0
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    // 0xC0
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    // 0xD0
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    // 0xE0
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    // 0xF0
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
// clang-format on

constexpr char32_t replacement = 0xFFFD;

// Both ends are inclusive, so {0x23F0, 0x23F0} covers exactly one character.
struct Range {
    char32_t first, last;
};

// East Asian Wide and Fullwidth characters and the emoji shown as pictures.
// clang-format off
constexpr Range wide_ranges[] = {
    {0x1100, 0x115F}, {0x231A, 0x231B}, {0x2329, 0x232A}, {0x23E9, 0x23EC}, {0x23F0, 0x23F0},
    {0x23F3, 0x23F3}, {0x25FD, 0x25FE}, {0x2614, 0x2615}, {0x2648, 0x2653}, {0x267F, 0x267F},
    {0x2693, 0x2693}, {0x26A1, 0x26A1}, {0x26AA, 0x26AB}, {0x26BD, 0x26BE}, {0x26C4, 0x26C5},
    {0x26CE, 0x26CE}, {0x26D4, 0x26D4}, {0x26EA, 0x26EA}, {0x26F2, 0x26F3}, {0x26F5, 0x26F5},
    {0x26FA, 0x26FA}, {0x26FD, 0x26FD}, {0x2705, 0x2705}, {0x270A, 0x270B}, {0x2728, 0x2728},
    {0x274C, 0x274C}, {0x274E, 0x274E}, {0x2753, 0x2755}, {0x2757, 0x2757}, {0x2795, 0x2797},
    {0x27B0, 0x27B0}, {0x27BF, 0x27BF}, {0x2B1B, 0x2B1C}, {0x2B50, 0x2B50}, {0x2B55, 0x2B55},
    {0x2E80, 0x303E}, {0x3041, 0x33FF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xA000, 0xA4CF},
    {0xA960, 0xA97F}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFE10, 0xFE19}, {0xFE30, 0xFE6F},
    {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6}, {0x16FE0, 0x16FE4}, {0x17000, 0x18CFF},
    {0x1B000, 0x1B2FF}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E},
    {0x1F191, 0x1F19A}, {0x1F200, 0x1F202}, {0x1F210, 0x1F23B}, {0x1F240, 0x1F248},
    {0x1F250, 0x1F251}, {0x1F260, 0x1F265}, {0x1F300, 0x1F320}, {0x1F32D, 0x1F335},
    {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3},
    {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E}, {0x1F440, 0x1F440},
    {0x1F442, 0x1F4FC}, {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567},
    {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596}, {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F},
    {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2}, {0x1F6D5, 0x1F6D7},
    {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB}, {0x1F90C, 0x1F93A},
    {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD},
    {0x30000, 0x3FFFD},
};

// Combining marks, joiners, direction marks and variation selectors: they
// take no cell of their own.
constexpr Range zero_width_ranges[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2},
    {0x05C4, 0x05C5}, {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670},
    {0x06D6, 0x06DC}, {0x06DF, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0E31, 0x0E31},
    {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1160, 0x11FF}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
    {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F},
    {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF},
};
// clang-format on

template <std::size_t N>
bool in_ranges(const Range (&ranges)[N], char32_t cp) {
    // Sorted and disjoint: a binary search for the last range starting at or before cp.
    std::size_t low = 0, high = N;
    // Ends with low equal to the number of ranges whose first is at or below cp. For 0x2330 in
    // wide_ranges that is 3, so the candidate is entry 2, {0x2329, 0x232A}, and the answer is
    // false.
    while (low < high) {
        std::size_t mid = (low + high) / 2;
        if (ranges[mid].first <= cp)
            low = mid + 1;
        else
            high = mid;
    }
    // When cp lies before the first range low is 0, and low - 1 would wrap around to a huge index.
    return low > 0 && cp <= ranges[low - 1].last;
}

// Plain char may be signed, so byte 0xE9 could come out negative. The cast keeps comparisons,
// shifts and the index into cp437_table within 0 to 255.
unsigned char byte_at(const char* bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes[at]);
}

// Continuation bytes have 10 as their top two bits, which is the range 0x80 to 0xBF.
bool is_continuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// The length test comes first so that a text shorter than the prefix is never read past its end.
bool starts_with(const char* bytes, std::size_t length, const char* prefix, std::size_t n) {
    if (length < n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (bytes[i] != prefix[i]) return false;
    return true;
}

}  // namespace

// --- UTF-8 ---------------------------------------------------------------

std::size_t utf8_sequence_length(const char* bytes, std::size_t length, std::size_t at) {
    // Needs at < length, since the lead byte is read before any length check.
    unsigned char lead = byte_at(bytes, at);
    if (lead < 0x80) return 1;
    std::size_t n;
    char32_t cp, least;
    // Each branch keeps the payload bits of the lead and sets least, the smallest character that
    // needs n bytes. A result below it is an overlong form: E0 80 AF decodes to 0x2F, under the
    // 0x800 of three bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2, cp = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3, cp = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4, cp = lead & 0x07, least = 0x10000;
    } else {
        return 0;  // a continuation byte, an overlong lead (C0, C1) or F5-FF
    }
    // Subtracting cannot wrap because at is below length. A sequence that runs past the end is
    // turned down here, before the loop could read beyond the buffer.
    if (length - at < n) return 0;
    for (std::size_t i = 1; i < n; ++i) {
        unsigned char b = byte_at(bytes, at + i);
        if (!is_continuation(b)) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    // The lead byte alone cannot rule these out: ED A0 80 gives the surrogate 0xD800, and F4 90 80
    // 80 gives 0x110000.
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

char32_t decode_utf8(const char* bytes, std::size_t length, std::size_t* at) {
    std::size_t n = utf8_sequence_length(bytes, length, *at);
    // Moving on by one byte keeps a reading loop from standing still and lets the next byte start
    // a character of its own: E2 41 reads as U+FFFD, then as the letter A.
    if (n == 0) {
        ++*at;
        return replacement;
    }
    unsigned char lead = byte_at(bytes, *at);
    // The shifted mask drops the length bits of the lead: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. The sequence was already checked, so the bits are joined without further tests.
    char32_t cp = n == 1 ? lead : lead & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i) cp = (cp << 6) | (byte_at(bytes, *at + i) & 0x3F);
    *at += n;
    return cp;
}

std::size_t encode_utf8(char32_t cp, char* out) {
    // Replaced before the size is chosen, so a value that cannot be encoded takes the three-byte
    // branch.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = replacement;
    auto put = [out](std::size_t i, unsigned v) { out[i] = static_cast<char>(v); };
    if (cp < 0x80) {
        put(0, cp);
        return 1;
    }
    if (cp < 0x800) {
        // The lead carries the high bits and the second byte the low six: U+00E9 becomes C3 A9.
        put(0, 0xC0 | (cp >> 6));
        put(1, 0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        put(0, 0xE0 | (cp >> 12));
        put(1, 0x80 | ((cp >> 6) & 0x3F));
        put(2, 0x80 | (cp & 0x3F));
        return 3;
    }
    put(0, 0xF0 | (cp >> 18));
    put(1, 0x80 | ((cp >> 12) & 0x3F));
    put(2, 0x80 | ((cp >> 6) & 0x3F));
    put(3, 0x80 | (cp & 0x3F));
    return 4;
}

void append_utf8(std::string& out, char32_t cp) {
    char bytes[4];
    // encode_utf8 fills bytes while the arguments are evaluated, so append finds them ready and
    // takes just the count returned.
    out.append(bytes, encode_utf8(cp, bytes));
}

std::size_t cut_length(const char* bytes, std::size_t length, std::size_t limit,
                       Encoding encoding) {
    if (length <= limit) return length;
    if (!is_utf8_text(encoding)) return limit;
    // A valid sequence is at most 4 bytes: only the last 3 before the cut
    // can start one that the cut would split.
    std::size_t from = limit >= 3 ? limit - 3 : 0;
    // Looks at the starts limit - 1 back to limit - 3 for a sequence that crosses the cut. With
    // bytes 61 E2 82 AC and limit 3, the byte 82 starts nothing, then E2 at 1 would end at 4, so
    // the cut moves back to 1.
    for (std::size_t at = limit; at > from; --at) {
        std::size_t start = at - 1;
        std::size_t n = utf8_sequence_length(bytes, length, start);
        // A length of 0 is a stray byte, which may stand last before the cut, and a length of 1
        // cannot cross it.
        if (n > 1 && start + n > limit) return start;
    }
    return limit;
}

// --- Encodings of files ------------------------------------------------------

Encoding decide_encoding(const char* bytes, std::size_t length) {
    // The mark settles the matter before validity is looked at, so a marked file stays UTF-8 even
    // with invalid bytes further on.
    if (starts_with(bytes, length, "\xEF\xBB\xBF", 3)) return Encoding::utf8;
    bool beyond_ascii = false;
    for (std::size_t at = 0; at < length;) {
        std::size_t n = utf8_sequence_length(bytes, length, at);
        // One byte that fits no sequence decides for the whole file, however much valid UTF-8 came
        // before it.
        if (n == 0) return Encoding::cp437;
        beyond_ascii = beyond_ascii || n > 1;
        at += n;
    }
    // An empty file never enters the loop and counts as ASCII.
    return beyond_ascii ? Encoding::utf8 : Encoding::ascii;
}

Refusal refusal_of(const char* bytes, std::size_t length) {
    // Tested before the NUL search, because ASCII characters stored as UTF-16 contain NUL bytes
    // and would otherwise be reported as nul_byte.
    if (starts_with(bytes, length, "\xFF\xFE", 2) || starts_with(bytes, length, "\xFE\xFF", 2))
        return Refusal::utf16;
    for (std::size_t at = 0; at < length; ++at)
        if (bytes[at] == '\0') return Refusal::nul_byte;
    return Refusal::none;
}

bool almost_utf8(const char* bytes, std::size_t length) {
    std::size_t valid = 0, invalid = 0;
    for (std::size_t at = 0; at < length;) {
        std::size_t n = utf8_sequence_length(bytes, length, at);
        if (n == 0) {
            ++invalid;
            ++at;
        } else {
            // Only multi-byte sequences count as valid. Plain ASCII says nothing about the
            // encoding and would outweigh the invalid bytes in nearly any text.
            valid += n > 1 ? 1 : 0;
            at += n;
        }
    }
    // Three valid sequences and one stray byte give true; one of each gives false, and so does
    // wholly valid UTF-8.
    return invalid > 0 && valid > invalid;
}

// --- Characters ------------------------------------------------------------

char32_t Reader::next() {
    // ASCII text holds UTF-8 once something is typed into it.
    if (is_utf8_text(encoding_)) return decode_utf8(bytes_, length_, &at_);
    // One byte is one character here, so the position moves by exactly one, even for byte 0.
    return cp437_to_unicode(byte_at(bytes_, at_++));
}

bool append_encoded(std::string& out, char32_t cp, Encoding encoding) {
    // NUL is turned away first, which leaves 0 from cp437_of_unicode below with the single meaning
    // of no such character.
    if (cp == 0) return false;
    if (is_utf8_text(encoding)) {
        // encode_utf8 would put U+FFFD in place of these; refusing them first lets the caller
        // learn that nothing was added.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        append_utf8(out, cp);
        return true;
    }
    unsigned char byte = cp437_of_unicode(cp);
    if (byte == 0) return false;
    out += static_cast<char>(byte);
    return true;
}

char32_t cp437_to_unicode(unsigned char ch) {
    return cp437_table[ch];
}

unsigned char cp437_of_unicode(char32_t cp) {
    if (cp < 128) return static_cast<unsigned char>(cp);
    // The search covers the upper half only, so a picture from the control range, such as U+263A,
    // gives 0 and not a control byte.
    for (int ch = 128; ch < 256; ++ch)
        if (cp437_table[ch] == cp) return static_cast<unsigned char>(ch);
    return 0;
}

// The shortcut stops just short of 0x0300, the first combining mark, and of 0x25FD, which is in
// wide_ranges. Moving either bound up would give those characters one cell.
int char_width(char32_t cp) {
    // Latin, and code page 437's frames, blocks, shades and shapes (every
    // screen is mostly these): no search.
    if (cp < 0x300 || (cp >= 0x2500 && cp < 0x25FD)) return 1;
    if (in_ranges(zero_width_ranges, cp)) return 0;
    return in_ranges(wide_ranges, cp) ? 2 : 1;
}

std::size_t text_width(const char* bytes, std::size_t length, Encoding encoding) {
    std::size_t width = 0;
    // Ends on any input, because next() moves on by at least one byte, even over invalid ones.
    for (Reader reader(bytes, length, encoding); !reader.done();)
        width += static_cast<std::size_t>(char_width(reader.next()));
    return width;
}

std::size_t cut_to_width(const char* bytes, std::size_t length, std::size_t cells,
                         Encoding encoding) {
    std::size_t used = 0, kept = 0;
    for (Reader reader(bytes, length, encoding); !reader.done();) {
        // The width is added before the test, so a wide character that would straddle the edge is
        // left out whole: two wide characters in 3 cells make used 2, then 4, and only the first
        // is kept. Zero-width characters after the last one that fits leave used unchanged and
        // stay with it.
        used += static_cast<std::size_t>(char_width(reader.next()));
        if (used > cells) break;
        kept = reader.position();
    }
    return kept;
}

}  // namespace korval::text
