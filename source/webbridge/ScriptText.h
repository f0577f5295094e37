#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace kestrune
{
// Escapes UTF-8 text for a single-quoted JavaScript string literal so that the page reads
// back exactly the same text: backslash and single quote get a backslash in front, and the
// line terminators (CR, LF, U+2028, U+2029) are written as escapes.
std::string escapeForSingleQuotes (std::string_view utf8Text);

// Copies a script template, putting each marker's text in place of every occurrence of the
// marker. Inserted texts are not searched again.
std::string fillScriptTemplate (std::string_view scriptTemplate,
                                std::initializer_list<std::pair<std::string_view, std::string_view>> markers);
} // namespace kestrune
