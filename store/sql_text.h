#pragma once

#include <string>
#include <vector>

namespace store {

// 'text' with every inner single quote doubled.
std::string QuoteSqlText(const std::string& text);
// Every backslash doubled.
std::string EscapeBackslashes(const std::string& text);
// At most maxBytes of UTF-8, cut before a character that would not fit whole.
std::string cutUtf8(const std::string& text, size_t maxBytes);

// A statement whose ":name" parameters were turned into "?" for the engine.
struct ParsedStatement {
    std::string sql;
    std::vector<std::string> params;  // names in order of appearance
};
// "::" stands for one literal colon; colons inside literals, quoted names and
// comments are left alone.
ParsedStatement parseParams(const std::string& sql);

// Splits a script at its terminator as the script runner does: literals,
// quoted names and comments hide the terminator; blanks are trimmed at both
// ends; "SET TERM x" changes the terminator and is not a statement; text after
// the last terminator is one more statement.
std::vector<std::string> splitScript(const std::string& script, std::string terminator);

}  // namespace store
