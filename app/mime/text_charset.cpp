#include "mime/text_charset.h"

#include "ascii.h"

#include <glib.h>
#include <iconv.h>
#include <uchardet.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <type_traits>

namespace mime {

namespace {

constexpr std::string_view ReplacementCharacter = "\xEF\xBF\xBD";

// Charsets in which ASCII bytes are ASCII characters. The others (UTF-7 and
// UTF-16 spell letters differently, ISO-2022 switches sets by escapes) must
// go through iconv even when every byte is below 0x80.
bool AsciiCompatible(std::string_view charset) {
    for (std::string_view prefix : {"utf-7", "utf7", "utf-16", "utf16", "utf-32", "utf32", "ucs",
                                    "unicode", "iso-2022", "hz"}) {
        if (ascii::StartsWithIgnoringCase(charset, prefix))
            return false;
    }
    return true;
}

// Labels that Utf8OrWindows1252 reads better than iconv would: ISO-8859-1 is
// written by programs that send Windows-1252 (its quotes in 0x80-0x9F), and a
// wrong US-ASCII or UTF-8 label is the commonest lie.
bool HandledByFallback(std::string_view charset) {
    for (std::string_view label : {"us-ascii", "ascii", "utf-8", "utf8", "iso-8859-1", "iso8859-1",
                                   "iso_8859-1", "latin1", "windows-1252", "cp1252"}) {
        if (ascii::EqualIgnoringCase(charset, label))
            return true;
    }
    return false;
}

// A charset name from an article goes to iconv_open only if it looks like one;
// glibc reads suffixes such as "//TRANSLIT" from the name.
bool PlausibleCharsetName(std::string_view charset) {
    return charset.size() <= 40 && IsCharsetToken(charset);
}

bool ValidUtf8WithMultiByte(std::string_view bytes) {
    bool multiByte = false;
    for (std::size_t i = 0; i < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = Utf8CharLength(bytes, i);
        if (length == 0)
            return false;
        multiByte = true;
        i += length;
    }
    return multiByte;
}

// The whole text through iconv; false at the first byte sequence the set does
// not define, so the caller can fall back.
bool IconvToUtf8(std::string_view bytes, const std::string& charset, std::string& out) {
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    out.assign(bytes.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    std::size_t written = 0;
    bool ok = true;
    bool flushed = false;
    while (ok && !flushed) {
        char* outPtr = out.data() + written;
        std::size_t outLeft = out.size() - written;
        // Once the input is used up, a null input flushes a stateful set's
        // pending shift back to its initial state.
        const bool flushing = inLeft == 0;
        const std::size_t result = flushing ? iconv(cd, nullptr, nullptr, &outPtr, &outLeft)
                                            : iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        written = out.size() - outLeft;
        if (result == static_cast<std::size_t>(-1)) {
            if (errno == E2BIG)
                out.resize(out.size() * 2);
            else
                ok = false;
        } else if (flushing) {
            flushed = true;
        }
    }
    iconv_close(cd);
    out.resize(written);
    return ok;
}

// A set for Latin-script languages. A detector tells them apart badly on the
// few accented letters of a short article, and a wrong guess garbles what
// Windows-1252 reads nearly right.
bool LatinScriptCharset(std::string_view charset) {
    for (std::string_view name :
         {"ISO-8859-1",   "ISO-8859-2",   "ISO-8859-3",   "ISO-8859-4",
          "ISO-8859-9",   "ISO-8859-10",  "ISO-8859-13",  "ISO-8859-14",
          "ISO-8859-15",  "ISO-8859-16",  "WINDOWS-1250", "WINDOWS-1252",
          "WINDOWS-1254", "WINDOWS-1257", "WINDOWS-1258", "MAC-CENTRALEUROPE",
          "MAC-ROMAN",    "IBM850",       "IBM852",       "IBM437",
          "VISCII"}) {
        if (ascii::EqualIgnoringCase(charset, name))
            return true;
    }
    return false;
}

} // namespace

std::string DetectedCharset(std::string_view bytes) {
    if (IsAscii(bytes) || ValidUtf8WithMultiByte(bytes))
        return {};
    // Text in another script is mostly bytes above 0x7F; Latin text has an
    // accented letter here and there, which Windows-1252 reads anyway. Only
    // the former is worth the detector's time.
    const std::size_t high = static_cast<std::size_t>(std::count_if(
        bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }));
    if (high * 8 < bytes.size())
        return {};
    // A detector is costly to set up; each thread keeps one.
    thread_local const std::unique_ptr<std::remove_pointer_t<uchardet_t>,
                                       decltype(&uchardet_delete)>
        detector(uchardet_new(), uchardet_delete);
    if (!detector)
        return {};
    uchardet_reset(detector.get());
    if (uchardet_handle_data(detector.get(), bytes.data(), bytes.size()) != 0)
        return {};
    uchardet_data_end(detector.get());
    const char* name = uchardet_get_charset(detector.get());
    const std::string_view found = name != nullptr ? name : "";
    if (found.empty() || HandledByFallback(found) || LatinScriptCharset(found) ||
        !PlausibleCharsetName(found))
        return {};
    return std::string(found);
}

namespace {

SingleByteTable BuildTable(const char* iconvName, bool reserveLineEnd) {
    SingleByteTable table;
    iconv_t cd = iconv_open("UTF-8", iconvName);
    for (int byte = 0; byte < 256; ++byte) {
        std::string& utf8 = table.ToUtf8[static_cast<std::size_t>(byte)];
        char in = static_cast<char>(byte);
        char buffer[8];
        char* inPtr = &in;
        char* outPtr = buffer;
        std::size_t inLeft = 1;
        std::size_t outLeft = sizeof buffer;
        if (cd != reinterpret_cast<iconv_t>(-1) &&
            iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1) &&
            outPtr != buffer) {
            utf8.assign(buffer, static_cast<std::size_t>(outPtr - buffer));
        } else {
            utf8 = ReplacementCharacter;
        }
        if (byte < 0x80 || utf8 == ReplacementCharacter || (reserveLineEnd && byte == 0xE3))
            continue;
        const gunichar codePoint = g_utf8_get_char(utf8.c_str());
        table.FromCodePoint.emplace(codePoint, static_cast<unsigned char>(byte));
    }
    if (cd != reinterpret_cast<iconv_t>(-1))
        iconv_close(cd);
    return table;
}

} // namespace

bool IsAscii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

bool IsCharsetToken(std::string_view text) {
    if (text.empty())
        return false;
    for (char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == ':';
        if (!ok)
            return false;
    }
    return true;
}

void AppendUtf8(std::string& out, char32_t codePoint) {
    char buffer[6];
    const gint length = g_unichar_to_utf8(static_cast<gunichar>(codePoint), buffer);
    out.append(buffer, static_cast<std::size_t>(length));
}

std::size_t Utf8CharLength(std::string_view text, std::size_t at) {
    const gunichar c =
        g_utf8_get_char_validated(text.data() + at, static_cast<gssize>(text.size() - at));
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2))
        return 0;
    return static_cast<std::size_t>(g_utf8_skip[static_cast<unsigned char>(text[at])]);
}

std::string Utf8OrWindows1252(std::string_view bytes) {
    // Valid UTF-8, by far the commonest, comes back as it is: GLib's check
    // is the one Utf8CharLength makes, only faster.
    if (g_utf8_validate_len(bytes.data(), bytes.size(), nullptr))
        return std::string(bytes);
    const SingleByteTable& windows = Windows1252Table();
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    std::size_t asciiStart = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x80) {
            ++i;
            continue;
        }
        out.append(bytes.substr(asciiStart, i - asciiStart));
        if (const std::size_t length = Utf8CharLength(bytes, i); length > 0) {
            out.append(bytes.substr(i, length));
            i += length;
        } else {
            out.append(windows.ToUtf8[byte]);
            ++i;
        }
        asciiStart = i;
    }
    out.append(bytes.substr(asciiStart));
    return out;
}

std::string UndeclaredTextToUtf8(std::string_view bytes) {
    if (IsAscii(bytes) || ValidUtf8WithMultiByte(bytes))
        return std::string(bytes);
    if (const std::string detected = DetectedCharset(bytes); !detected.empty()) {
        std::string out;
        if (IconvToUtf8(bytes, detected, out))
            return WithoutC1Controls(std::move(out));
    }
    return Utf8OrWindows1252(bytes);
}

std::string WithoutC1Controls(std::string text) {
    // In UTF-8 a C1 control is 0xC2 followed by 0x80-0x9F.
    std::size_t at = text.find('\xC2');
    if (at == std::string::npos)
        return text;
    const SingleByteTable& windows = Windows1252Table();
    std::string out;
    out.reserve(text.size() + 16);
    std::size_t copied = 0;
    for (; at != std::string::npos && at + 1 < text.size(); at = text.find('\xC2', at + 1)) {
        const unsigned char next = static_cast<unsigned char>(text[at + 1]);
        if (next < 0x80 || next > 0x9F)
            continue;
        out.append(text, copied, at - copied);
        const std::string& replacement = windows.ToUtf8[next];
        // The five bytes Windows-1252 leaves undefined stay what they were.
        out.append(replacement == ReplacementCharacter ? text.substr(at, 2) : replacement);
        copied = at + 2;
        ++at;
    }
    out.append(text, copied, std::string::npos);
    return out;
}

std::string TextToUtf8(std::string_view bytes, std::string_view charset) {
    if (!PlausibleCharsetName(charset))
        charset = {};
    const bool asciiCompatible = charset.empty() || AsciiCompatible(charset);
    if (asciiCompatible && IsAscii(bytes))
        return std::string(bytes);
    if (charset.empty())
        return UndeclaredTextToUtf8(bytes);
    if (HandledByFallback(charset))
        return Utf8OrWindows1252(bytes);
    // Valid UTF-8 beyond ASCII under a single-byte label was written by a
    // program that labelled its output wrongly; read as labelled it would be
    // two or three odd letters per character.
    if (asciiCompatible && ValidUtf8WithMultiByte(bytes))
        return std::string(bytes);
    std::string out;
    if (IconvToUtf8(bytes, std::string(charset), out))
        return WithoutC1Controls(std::move(out));
    return Utf8OrWindows1252(bytes);
}

const SingleByteTable& Windows1252Table() {
    static const SingleByteTable table = BuildTable("WINDOWS-1252", false);
    return table;
}

const SingleByteTable& Cp437Table() {
    static const SingleByteTable table = BuildTable("IBM437", true);
    return table;
}

const SingleByteTable& Latin1Table() {
    static const SingleByteTable table = BuildTable("ISO-8859-1", true);
    return table;
}

} // namespace mime
