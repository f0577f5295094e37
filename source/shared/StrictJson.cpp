/*
 * Reads JSON text into juce::var with a hand-written recursive reader that accepts only one
 * well-formed value, plus helpers that convert, repair and write such values. StrictJsonReader
 * walks the text with a single byte position. readValue dispatches on the next byte to the object,
 * array, string, literal and number readers, which recurse with a depth count so that nesting
 * stops at maxJsonNesting. Every reader also runs with a null output, which only checks the text;
 * readStrictJsonArray relies on this to skip building elements. The first failure records its
 * message and byte offset, and each caller unwinds on the false return.
 */
#include "shared/StrictJson.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace kestrune
{
namespace
{
// Emits 1 to 4 bytes. Callers pass only values up to U+10FFFF that are not surrogates, because
// readEscape maps lone surrogates to U+FFFD first. For example, U+00E9 takes the second branch:
// 0xC0|0x03 = 0xC3, then 0x80|0x29 = 0xA9.
void appendUtf8 (std::string& out, std::uint32_t codePoint)
{
    if (codePoint < 0x80)
    {
        out += (char) codePoint;
    }
    else if (codePoint < 0x800)
    {
        out += (char) (0xC0 | (codePoint >> 6));
        out += (char) (0x80 | (codePoint & 0x3F));
    }
    else if (codePoint < 0x10000)
    {
        out += (char) (0xE0 | (codePoint >> 12));
        out += (char) (0x80 | ((codePoint >> 6) & 0x3F));
        out += (char) (0x80 | (codePoint & 0x3F));
    }
    else
    {
        out += (char) (0xF0 | (codePoint >> 18));
        out += (char) (0x80 | ((codePoint >> 12) & 0x3F));
        out += (char) (0x80 | ((codePoint >> 6) & 0x3F));
        out += (char) (0x80 | (codePoint & 0x3F));
    }
}

// The length of the UTF-8 sequence at pos, or 0 when there is none: overlong forms,
// surrogates and values above U+10FFFF are not UTF-8.
int utf8SequenceLength (std::string_view text, std::size_t pos)
{
    const auto lead = (unsigned char) text[pos];
    if (lead < 0x80)
        return 1;

    int length = 0;
    std::uint32_t minimum = 0;
    std::uint32_t codePoint = 0;
    // Leads 0xC0 and 0xC1 could only start overlong two-byte forms, leads above 0xF4 start values
    // beyond U+10FFFF, and bytes 0x80-0xBF are continuations, so all of these return 0 at once.
    // The caller must ensure pos is inside text.
    if (lead >= 0xC2 && lead <= 0xDF)      { length = 2; minimum = 0x80;    codePoint = lead & 0x1F; }
    else if (lead >= 0xE0 && lead <= 0xEF) { length = 3; minimum = 0x800;   codePoint = lead & 0x0F; }
    else if (lead >= 0xF0 && lead <= 0xF4) { length = 4; minimum = 0x10000; codePoint = lead & 0x07; }
    else
        return 0;

    // The rest of the text must hold the whole sequence, so a sequence cut short by the end of the
    // text is not UTF-8.
    if (text.size() - pos < (std::size_t) length)
        return 0;
    for (int i = 1; i < length; ++i)
    {
        const auto next = (unsigned char) text[pos + (std::size_t) i];
        if ((next & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    // The minimum catches overlong three- and four-byte forms. E0 80 80 decodes to 0, which is
    // below 0x800. ED A0 80 decodes to 0xD800, a surrogate, and is refused too.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

// A fresh reader is made for each call. pos moves forward only, except for the surrogate-pair
// rewind, which stays past the escape, and error keeps the first failure.
class StrictJsonReader
{
public:
    explicit StrictJsonReader (std::string_view textToRead) : text (textToRead) {}

    // Any failure drops the partly built value to a void var, so callers never see half-built
    // objects.
    JsonReadResult read()
    {
        JsonReadResult result;
        skipWhitespace();
        if (readValue (&result.value, 0))
            expectEnd();
        result.error = error;
        if (! result.ok())
            result.value = juce::var();
        return result;
    }

    JsonArrayReadResult readArrayElements (const std::function<bool (const juce::var&)>& takeElement)
    {
        JsonArrayReadResult result;
        skipWhitespace();
        // The readers are entered with pos on their opening byte, so the array check must come
        // first. A text whose top value is an object or a scalar is refused here without being
        // read.
        if (peek() != '[')
            fail ("expected a JSON array");
        else if (readElements (0, true, [&] (const juce::var& element) { return takeElement (element); }, &result.elementsNotBuilt))
            expectEnd();
        result.error = error;
        return result;
    }

private:
    std::string_view text;
    std::size_t pos = 0;
    std::string error;

    // Only the first message is kept, with the offset where it happened. The function always
    // returns false, so readers can write return fail(...).
    bool fail (const char* message)
    {
        if (error.empty())
            error = std::string (message) + " at byte " + std::to_string (pos);
        return false;
    }

    void expectEnd()
    {
        skipWhitespace();
        if (pos != text.size())
            fail ("unexpected text after the JSON value");
    }

    bool atEnd() const { return pos >= text.size(); }
    // At the end peek returns NUL, which matches no case in readValue. An empty text, or one that
    // ends after a comma, therefore fails with "expected a JSON value".
    char peek() const { return atEnd() ? '\0' : text[pos]; }

    bool match (char c)
    {
        if (atEnd() || text[pos] != c)
            return false;
        ++pos;
        return true;
    }

    // substr clamps at the end of the text, so a word cut short compares unequal instead of
    // reading past it. A letter after the word, as in "truex", is left for the caller's next
    // check, which refuses it.
    bool matchWord (std::string_view word)
    {
        if (text.substr (pos, word.size()) != word)
            return false;
        pos += word.size();
        return true;
    }

    // Only the four JSON white-space bytes are skipped; a form feed or a non-breaking space is
    // refused by whatever check comes next.
    void skipWhitespace()
    {
        while (! atEnd() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' || text[pos] == '\r'))
            ++pos;
    }

    // depth: the number of arrays and objects around the value. Without out the value is
    // only checked, nothing of it built.
    bool readValue (juce::var* out, int depth)
    {
        // The depth check comes before descending. Containers at depths 0 to 63 are read, so with
        // 65 opening brackets the last one fails instead of recursing further.
        const bool isContainer = peek() == '{' || peek() == '[';
        if (isContainer && depth >= maxJsonNesting)
            return fail ("nesting too deep");

        switch (peek())
        {
            case '{': return readObject (out, depth);
            case '[': return readArray (out, depth);
            case '"':
            {
                if (out == nullptr)
                    return readString (nullptr);
                std::string s;
                if (! readString (&s))
                    return false;
                *out = juce::String::fromUTF8 (s.data(), (int) s.size());
                return true;
            }
            case 't': if (matchWord ("true"))  { store (out, true);  return true; } break;
            case 'f': if (matchWord ("false")) { store (out, false); return true; } break;
            case 'n': if (matchWord ("null"))  { store (out, juce::var()); return true; } break;
            default:
                if (peek() == '-' || (peek() >= '0' && peek() <= '9'))
                    return readNumber (out);
                break;
        }
        return fail ("expected a JSON value");
    }

    static void store (juce::var* out, juce::var value)
    {
        if (out != nullptr)
            *out = std::move (value);
    }

    // Entered with pos on '{'. The object is attached to *out before its members are read, so a
    // failure leaves the partial object owned by out, and read() then clears it. A repeated name
    // is set again through setProperty.
    bool readObject (juce::var* out, int depth)
    {
        ++pos; // '{'
        juce::DynamicObject* object = nullptr;
        if (out != nullptr)
        {
            object = new juce::DynamicObject();
            *out = juce::var (object);
        }
        skipWhitespace();
        if (match ('}'))
            return true;

        for (;;)
        {
            std::string key;
            juce::var member;
            skipWhitespace();
            if (peek() != '"')
                return fail ("expected a member name");
            // When nothing is built, the name is still checked as a string, but it is not kept.
            if (! readString (object != nullptr ? &key : nullptr))
                return false;
            skipWhitespace();
            if (! match (':'))
                return fail ("expected ':'");
            skipWhitespace();
            if (! readValue (object != nullptr ? &member : nullptr, depth + 1))
                return false;
            // juce::Identifier cannot hold an empty name; no reader here asks for one.
            if (object != nullptr && ! key.empty())
                object->setProperty (juce::Identifier (juce::String::fromUTF8 (key.data(), (int) key.size())), member);
            skipWhitespace();
            if (match ('}'))
                return true;
            if (! match (','))
                return fail ("expected ',' or '}'");
        }
    }

    bool readArray (juce::var* out, int depth)
    {
        // A value nested inside a checked-only value is also checked only, since take here never
        // runs.
        if (out == nullptr)
            return readElements (depth, false, [] (const juce::var&) { return false; }, nullptr);

        juce::Array<juce::var> elements;
        if (! readElements (depth, true, [&] (const juce::var& element) { elements.add (element); return true; }, nullptr))
            return false;
        *out = std::move (elements);
        return true;
    }

    // The elements of the array at pos, each built and handed to take while build holds
    // and take returns true; the others are only checked, and counted in notBuilt.
    template <typename Take>
    bool readElements (int depth, bool build, Take&& take, std::int64_t* notBuilt)
    {
        // build turns false once take returns false and stays false for the rest of the array.
        // Suppose take returns true for the first and false for the second of five elements: both
        // are built and handed over, and the last three are only counted, giving notBuilt = 3. A
        // trailing comma, as in [1,], fails in readValue.
        ++pos; // '['
        skipWhitespace();
        if (match (']'))
            return true;

        for (;;)
        {
            skipWhitespace();
            if (build)
            {
                juce::var element;
                if (! readValue (&element, depth + 1))
                    return false;
                build = take (element);
            }
            else
            {
                if (! readValue (nullptr, depth + 1))
                    return false;
                if (notBuilt != nullptr)
                    ++*notBuilt;
            }
            skipWhitespace();
            if (match (']'))
                return true;
            if (! match (','))
                return fail ("expected ',' or ']'");
        }
    }

    bool readDigits()
    {
        const auto start = pos;
        while (! atEnd() && text[pos] >= '0' && text[pos] <= '9')
            ++pos;
        return pos > start;
    }

    // Follows the JSON grammar: an optional minus, then a lone 0 or a run of digits, an optional
    // fraction and an optional exponent. "01" reads 0 and leaves the 1 for the caller, which
    // refuses it. "-" alone or "1." fails here. A leading '+' never reaches this function.
    bool readNumber (juce::var* out)
    {
        const auto start = pos;
        match ('-');
        if (! match ('0') && ! readDigits())
            return fail ("malformed number");

        bool isInteger = true;
        if (match ('.'))
        {
            isInteger = false;
            if (! readDigits())
                return fail ("malformed number");
        }
        if (match ('e') || match ('E'))
        {
            isInteger = false;
            if (! match ('+'))
                match ('-');
            if (! readDigits())
                return fail ("malformed number");
        }

        if (out == nullptr)
            return true;

        const char* first = text.data() + start;
        const char* last = text.data() + pos;
        if (isInteger)
        {
            std::int64_t integer = 0;
            // Integers that fit int become int and the rest become int64. -0 reads as integer 0
            // and loses its sign. A value beyond int64, such as 9223372036854775808, makes
            // from_chars fail and falls through to the double path.
            if (std::from_chars (first, last, integer).ec == std::errc())
            {
                if (integer >= std::numeric_limits<int>::min() && integer <= std::numeric_limits<int>::max())
                    *out = (int) integer;
                else
                    *out = (juce::int64) integer;
                return true;
            }
        }
        // Beyond the double range a number reads as the nearest double, as in the page:
        // infinity for a large one, zero for a tiny one.
        double number = 0.0;
        // When from_chars reports the value out of range, the signs in the text choose the result.
        // "1e400" gives infinity, "-1e-400" gives -0.0, and 400 digits with no exponent give
        // infinity.
        if (std::from_chars (first, last, number).ec != std::errc())
        {
            const std::string_view written (first, (std::size_t) (last - first));
            const auto exponent = written.find_first_of ("eE");
            const bool tiny = exponent != std::string_view::npos && written.substr (exponent + 1, 1) == "-";
            const bool negative = written.front() == '-';
            number = tiny ? 0.0 : std::numeric_limits<double>::infinity();
            if (negative)
                number = -number;
        }
        *out = number;
        return true;
    }

    // Each hex digit, in either case, shifts in four bits, so "00e9" gives 0xE9. Fewer than four
    // bytes left is a failure.
    bool readHex4 (std::uint32_t& value)
    {
        if (text.size() - pos < 4)
            return fail ("incomplete \\u escape");
        value = 0;
        for (int i = 0; i < 4; ++i)
        {
            const char c = text[pos++];
            const int digit = (c >= '0' && c <= '9') ? c - '0'
                            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                            : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
            if (digit < 0)
                return fail ("malformed \\u escape");
            value = (value << 4) | (std::uint32_t) digit;
        }
        return true;
    }

    // out may be null: the escape is only checked.
    bool readEscape (std::string* out)
    {
        // A backslash at the very end reads as NUL and falls to the unknown-escape failure.
        const char c = atEnd() ? '\0' : text[pos++];
        const auto put = [out] (char escaped) { if (out != nullptr) *out += escaped; return true; };
        switch (c)
        {
            case '"':  return put ('"');
            case '\\': return put ('\\');
            case '/':  return put ('/');
            case 'b':  return put ('\b');
            case 'f':  return put ('\f');
            case 'n':  return put ('\n');
            case 'r':  return put ('\r');
            case 't':  return put ('\t');
            case 'a':  return put ('\a'); // juce::JSON::toString's form of U+0007
            case 'u':
            {
                std::uint32_t unit = 0;
                if (! readHex4 (unit))
                    return false;
                if (unit >= 0xD800 && unit <= 0xDBFF && text.substr (pos, 2) == "\\u")
                {
                    const auto afterHigh = pos;
                    pos += 2;
                    std::uint32_t low = 0;
                    if (! readHex4 (low))
                        return false;
                    if (low >= 0xDC00 && low <= 0xDFFF)
                    {
                        if (out != nullptr)
                            appendUtf8 (*out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                        return true;
                    }
                    // When the second escape is no low surrogate, pos goes back to it so that it
                    // is read again as an escape of its own, and the high surrogate becomes
                    // U+FFFD.
                    pos = afterHigh;
                }
                // A lone surrogate is valid JSON but has no UTF-8 form.
                if (out != nullptr)
                    appendUtf8 (*out, (unit >= 0xD800 && unit <= 0xDFFF) ? 0xFFFD : unit);
                return true;
            }
            default:
                return fail ("unknown escape in string");
        }
    }

    // One UTF-8 sequence starting at pos; refuses overlong forms, surrogates and values
    // above U+10FFFF.
    bool readUtf8Sequence (std::string* out)
    {
        const auto length = utf8SequenceLength (text, pos);
        if (length == 0)
            return fail ("text is not UTF-8");

        if (out != nullptr)
            out->append (text.substr (pos, (std::size_t) length));
        pos += (std::size_t) length;
        return true;
    }

    // out may be null: the string is only checked.
    bool readString (std::string* out)
    {
        // Entered with pos on the opening quote. Raw bytes below 0x20 are refused as JSON
        // requires, and bytes from 0x80 on must form a whole valid UTF-8 sequence, which is copied
        // unchanged.
        ++pos; // opening quote
        for (;;)
        {
            if (atEnd())
                return fail ("unterminated string");
            const auto c = (unsigned char) text[pos];
            if (c == '"')
            {
                ++pos;
                return true;
            }
            if (c < 0x20)
                return fail ("control character in string");
            if (c == '\\')
            {
                ++pos;
                if (! readEscape (out))
                    return false;
            }
            else if (c >= 0x80)
            {
                if (! readUtf8Sequence (out))
                    return false;
            }
            else
            {
                if (out != nullptr)
                    *out += (char) c;
                ++pos;
            }
        }
    }
};

// Reads an optional minus and the digits after leading white space, and ignores anything that
// follows. The unsigned value wraps modulo 2^32 instead of overflowing: "4294967297" gives 1. "-1"
// negates to 0xFFFFFFFF, which the cast turns back into -1. A text without digits gives 0.
int wrappedIntFromText (const juce::String& text)
{
    auto s = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *s == '-';
    if (negative)
        ++s;

    unsigned int value = 0;
    for (;;)
    {
        const auto c = s.getAndAdvance();
        if (c < '0' || c > '9')
            break;
        value = value * 10u + (unsigned int) (c - '0');
    }
    return (int) (negative ? 0u - value : value);
}
} // namespace

JsonReadResult readStrictJson (std::string_view text)
{
    return StrictJsonReader (text).read();
}

JsonArrayReadResult readStrictJsonArray (std::string_view text, const std::function<bool (const juce::var&)>& takeElement)
{
    return StrictJsonReader (text).readArrayElements (takeElement);
}

juce::var parseJson (const juce::String& text)
{
    // The view stops at the first NUL byte. The error text is dropped, and a refused text gives
    // void because read() clears the value.
    return readStrictJson (text.toRawUTF8()).value;
}

int jsonToInt (const juce::var& value)
{
    // 2147483648.0 is INT_MAX + 1 and -2147483649.0 is INT_MIN - 1, so anything strictly between
    // them truncates toward zero into range. 2147483647.9 gives INT_MAX and -2147483648.5 gives
    // INT_MIN, while infinities hit the bounds.
    if (value.isDouble())
    {
        const double number = value;
        if (std::isnan (number))
            return 0;
        if (number >= 2147483648.0)
            return INT_MAX;
        if (number <= -2147483649.0)
            return INT_MIN;
        return (int) number;
    }

    if (value.isString())
        return wrappedIntFromText (value.toString());

    return (int) value;
}

juce::String withValidUtf8 (const juce::String& text)
{
    const std::string_view bytes (text.toRawUTF8()); // up to the NUL: getNumBytesAsUTF8 counts decoded characters, not the bytes held
    std::string valid;
    std::size_t copied = 0; // bytes before this are in valid already
    // Each byte that starts no valid sequence becomes U+FFFD (EF BF BD), and the scan goes on from
    // the next byte. A three-byte sequence cut after two bytes therefore gives two replacements.
    for (std::size_t pos = 0; pos < bytes.size();)
    {
        if (const auto length = utf8SequenceLength (bytes, pos); length > 0)
        {
            pos += (std::size_t) length;
            continue;
        }
        valid.append (bytes.substr (copied, pos - copied)).append ("\xEF\xBF\xBD");
        copied = ++pos;
    }
    // copied stays 0 only when no byte was replaced, so valid text is returned as it is.
    if (copied == 0)
        return text;
    valid.append (bytes.substr (copied));
    return juce::String::fromUTF8 (valid.data(), (int) valid.size());
}

juce::String writeJson (const juce::var& value, bool allOnOneLine)
{
    const auto written = juce::JSON::toString (value, allOnOneLine);
    // This check can also match an escaped backslash followed by the letter a. The loop below
    // keeps that text as it is, so the check only spares the common case the rewrite.
    if (! written.contains ("\\a"))
        return written;

    // Every backslash in JUCE's output starts an escape; only "\a" needs another form.
    juce::String fixed;
    fixed.preallocateBytes (written.getNumBytesAsUTF8() + 64);
    // A backslash and the character after it are taken as one pair. With an escaped backslash
    // followed by a, the second backslash is copied as part of the first pair, and the a stays a
    // letter.
    for (auto p = written.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        // A backslash that ends the text is copied as it is.
        if (c != '\\' || p.isEmpty())
        {
            fixed += c;
            continue;
        }
        const auto escaped = p.getAndAdvance();
        if (escaped == 'a')
            fixed += "\\u0007";
        else
            fixed << "\\" << juce::String::charToString (escaped);
    }
    return fixed;
}
} // namespace kestrune
