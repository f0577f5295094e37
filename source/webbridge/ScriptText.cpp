/*
 * Builds script text for the page. escapeForSingleQuotes makes UTF-8 text fit between single
 * quotes, and fillScriptTemplate splices such texts into a template at its markers in one
 * left-to-right pass.
 */
#include "webbridge/ScriptText.h"

namespace kestrune
{
std::string escapeForSingleQuotes (std::string_view utf8Text)
{
    static constexpr std::string_view lineSeparator = "\xE2\x80\xA8";
    static constexpr std::string_view paragraphSeparator = "\xE2\x80\xA9";

    std::string escaped;
    escaped.reserve (utf8Text.size() + 8);
    for (std::size_t i = 0; i < utf8Text.size(); ++i)
    {
        const char c = utf8Text[i];
        // Bytes are tested one at a time; the bytes of other multi-byte UTF-8 sequences pass
        // through unchanged, except the two three-byte separators that JavaScript treats as line
        // ends.
        if (c == '\\' || c == '\'')
        {
            escaped += '\\';
            escaped += c;
        }
        else if (c == '\n')
            escaped += "\\n";
        else if (c == '\r')
            escaped += "\\r";
        else if (utf8Text.substr (i, 3) == lineSeparator)
        {
            escaped += "\\u2028";
            // Together with the loop's own increment, this steps past all three bytes of the
            // separator.
            i += 2;
        }
        else if (utf8Text.substr (i, 3) == paragraphSeparator)
        {
            escaped += "\\u2029";
            i += 2;
        }
        else
            escaped += c;
    }
    return escaped;
}

std::string fillScriptTemplate (std::string_view scriptTemplate,
                                std::initializer_list<std::pair<std::string_view, std::string_view>> markers)
{
    std::string script;
    script.reserve (scriptTemplate.size());
    std::size_t pos = 0;
    while (pos < scriptTemplate.size())
    {
        bool replaced = false;
        for (const auto& [marker, text] : markers)
        {
            // At each position the markers are tried in list order, so when one marker is a prefix
            // of another, the one listed earlier wins.
            if (scriptTemplate.compare (pos, marker.size(), marker) == 0)
            {
                script.append (text);
                pos += marker.size();
                replaced = true;
                break;
            }
        }
        if (! replaced)
            script += scriptTemplate[pos++];
    }
    return script;
}
} // namespace kestrune
