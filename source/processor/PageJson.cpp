#include "processor/PageJson.h"

#include <climits>
#include <cmath>
#include <cstdint>

namespace
{
bool isDigit (juce::juce_wchar c) { return c >= '0' && c <= '9'; }
bool isExponentMark (juce::juce_wchar c) { return c == 'e' || c == 'E'; }

// Follows the text as JUCE's reader sees it, up to where that reader would give up, and
// tells whether handing it over is safe. Quirks of that reader that matter here: after a
// '-' (and whitespace) it takes the next character as the first digit whatever it is, and
// keeps multiplying by ten while digits follow; exponent digits go into a plain int.
bool isSafeForJuceReader (const juce::String& text)
{
    enum class Run { none, integer, exponent, fraction };

    int depth = 0;
    juce::juce_wchar quote = 0; // non-zero inside a string
    bool escaped = false;
    bool afterMinus = false;         // a '-' followed so far by whitespace only
    bool previousWasNumberStart = false;
    juce::juce_wchar previous = 0, beforePrevious = 0;
    Run run = Run::none;
    std::int64_t accumulated = 0;
    int exponentDigits = 0;

    for (auto p = text.getCharPointer();;)
    {
        const auto c = p.getAndAdvance();
        if (c == 0)
            break;

        if (quote != 0)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == quote)
                quote = 0;
            beforePrevious = previous;
            previous = c;
            continue;
        }

        const bool isNumberStart = afterMinus && ! juce::CharacterFunctions::isWhitespace (c);
        if (isNumberStart)
            afterMinus = false;

        if (isDigit (c))
        {
            if (run == Run::none)
            {
                accumulated = 0;
                exponentDigits = 0;
                if (previousWasNumberStart && ! isDigit (previous))
                {
                    run = Run::integer;
                    accumulated = (std::int64_t) previous - '0';
                }
                else if (isExponentMark (previous) || ((previous == '+' || previous == '-') && isExponentMark (beforePrevious)))
                    run = Run::exponent;
                else if (previous == '.')
                    run = Run::fraction;
                else
                    run = Run::integer;
            }

            const int digit = (int) (c - '0');
            if (run == Run::integer)
            {
                if (__builtin_mul_overflow (accumulated, (std::int64_t) 10, &accumulated)
                    || __builtin_add_overflow (accumulated, (std::int64_t) digit, &accumulated))
                    return false;
            }
            else if (run == Run::exponent && (digit != 0 || exponentDigits > 0) && ++exponentDigits > 9)
            {
                return false;
            }
        }
        else
        {
            run = Run::none;

            // The first character of a number is never structure, whatever it is.
            if (! isNumberStart)
            {
                if (c == '"' || c == '\'')
                    quote = c;
                else if (c == '[' || c == '{')
                {
                    if (++depth > PageJson::maxDepth)
                        return false;
                }
                else if (c == ']' || c == '}')
                    depth = juce::jmax (0, depth - 1);
                else if (c == '-')
                    afterMinus = true;
            }
        }

        previousWasNumberStart = isNumberStart;
        beforePrevious = previous;
        previous = c;
    }

    return ! afterMinus;
}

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
        if (! isDigit (c))
            break;
        value = value * 10u + (unsigned int) (c - '0');
    }
    return (int) (negative ? 0u - value : value);
}
} // namespace

namespace PageJson
{
juce::var parse (const juce::String& text)
{
    if (! isSafeForJuceReader (text))
        return {};
    return juce::JSON::parse (text);
}

int toInt (const juce::var& value)
{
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
} // namespace PageJson
