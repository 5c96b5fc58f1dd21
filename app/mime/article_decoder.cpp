#include "mime/article_decoder.h"

#include "ascii.h"
#include "mime/readable_text.h"
#include "mime/text_charset.h"

#include <gmime/gmime.h>

#include <memory>
#include <optional>

namespace mime {

namespace {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};
using GChars = std::unique_ptr<char, GFree>;

// GMime is set up on first use, once for all threads; a fetch run of plain
// articles never needs it.
GMimeParserOptions* ParserOptions() {
    static GMimeParserOptions* const options = [] {
        g_mime_init();
        GMimeParserOptions* created = g_mime_parser_options_new();
        // Raw 8-bit header text, as in Utf8OrWindows1252.
        const char* fallback[] = {"utf-8", "windows-1252", nullptr};
        g_mime_parser_options_set_fallback_charsets(created, fallback);
        return created;
    }();
    return options;
}

const HeaderField* FindField(const std::vector<HeaderField>& headers, std::string_view name) {
    for (const HeaderField& field : headers) {
        if (ascii::EqualIgnoringCase(field.Name, name))
            return &field;
    }
    return nullptr;
}

bool IsMimeField(std::string_view name) {
    return ascii::StartsWithIgnoringCase(name, "Content-") ||
           ascii::EqualIgnoringCase(name, "MIME-Version");
}

bool IdentityTransferEncoding(const HeaderField* field) {
    if (field == nullptr)
        return true;
    const std::string_view value = ascii::Trimmed(field->Value);
    return ascii::EqualIgnoringCase(value, "7bit") || ascii::EqualIgnoringCase(value, "8bit") ||
           ascii::EqualIgnoringCase(value, "binary");
}

// A Content-Type that says nothing but "text/plain" and perhaps a charset,
// format and delsp, each once, the latter two as plain tokens.
struct PlainTextType {
    std::string_view Charset; // "" for none
    bool Flowed = false;
    bool DelSp = false;
    bool OnlyCharset = true; // no format or delsp either
};

// Nothing when the value has anything more (a comment, another parameter,
// another type, a value needing the parser's rules) and must go through the
// parser.
std::optional<PlainTextType> PlainTextContentType(std::string_view value) {
    if (value.find_first_of("(\\") != std::string_view::npos)
        return std::nullopt;
    std::size_t semicolon = value.find(';');
    if (!ascii::EqualIgnoringCase(ascii::Trimmed(value.substr(0, semicolon)), "text/plain"))
        return std::nullopt;
    PlainTextType type;
    bool charsetGiven = false;
    bool formatGiven = false;
    bool delSpGiven = false;
    while (semicolon != std::string_view::npos) {
        const std::size_t start = semicolon + 1;
        semicolon = value.find(';', start);
        const std::string_view parameter = ascii::Trimmed(value.substr(start, semicolon - start));
        if (parameter.empty())
            continue;
        const std::size_t equals = parameter.find('=');
        if (equals == std::string_view::npos)
            return std::nullopt;
        const std::string_view name = ascii::Trimmed(parameter.substr(0, equals));
        std::string_view text = ascii::Trimmed(parameter.substr(equals + 1));
        if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
            text = text.substr(1, text.size() - 2);
        bool* given = nullptr;
        if (ascii::EqualIgnoringCase(name, "charset")) {
            if (text.empty() || text.find('"') != std::string_view::npos)
                return std::nullopt;
            given = &charsetGiven;
            type.Charset = text;
        } else if (!IsCharsetToken(text)) {
            return std::nullopt;
        } else if (ascii::EqualIgnoringCase(name, "format")) {
            given = &formatGiven;
            type.Flowed = ascii::EqualIgnoringCase(text, "flowed");
        } else if (ascii::EqualIgnoringCase(name, "delsp")) {
            given = &delSpGiven;
            type.DelSp = ascii::EqualIgnoringCase(text, "yes");
        } else {
            return std::nullopt;
        }
        if (*given)
            return std::nullopt;
        *given = true;
    }
    type.OnlyCharset = !formatGiven && !delSpGiven;
    return type;
}

// Control characters (a decoded CR LF above all) would end the line a
// header is written on and spill the rest into the text.
std::string OneLineText(std::string text) {
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    }
    return text;
}

// An unstructured header's value as UTF-8 on one line. Raw 8-bit text that is
// not UTF-8 is read in the body's declared charset, or guessed like an
// undeclared body. Encoded words are decoded; a sender that encoded a value
// already holding encoded words is undone too, a few levels deep.
std::string DecodeHeaderText(std::string_view value, std::string_view bodyCharset) {
    std::string text = IsAscii(value) ? std::string(value) : TextToUtf8(value, bodyCharset);
    for (int level = 0; level < 3 && text.find("=?") != std::string::npos; ++level) {
        GChars decoded(g_mime_utils_header_decode_text(ParserOptions(), text.c_str()));
        if (!decoded)
            break;
        // GMime's result is UTF-8; this keeps that a promise.
        std::string next = WithoutC1Controls(Utf8OrWindows1252(decoded.get()));
        if (next == text)
            break;
        text = std::move(next);
    }
    return OneLineText(std::move(text));
}

bool IsType(GMimeObject* object, const char* type, const char* subtype) {
    GMimeContentType* contentType = g_mime_object_get_content_type(object);
    return contentType != nullptr && g_mime_content_type_is_type(contentType, type, subtype);
}

bool IsInline(GMimeObject* object) {
    GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(object);
    return disposition == nullptr || !g_mime_content_disposition_is_attachment(disposition);
}

bool IsToken(std::string_view text) {
    if (text.empty())
        return false;
    for (char c : text) {
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F ||
            std::string_view("()<>@,;:\\\"/[]?=").find(c) != std::string_view::npos)
            return false;
    }
    return true;
}

// A Content-Type that is not "type/subtype", or whose type no standard names,
// says nothing a reader can trust (RFC 2045 makes an invalid one text/plain).
bool UnreadableContentType(GMimeObject* object) {
    const char* raw = g_mime_object_get_header(object, "Content-Type");
    if (raw == nullptr)
        return false; // the default, text/plain or message/rfc822 in a digest
    std::string_view value(raw);
    value = ascii::Trimmed(value.substr(0, value.find(';')));
    const std::size_t slash = value.find('/');
    if (slash == std::string_view::npos)
        return true;
    const std::string_view type = ascii::Trimmed(value.substr(0, slash));
    if (!IsToken(type) || !IsToken(ascii::Trimmed(value.substr(slash + 1))))
        return true;
    for (std::string_view known : {"text", "image", "audio", "video", "application", "multipart",
                                   "message", "font", "model"}) {
        if (ascii::EqualIgnoringCase(type, known))
            return false;
    }
    return true;
}

// Few control characters and no NUL: a reader can show it as it is.
bool LooksLikeText(std::string_view bytes) {
    std::size_t controls = 0;
    for (char c : bytes) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte == 0)
            return false;
        if ((byte < 0x20 && c != '\t' && c != '\r' && c != '\n' && c != '\f' && c != 0x1B) ||
            byte == 0x7F)
            ++controls;
    }
    return controls * 100 <= bytes.size();
}

bool OnlyBase64Characters(std::string_view bytes) {
    for (char c : bytes) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=' || c == ' ' ||
                        c == '\t' || c == '\r' || c == '\n';
        if (!ok)
            return false;
    }
    return true;
}

std::string StreamBytes(GMimeStream* stream) {
    GObjectPtr<GMimeStream> memory(g_mime_stream_mem_new());
    g_mime_stream_write_to_stream(stream, memory.get());
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(memory.get()));
    return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

// The part's content with its transfer encoding undone. Text that only
// claims base64 (a mailer that labelled a plain body wrongly) is taken as
// it is, as mail readers do, rather than decoded into garbage.
std::string DecodedContent(GMimePart* part) {
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (content == nullptr)
        return {};
    GObjectPtr<GMimeStream> memory(g_mime_stream_mem_new());
    g_mime_data_wrapper_write_to_stream(content, memory.get());
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(memory.get()));
    std::string decoded(reinterpret_cast<const char*>(bytes->data), bytes->len);
    if (g_mime_data_wrapper_get_encoding(content) == GMIME_CONTENT_ENCODING_BASE64 &&
        !LooksLikeText(decoded)) {
        if (GMimeStream* encodedStream = g_mime_data_wrapper_get_stream(content)) {
            g_mime_stream_reset(encodedStream);
            std::string encoded = StreamBytes(encodedStream);
            g_mime_stream_reset(encodedStream);
            if (!OnlyBase64Characters(encoded) && LooksLikeText(encoded))
                return encoded;
        }
    }
    return decoded;
}

bool IsInlineText(GMimeObject* object, const char* subtype) {
    return GMIME_IS_PART(object) && IsType(object, "text", subtype) && IsInline(object);
}

// Text a reader shows: text/plain, any text/ type but HTML (RFC 2046 reads an
// unknown one as plain), and a text-looking part whose type is unreadable.
bool IsReadableText(GMimeObject* object) {
    if (!GMIME_IS_PART(object) || !IsInline(object))
        return false;
    if (UnreadableContentType(object))
        return LooksLikeText(DecodedContent(GMIME_PART(object)));
    return IsType(object, "text", "*") && !IsType(object, "text", "html");
}

bool ContainsPlainText(GMimeObject* object) {
    if (IsReadableText(object))
        return true;
    if (!GMIME_IS_MULTIPART(object))
        return false;
    GMimeMultipart* multipart = GMIME_MULTIPART(object);
    for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i) {
        if (ContainsPlainText(g_mime_multipart_get_part(multipart, i)))
            return true;
    }
    return false;
}

std::size_t DecodedSize(GMimeObject* object) {
    GObjectPtr<GMimeStream> counter(g_mime_stream_null_new());
    if (GMIME_IS_PART(object)) {
        if (GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(object)))
            g_mime_data_wrapper_write_to_stream(content, counter.get());
    } else if (GMIME_IS_MESSAGE_PART(object)) {
        if (GMimeMessage* message = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object)))
            g_mime_object_write_to_stream(GMIME_OBJECT(message), nullptr, counter.get());
    } else {
        g_mime_object_write_to_stream(object, nullptr, counter.get());
    }
    return GMIME_STREAM_NULL(counter.get())->written;
}

// A name or type from the article, on one line of valid UTF-8.
std::string OneLine(const char* text) {
    return OneLineText(Utf8OrWindows1252(text));
}

std::string AttachmentLine(GMimeObject* object) {
    const char* filename = g_mime_object_get_content_disposition_parameter(object, "filename");
    if (filename == nullptr || *filename == '\0')
        filename = g_mime_object_get_content_type_parameter(object, "name");
    // A forwarded article is known by its subject.
    if ((filename == nullptr || *filename == '\0') && GMIME_IS_MESSAGE_PART(object)) {
        if (GMimeMessage* message = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object)))
            filename = g_mime_message_get_subject(message);
    }
    std::string type = "application/octet-stream";
    if (GMimeContentType* contentType = g_mime_object_get_content_type(object)) {
        GChars mimeType(g_mime_content_type_get_mime_type(contentType));
        if (mimeType)
            type = OneLine(mimeType.get());
    }
    for (char& c : type)
        c = ascii::Lower(c);
    const std::size_t size = DecodedSize(object);
    return "[Attachment: " +
           (filename != nullptr && *filename != '\0' ? OneLine(filename) : "unnamed") + ", " +
           type + ", " + std::to_string(size) + (size == 1 ? " byte" : " bytes") +
           ", not included]\r\n";
}

bool ParameterIs(GMimeObject* object, const char* name, std::string_view expected) {
    const char* value = g_mime_object_get_content_type_parameter(object, name);
    return value != nullptr && ascii::EqualIgnoringCase(ascii::Trimmed(value), expected);
}

std::string PartText(GMimePart* part, bool html) {
    GMimeObject* object = GMIME_OBJECT(part);
    const char* charset = g_mime_object_get_content_type_parameter(object, "charset");
    const std::string text =
        TextToUtf8(DecodedContent(part), charset ? ascii::Trimmed(charset) : "");
    std::string lines;
    if (html)
        lines = WithCrLf(HtmlToText(text));
    else if (ParameterIs(object, "format", "flowed"))
        lines = WithCrLf(UnflowText(text, ParameterIs(object, "delsp", "yes")));
    else
        lines = WithCrLf(text);
    if (!lines.empty() && lines.back() != '\n')
        lines.append("\r\n");
    return lines;
}

// Forwarded articles inside forwarded articles: past this depth each is
// one attachment line, so a crafted article cannot recurse without end.
constexpr int MaxForwardedDepth = 8;

// The readable pieces of a MIME tree, in order.
class BodyRenderer {
public:
    explicit BodyRenderer(int forwardedDepth = 0) : forwardedDepth_(forwardedDepth) {}

    void Render(GMimeObject* object, bool htmlAsText) {
        if (GMIME_IS_MULTIPART(object)) {
            GMimeMultipart* multipart = GMIME_MULTIPART(object);
            if (IsType(object, "multipart", "alternative")) {
                RenderAlternative(multipart);
                return;
            }
            for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i)
                Render(g_mime_multipart_get_part(multipart, i), htmlAsText);
            return;
        }
        if (GMIME_IS_MESSAGE_PART(object) && forwardedDepth_ < MaxForwardedDepth) {
            RenderForwarded(object);
        } else if (IsReadableText(object)) {
            NoteCharset(object);
            Add(PartText(GMIME_PART(object), false));
        } else if (htmlAsText && IsInlineText(object, "html")) {
            NoteCharset(object);
            Add(PartText(GMIME_PART(object), true));
        } else {
            Add(AttachmentLine(object));
        }
    }

    // The charset the first text part declares ("" for none): raw 8-bit
    // header text is most likely in it.
    const std::string& FirstCharset() const { return firstCharset_; }

    // One blank line between pieces.
    std::string Joined() const {
        std::string body;
        for (const std::string& piece : pieces_) {
            if (!body.empty())
                body.append("\r\n");
            body.append(piece);
        }
        return body;
    }

private:
    // The plain text, or else the best the alternatives offer.
    void RenderAlternative(GMimeMultipart* multipart) {
        const int count = g_mime_multipart_get_count(multipart);
        auto first = [&](auto&& accept) -> GMimeObject* {
            for (int i = 0; i < count; ++i) {
                GMimeObject* part = g_mime_multipart_get_part(multipart, i);
                if (accept(part))
                    return part;
            }
            return nullptr;
        };
        GMimeObject* chosen = first([](GMimeObject* o) { return IsInlineText(o, "plain"); });
        if (!chosen)
            chosen = first(IsReadableText);
        if (!chosen) {
            chosen =
                first([](GMimeObject* o) { return GMIME_IS_MULTIPART(o) && ContainsPlainText(o); });
        }
        if (!chosen)
            chosen = first([](GMimeObject* o) { return IsInlineText(o, "html"); });
        if (!chosen)
            chosen = first([](GMimeObject* o) { return GMIME_IS_MULTIPART(o); });
        if (!chosen && count > 0)
            chosen = g_mime_multipart_get_part(multipart, count - 1);
        if (chosen)
            Render(chosen, true);
    }

    // A forwarded article or a digest's entry, as mail readers show it: its
    // sender, date and subject, then its own text.
    void RenderForwarded(GMimeObject* object) {
        GMimeMessage* message = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        if (message == nullptr) {
            Add(AttachmentLine(object));
            return;
        }
        std::string piece = "----- Forwarded message -----\r\n";
        auto addField = [&](const char* name, const char* value) {
            if (value != nullptr && *value != '\0')
                piece.append(name).append(": ").append(OneLine(value)).append("\r\n");
        };
        if (InternetAddressList* from = g_mime_message_get_from(message)) {
            GChars text(internet_address_list_to_string(from, nullptr, FALSE));
            addField("From", text.get());
        }
        addField("Date", g_mime_object_get_header(GMIME_OBJECT(message), "Date"));
        addField("Subject", g_mime_message_get_subject(message));
        piece.append("\r\n");
        if (GMimeObject* body = g_mime_message_get_mime_part(message)) {
            BodyRenderer inner(forwardedDepth_ + 1);
            inner.Render(body, !ContainsPlainText(body));
            piece.append(inner.Joined());
        }
        Add(std::move(piece));
    }

    void NoteCharset(GMimeObject* object) {
        if (noted_)
            return;
        noted_ = true;
        if (const char* charset = g_mime_object_get_content_type_parameter(object, "charset"))
            firstCharset_ = ascii::Trimmed(charset);
    }

    void Add(std::string piece) {
        if (!piece.empty())
            pieces_.push_back(std::move(piece));
    }

    int forwardedDepth_;
    bool noted_ = false;
    std::string firstCharset_;
    std::vector<std::string> pieces_;
};

// The header block and the body, copied once, straight into the stream the
// parser reads.
GObjectPtr<GMimeObject> ParsedEntity(std::string_view headerBlock, std::string_view body) {
    GByteArray* bytes =
        g_byte_array_sized_new(static_cast<guint>(headerBlock.size() + body.size()));
    g_byte_array_append(bytes, reinterpret_cast<const guint8*>(headerBlock.data()),
                        static_cast<guint>(headerBlock.size()));
    g_byte_array_append(bytes, reinterpret_cast<const guint8*>(body.data()),
                        static_cast<guint>(body.size()));
    GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_byte_array(bytes));
    GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    return GObjectPtr<GMimeObject>(g_mime_parser_construct_part(parser.get(), ParserOptions()));
}

// The boundary of the first line that looks like a MIME delimiter, "--"
// and up to 70 characters a boundary may hold; empty when there is none.
std::string FirstDelimiter(std::string_view body) {
    for (std::size_t start = 0; start < body.size();) {
        std::size_t end = body.find('\n', start);
        if (end == std::string_view::npos)
            end = body.size();
        std::string_view line = body.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        if (line.size() < 3 || line.size() > 72 || line.substr(0, 2) != "--")
            continue;
        const std::string_view boundary = line.substr(2);
        if (boundary.find_first_of("\"\\") == std::string_view::npos && IsAscii(boundary))
            return std::string(boundary);
    }
    return {};
}

// The one Content-Transfer-Encoding of an article, when its value is a
// plain name the parser reads the same way; none given is the default.
std::optional<GMimeContentEncoding> PlainTransferEncoding(const std::vector<HeaderField>& headers) {
    const HeaderField* found = nullptr;
    for (const HeaderField& field : headers) {
        if (!ascii::EqualIgnoringCase(field.Name, "Content-Transfer-Encoding"))
            continue;
        if (found != nullptr)
            return std::nullopt;
        found = &field;
    }
    if (found == nullptr)
        return GMIME_CONTENT_ENCODING_DEFAULT;
    static constexpr std::pair<std::string_view, GMimeContentEncoding> Names[] = {
        {"7bit", GMIME_CONTENT_ENCODING_7BIT},
        {"8bit", GMIME_CONTENT_ENCODING_8BIT},
        {"binary", GMIME_CONTENT_ENCODING_BINARY},
        {"base64", GMIME_CONTENT_ENCODING_BASE64},
        {"quoted-printable", GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE}};
    for (const auto& [name, encoding] : Names) {
        if (ascii::EqualIgnoringCase(found->Value, name))
            return encoding;
    }
    return std::nullopt;
}

// Base64 or quoted-printable undone by GMime's own decoder, fed as its data
// wrapper feeds it (4096 bytes at a time), so the result is the parser's to
// the byte.
std::string TransferDecoded(std::string_view encoded, GMimeContentEncoding encoding) {
    constexpr std::size_t Chunk = 4096;
    GMimeEncoding state;
    g_mime_encoding_init_decode(&state, encoding);
    std::string decoded(g_mime_encoding_outlen(&state, Chunk) + 16, '\0');
    std::size_t written = 0;
    const auto reserve = [&](std::size_t inputSize) {
        const std::size_t needed = written + g_mime_encoding_outlen(&state, inputSize) + 16;
        if (decoded.size() < needed)
            decoded.resize(std::max(needed, decoded.size() * 2));
    };
    for (std::size_t at = 0; at < encoded.size(); at += Chunk) {
        const std::size_t size = std::min(Chunk, encoded.size() - at);
        reserve(size);
        written +=
            g_mime_encoding_step(&state, encoded.data() + at, size, decoded.data() + written);
    }
    reserve(0);
    written += g_mime_encoding_flush(&state, "", 0, decoded.data() + written);
    decoded.resize(written);
    return decoded;
}

// An article that is one text/plain part (no attachment, no HTML, no
// parameter the parser would read differently) rendered without the
// parser: what BodyRenderer makes of the parsed part, piece for piece.
std::optional<std::string> SinglePlainPartText(const std::vector<HeaderField>& headers,
                                               std::string_view body, const PlainTextType& type,
                                               GMimeContentEncoding encoding) {
    if (FindField(headers, "Content-Disposition") != nullptr ||
        (!type.Charset.empty() && !IsCharsetToken(type.Charset)))
        return std::nullopt;
    std::string content;
    if (encoding == GMIME_CONTENT_ENCODING_BASE64 ||
        encoding == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE) {
        content = TransferDecoded(body, encoding);
        // As DecodedContent: plain text that only claims base64 is taken as
        // it is.
        if (encoding == GMIME_CONTENT_ENCODING_BASE64 && !LooksLikeText(content) &&
            !OnlyBase64Characters(body) && LooksLikeText(body))
            content.assign(body);
    } else {
        content.assign(body);
    }
    const std::string text = TextToUtf8(content, type.Charset);
    std::string lines = type.Flowed ? WithCrLf(UnflowText(text, type.DelSp)) : WithCrLf(text);
    if (!lines.empty() && lines.back() != '\n')
        lines.append("\r\n");
    return lines;
}

struct MimeText {
    std::string Body;
    std::string Charset; // the first text part's, "" for none
};

MimeText MimeBody(const std::vector<HeaderField>& headers, std::string_view body) {
    std::string headerBlock;
    for (const HeaderField& field : headers) {
        if (!IsMimeField(field.Name))
            continue;
        headerBlock.append(field.Name).append(": ");
        // A stray line break would end the header block early.
        for (char c : field.Value)
            headerBlock.push_back(c == '\r' || c == '\n' ? ' ' : c);
        headerBlock.append("\r\n");
    }
    headerBlock.append("\r\n");

    GObjectPtr<GMimeObject> root = ParsedEntity(headerBlock, body);
    if (!root)
        return {};
    // A multipart that names no boundary, or one its body never uses: its
    // first "--" line is one, as mail readers guess. Otherwise the whole body
    // would be shown, boundary lines and part headers included.
    if (GMIME_IS_MULTIPART(root.get()) &&
        (g_mime_object_get_content_type_parameter(root.get(), "boundary") == nullptr ||
         g_mime_multipart_get_count(GMIME_MULTIPART(root.get())) == 0)) {
        if (const std::string boundary = FirstDelimiter(body); !boundary.empty()) {
            GChars mimeType(
                g_mime_content_type_get_mime_type(g_mime_object_get_content_type(root.get())));
            std::string guessed = "Content-Type: ";
            guessed.append(mimeType ? mimeType.get() : "multipart/mixed")
                .append("; boundary=\"")
                .append(boundary)
                .append("\"\r\n\r\n");
            if (GObjectPtr<GMimeObject> reparsed = ParsedEntity(guessed, body))
                root = std::move(reparsed);
        }
    }
    BodyRenderer renderer;
    renderer.Render(root.get(), !ContainsPlainText(root.get()));
    return {renderer.Joined(), renderer.FirstCharset()};
}

bool HasVisibleText(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") != std::string_view::npos;
}

} // namespace

DecodedArticle DecodeArticle(const std::vector<HeaderField>& headers, std::string_view body,
                             std::size_t lineWidth) {
    DecodedArticle article;
    std::string bodyCharset;
    const HeaderField* contentType = nullptr;
    int contentTypes = 0;
    for (const HeaderField& field : headers) {
        if (ascii::EqualIgnoringCase(field.Name, "Content-Type")) {
            contentType = &field;
            ++contentTypes;
        }
    }
    // Most articles: no MIME, or MIME that only names the text's charset.
    // Their body needs no parser; line ends are left exactly as received.
    std::optional<PlainTextType> plainType;
    if (contentTypes <= 1) {
        plainType = contentType == nullptr ? std::optional<PlainTextType>(PlainTextType{})
                                           : PlainTextContentType(contentType->Value);
    }
    const auto encoding = plainType && contentType != nullptr
                              ? PlainTransferEncoding(headers)
                              : std::optional<GMimeContentEncoding>();
    std::optional<std::string> singlePart;
    if (plainType && plainType->OnlyCharset &&
        IdentityTransferEncoding(FindField(headers, "Content-Transfer-Encoding"))) {
        article.Body = TextToUtf8(body, plainType->Charset);
        bodyCharset = plainType->Charset;
    } else if (encoding &&
               (singlePart = SinglePlainPartText(headers, body, *plainType, *encoding))) {
        // One text part, quoted-printable, base64 or flowed: the parser's
        // result without the parser.
        article.Body = std::move(*singlePart);
        bodyCharset = plainType->Charset;
        if (!HasVisibleText(article.Body) && HasVisibleText(body))
            article.Body = WithCrLf(UndeclaredTextToUtf8(body));
    } else {
        MimeText text = MimeBody(headers, body);
        article.Body = std::move(text.Body);
        bodyCharset = std::move(text.Charset);
        if (!HasVisibleText(article.Body) && HasVisibleText(body))
            article.Body = WithCrLf(UndeclaredTextToUtf8(body));
    }
    article.Body = WrapLongLines(std::move(article.Body), lineWidth);

    const HeaderField* from = FindField(headers, "From");
    const HeaderField* subject = FindField(headers, "Subject");
    // Raw 8-bit header text of an article that declares no charset is most
    // likely in the body's: a detector reads a whole body far better than a
    // subject.
    if (bodyCharset.empty() && ((from != nullptr && !IsAscii(from->Value)) ||
                                (subject != nullptr && !IsAscii(subject->Value))))
        bodyCharset = DetectedCharset(body);
    if (from != nullptr)
        article.From = DecodeHeaderText(from->Value, bodyCharset);
    if (subject != nullptr)
        article.Subject = DecodeHeaderText(subject->Value, bodyCharset);
    return article;
}

std::string DateStamp(const std::string& dateHeader) {
    (void)ParserOptions(); // GMime set up
    GDateTime* when = g_mime_utils_header_decode_date(dateHeader.c_str());
    if (!when)
        return {};
    GChars text(g_date_time_format(when, "%Y%m%d%H%M%S%z"));
    g_date_time_unref(when);
    return text ? std::string(text.get()) : std::string();
}

} // namespace mime
