/*
 * Parses JSON text by recursive descent into juce::var values. parseJson builds a JsonReader over
 * the text, and readDocument reads one value and allows only whitespace after it. readValue picks
 * an object, array, string, literal or number reader by the first character. Each reader advances
 * the shared position pos and returns empty on malformed input, which passes straight up to the
 * caller. Strings are gathered as UTF-8 bytes with escapes decoded, then turned into juce::String,
 * and nesting depth is capped.
 */
#include "webbridge/webview/JsonValue.h"

#include <cerrno>
#include <cstdlib>
#include <string>

namespace kestrune::web
{
namespace
{
class JsonReader
{
public:
    explicit JsonReader (std::string_view textToRead) : text (textToRead) {}

    std::optional<juce::var> readDocument()
    {
        auto value = readValue (0);
        skipSpace();

        // Text left after the value, as in "1 2", makes the whole document invalid.
        if (! value.has_value() || pos != text.size())
            return std::nullopt;

        return value;
    }

private:
    static constexpr int maxDepth = 512;

    std::optional<juce::var> readValue (int depth)
    {
        skipSpace();

        // depth counts the containers entered; past maxDepth the document is rejected instead of
        // recursing further.
        if (pos >= text.size() || depth > maxDepth)
            return std::nullopt;

        switch (text[pos])
        {
            case '{': return readObject (depth);
            case '[': return readArray (depth);
            case '"':
            {
                auto s = readString();
                return s ? std::optional<juce::var> (juce::var (juce::String::fromUTF8 (s->data(), (int) s->size())))
                         : std::nullopt;
            }
            case 't': return readWord ("true", juce::var (true));
            case 'f': return readWord ("false", juce::var (false));
            case 'n': return readWord ("null", juce::var());
            // Any other character goes to readNumber, which rejects it when no digit follows an
            // optional minus.
            default:  return readNumber();
        }
    }

    std::optional<juce::var> readWord (std::string_view word, juce::var value)
    {
        // substr stops at the end of the text, so a cut-off "tru" simply fails the comparison;
        // letters after a whole word, as in "trueX", are left for the caller to reject.
        if (text.substr (pos, word.size()) != word)
            return std::nullopt;

        pos += word.size();
        return value;
    }

    std::optional<juce::var> readNumber()
    {
        const auto start = pos;
        bool integral = true;

        if (pos < text.size() && text[pos] == '-')
            ++pos;

        const auto digitsStart = pos;

        while (pos < text.size() && isDigit (text[pos]))
            ++pos;

        // A lone "-" or a leading "." has no integer digits and fails; leading zeros such as "007"
        // are accepted.
        if (pos == digitsStart)
            return std::nullopt;

        if (pos < text.size() && text[pos] == '.')
        {
            integral = false;
            ++pos;

            if (! skipDigits())
                return std::nullopt;
        }

        if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E'))
        {
            integral = false;
            ++pos;

            if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
                ++pos;

            if (! skipDigits())
                return std::nullopt;
        }

        // Copied out because strtoll and strtod need a terminated string, which a string_view
        // slice is not.
        const std::string number (text.substr (start, pos - start));

        if (integral)
        {
            errno = 0;
            const auto asInteger = std::strtoll (number.c_str(), nullptr, 10);

            // An integer outside int64 range, such as 9223372036854775808, sets ERANGE and falls
            // through to a double.
            if (errno != ERANGE)
                return juce::var ((juce::int64) asInteger);
        }

        // A fraction or exponent always makes a double, so "1.5e3" gives 1500.0.
        return juce::var (std::strtod (number.c_str(), nullptr));
    }

    bool skipDigits()
    {
        const auto start = pos;

        while (pos < text.size() && isDigit (text[pos]))
            ++pos;

        return pos != start;
    }

    std::optional<std::string> readString()
    {
        std::string result;
        // Called only with pos on the opening quote.
        ++pos; // opening quote

        while (pos < text.size())
        {
            const auto c = text[pos++];

            if (c == '"')
                return result;

            if (c != '\\')
            {
                // Other bytes, including raw control characters and multi-byte UTF-8, are copied
                // unchanged.
                result += c;
                continue;
            }

            if (pos >= text.size())
                return std::nullopt;

            switch (text[pos++])
            {
                case '"':  result += '"'; break;
                case '\\': result += '\\'; break;
                case '/':  result += '/'; break;
                case 'b':  result += '\b'; break;
                case 'f':  result += '\f'; break;
                case 'n':  result += '\n'; break;
                case 'r':  result += '\r'; break;
                case 't':  result += '\t'; break;
                case 'u':
                {
                    auto codePoint = readCodePoint();

                    if (! codePoint)
                        return std::nullopt;

                    appendUtf8 (result, *codePoint);
                    break;
                }
                default: return std::nullopt;
            }
        }

        // The text ended before a closing quote.
        return std::nullopt;
    }

    // After "\u": one escape, or a surrogate pair written as two.
    std::optional<juce::juce_wchar> readCodePoint()
    {
        auto first = readHex4();

        if (! first)
            return std::nullopt;

        if (*first >= 0xd800 && *first < 0xdc00 && text.substr (pos, 2) == "\\u")
        {
            const auto saved = pos;
            pos += 2;

            if (auto second = readHex4(); second && *second >= 0xdc00 && *second < 0xe000)
                return (juce::juce_wchar) (0x10000 + ((*first - 0xd800) << 10) + (*second - 0xdc00));

            // The second escape is not a low surrogate, so it is left to be read as an escape of
            // its own.
            pos = saved;
        }

        // A lone surrogate cannot be written as UTF-8.
        if (*first >= 0xd800 && *first < 0xe000)
            return (juce::juce_wchar) 0xfffd;

        return (juce::juce_wchar) *first;
    }

    std::optional<unsigned> readHex4()
    {
        // Fewer than four characters left fails instead of reading past the end.
        if (pos + 4 > text.size())
            return std::nullopt;

        unsigned value = 0;

        for (int i = 0; i < 4; ++i)
        {
            const auto digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) text[pos++]);

            if (digit < 0)
                return std::nullopt;

            value = (value << 4) | (unsigned) digit;
        }

        return value;
    }

    static void appendUtf8 (std::string& out, juce::juce_wchar c)
    {
        char buffer[8] = {};
        // The length is taken from the code point, so only the encoded bytes are appended and the
        // buffer's trailing zeros are not.
        const auto length = juce::CharPointer_UTF8 (buffer).getBytesRequiredFor (c);
        juce::CharPointer_UTF8 (buffer).write (c);
        out.append (buffer, length);
    }

    std::optional<juce::var> readArray (int depth)
    {
        juce::Array<juce::var> items;
        ++pos;
        skipSpace();

        // An empty "[ ]" returns at once; otherwise a value must follow each comma, so "[1,]"
        // fails.
        if (consume (']'))
            return juce::var (items);

        for (;;)
        {
            auto item = readValue (depth + 1);

            if (! item)
                return std::nullopt;

            items.add (*item);
            skipSpace();

            if (consume (']'))
                return juce::var (items);

            if (! consume (','))
                return std::nullopt;
        }
    }

    std::optional<juce::var> readObject (int depth)
    {
        auto object = juce::DynamicObject::Ptr (new juce::DynamicObject());
        ++pos;
        skipSpace();

        if (consume ('}'))
            return juce::var (object.get());

        for (;;)
        {
            skipSpace();

            // Member names must be strings; an unquoted name fails here.
            if (pos >= text.size() || text[pos] != '"')
                return std::nullopt;

            auto name = readString();
            skipSpace();

            if (! name || ! consume (':'))
                return std::nullopt;

            auto value = readValue (depth + 1);

            if (! value)
                return std::nullopt;

            // A repeated name overwrites the earlier value, so the last one wins.
            object->setProperty (juce::Identifier (juce::String::fromUTF8 (name->data(), (int) name->size())), *value);
            skipSpace();

            if (consume ('}'))
                return juce::var (object.get());

            if (! consume (','))
                return std::nullopt;
        }
    }

    bool consume (char c)
    {
        if (pos < text.size() && text[pos] == c)
        {
            ++pos;
            return true;
        }

        return false;
    }

    void skipSpace()
    {
        // Only the four JSON whitespace characters are skipped.
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' || text[pos] == '\r'))
            ++pos;
    }

    static bool isDigit (char c) { return c >= '0' && c <= '9'; }

    std::string_view text;
    size_t pos = 0;
};
} // namespace

std::optional<juce::var> parseJson (std::string_view text)
{
    return JsonReader (text).readDocument();
}
} // namespace kestrune::web
