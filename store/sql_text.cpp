/*
 * Scans SQL text byte by byte to quote it, cut it, turn its named parameters into positional ones
 * or split it into statements. parseParams and splitScript both ask skipQuoted first at each
 * position, so a literal, quoted name or comment is copied whole and nothing inside it counts as a
 * parameter or terminator. Where it answers 0, they test for their own marks and otherwise copy
 * one byte.
 */
#include "sql_text.h"

#include <cctype>

namespace store {

std::string QuoteSqlText(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    out += '\'';
    return out;
}

std::string EscapeBackslashes(const std::string& text)
{
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '\\') out += '\\';
    }
    return out;
}

namespace {

// Length of the literal, quoted name or comment starting at i, or 0.
size_t skipQuoted(const std::string& s, size_t i)
{
    const char c = s[i];
    if (c == '\'' || c == '"') {
        size_t j = i + 1;
        while (j < s.size()) {
            if (s[j] == c) {
                // A doubled quote is an inner one and does not end the literal: 'a''b' is one
                // literal of 6 bytes.
                if (j + 1 < s.size() && s[j + 1] == c) {
                    j += 2;
                    continue;
                }
                return j + 1 - i;
            }
            ++j;
        }
        // Unclosed, it runs to the end of the text, so the callers' loops still finish.
        return s.size() - i;
    }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
        const size_t end = s.find("*/", i + 2);
        return (end == std::string::npos ? s.size() : end + 2) - i;
    }
    if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
        // The newline stays outside the comment and is copied as ordinary text.
        const size_t end = s.find('\n', i);
        return (end == std::string::npos ? s.size() : end) - i;
    }
    return 0;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && isBlank(s[b])) ++b;
    while (e > b && isBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

bool isNameChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

}  // namespace

std::string cutUtf8(const std::string& text, size_t maxBytes)
{
    if (text.size() <= maxBytes) return text;
    // text[end] exists, as the text is longer than maxBytes. With "aé" (3 bytes) and a limit of 2,
    // text[2] is a continuation byte, so end steps back to 1 and "a" is left.
    size_t end = maxBytes;
    // The first byte left out must not be a continuation of the last kept character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

ParsedStatement parseParams(const std::string& sql)
{
    ParsedStatement out;
    for (size_t i = 0; i < sql.size();) {
        if (size_t n = skipQuoted(sql, i)) {
            out.sql.append(sql, i, n);
            i += n;
        } else if (sql[i] == ':' && i + 1 < sql.size() && sql[i + 1] == ':') {
            // Tested before names, or the second colon of "a::b" would begin a parameter b.
            out.sql += ':';
            i += 2;
        } else if (sql[i] == ':' && i + 1 < sql.size() && isNameChar(sql[i + 1])) {
            size_t j = i + 1;
            while (j < sql.size() && isNameChar(sql[j])) ++j;
            // A name used twice is listed twice, so params matches the question marks one to one.
            out.params.push_back(sql.substr(i + 1, j - i - 1));
            out.sql += '?';
            i = j;
        } else {
            out.sql += sql[i++];
        }
    }
    return out;
}

std::vector<std::string> splitScript(const std::string& script, std::string terminator)
{
    std::vector<std::string> statements;
    std::string current;
    auto finish = [&] {
        std::string st = trim(current);
        current.clear();
        if (st.empty()) return;
        static const std::string setTerm = "SET TERM ";
        bool isSetTerm = st.size() > setTerm.size();
        for (size_t k = 0; isSetTerm && k < setTerm.size(); ++k)
            isSetTerm = std::toupper(static_cast<unsigned char>(st[k])) == setTerm[k];
        // With ";" in force, "SET TERM ^ ;" arrives here as "SET TERM ^" and makes "^" the
        // terminator for the rest of the scan.
        if (isSetTerm) {
            const std::string term = trim(st.substr(setTerm.size()));
            if (!term.empty()) terminator = term;
            return;
        }
        statements.push_back(std::move(st));
    };
    for (size_t i = 0; i < script.size();) {
        if (size_t n = skipQuoted(script, i)) {
            current.append(script, i, n);
            i += n;
        } else if (!terminator.empty() && script.compare(i, terminator.size(), terminator) == 0) {
            i += terminator.size();  // before finish(), which may change it
            finish();
        } else {
            current += script[i++];
        }
    }
    finish();
    return statements;
}

}  // namespace store
