#include "names_csv.h"

#include <cerrno>
#include <utility>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace listfiles {

namespace {

constexpr std::string_view kMark = "\xEF\xBB\xBF";

// Whether a spreadsheet would run the text as a formula once the
// apostrophes before it are taken off. Counting those apostrophes makes the
// guard one to one: a stored "'=x" goes out as "''=x" and comes back whole.
bool readsAsFormula(std::string_view s)
{
    const size_t p = s.find_first_not_of('\'');
    return p != std::string_view::npos && std::string_view("=+-@\t\r").find(s[p]) != std::string_view::npos;
}

void putField(std::string& out, const std::optional<std::string>& value)
{
    if (!value) return;  // missing: nothing between the separators
    std::string field = readsAsFormula(*value) ? "'" + *value : *value;
    // Empty but there: quoted, so that it reads back apart from missing.
    if (!field.empty() && field.find_first_of(",\"\r\n") == std::string::npos) {
        out += field;
        return;
    }
    out += '"';
    for (char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

#ifdef _WIN32
bool fromCp949(std::string_view in, std::string& out)
{
    out.clear();
    if (in.empty()) return true;
    const int size = static_cast<int>(in.size());  // within the file limit
    const int n = MultiByteToWideChar(949, MB_ERR_INVALID_CHARS, in.data(), size, nullptr, 0);
    if (n <= 0) return false;
    std::wstring wide(static_cast<size_t>(n), L'\0');
    if (MultiByteToWideChar(949, MB_ERR_INVALID_CHARS, in.data(), size, wide.data(), n) != n) return false;
    const int m = WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, nullptr, 0, nullptr, nullptr);
    if (m <= 0) return false;
    out.resize(static_cast<size_t>(m));
    return WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, out.data(), m, nullptr, nullptr) == m;
}
#else
bool fromCp949(std::string_view in, std::string& out)
{
    iconv_t cd = iconv_open("UTF-8", "CP949");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    // Two bytes of CP949 are at most three of UTF-8.
    out.assign(in.size() + in.size() / 2 + 4, '\0');
    char* from = const_cast<char*>(in.data());
    size_t fromLeft = in.size();
    char* to = out.data();
    size_t toLeft = out.size();
    bool ok = true;
    while (fromLeft > 0) {
        if (iconv(cd, &from, &fromLeft, &to, &toLeft) != static_cast<size_t>(-1)) continue;
        if (errno != E2BIG) {
            ok = false;  // not CP949, or cut off in a character
            break;
        }
        const size_t used = out.size() - toLeft;
        out.resize(out.size() * 2);
        to = out.data() + used;
        toLeft = out.size() - used;
    }
    iconv_close(cd);
    out.resize(ok ? out.size() - toLeft : 0);
    return ok;
}
#endif

// The header the export writes, as a spreadsheet may give it back.
bool sameHeaderField(std::string_view field, std::string_view header)
{
    const size_t begin = field.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return false;
    field = field.substr(begin, field.find_last_not_of(" \t") - begin + 1);
    if (field.size() != header.size()) return false;
    for (size_t i = 0; i < field.size(); ++i) {
        char c = field[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != header[i]) return false;
    }
    return true;
}

// A tab-separated file has a tab and no comma outside quotes in its first
// record.
char separatorOf(std::string_view s)
{
    bool quoted = false, tab = false;
    for (char c : s) {
        if (c == '"') quoted = !quoted;
        else if (quoted) continue;
        else if (c == '\n') break;
        else if (c == ',') return ',';
        else if (c == '\t') tab = true;
    }
    return tab ? '\t' : ',';
}

struct Field {
    std::string text;
    bool quoted = false;
};

std::optional<std::string> valueOf(Field& f)
{
    if (f.text.empty() && !f.quoted) return std::nullopt;
    if (f.text.size() > 1 && f.text[0] == '\'' && readsAsFormula(std::string_view(f.text).substr(1))) f.text.erase(0, 1);
    return std::move(f.text);
}

// The length of the well-formed UTF-8 sequence at p, or 0.
size_t utf8Length(std::string_view s, size_t p)
{
    const auto b = static_cast<unsigned char>(s[p]);
    size_t n;
    uint32_t cp;
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) n = 2, cp = b & 0x1F;
    else if (b >= 0xE0 && b <= 0xEF) n = 3, cp = b & 0x0F;
    else if (b >= 0xF0 && b <= 0xF4) n = 4, cp = b & 0x07;
    else return 0;
    if (p + n > s.size()) return 0;
    for (size_t i = 1; i < n; ++i) {
        const auto c = static_cast<unsigned char>(s[p + i]);
        if ((c & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    // Overlong forms, surrogates and code points past Unicode's range.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

class Reader {
public:
    Reader(std::string_view s, char separator) : s_(s), sep_(separator) {}

    bool atEnd() const { return p_ >= s_.size(); }
    int line() const { return line_; }

    // One record's fields; false where it stops being such a list (the
    // line then says where).
    bool record(std::vector<Field>& fields, int& startLine)
    {
        fields.clear();
        startLine = line_;
        Field field;
        for (;;) {
            if (p_ < s_.size() && s_[p_] == '"') {
                field.quoted = true;
                const int opened = line_;
                ++p_;
                for (;;) {
                    if (p_ >= s_.size()) {
                        line_ = opened;
                        return false;  // never closed
                    }
                    const char c = s_[p_++];
                    if (c == '"') {
                        if (p_ < s_.size() && s_[p_] == '"') {
                            field.text += '"';
                            ++p_;
                            continue;
                        }
                        break;
                    }
                    if (c == '\n') ++line_;
                    field.text += c;
                }
                if (p_ < s_.size() && s_[p_] != sep_ && !lineEndsAt(p_)) return false;
            } else {
                while (p_ < s_.size() && s_[p_] != sep_ && !lineEndsAt(p_)) {
                    if (s_[p_] == '"') return false;  // a quote inside a field that is not quoted
                    field.text += s_[p_++];
                }
            }
            fields.push_back(std::move(field));
            field = Field();
            if (p_ < s_.size() && s_[p_] == sep_) {
                ++p_;
                continue;
            }
            // The record's end: a line end, or the text's.
            if (p_ < s_.size()) {
                p_ += s_[p_] == '\r' ? 2 : 1;
                ++line_;
            }
            return true;
        }
    }

private:
    bool lineEndsAt(size_t p) const
    {
        return s_[p] == '\n' || (s_[p] == '\r' && p + 1 < s_.size() && s_[p + 1] == '\n');
    }

    std::string_view s_;
    char sep_;
    size_t p_ = 0;
    int line_ = 1;
};

}  // namespace

std::string namesCsv(const std::vector<NamesRow>& rows)
{
    std::string out(kMark);
    out += kNamesCsvHeader;
    out += "\r\n";
    for (const NamesRow& r : rows) {
        putField(out, r.title);
        out += ',';
        putField(out, r.localName);
        out += "\r\n";
    }
    return out;
}

NamesCsvRead readNamesCsv(std::string_view bytes)
{
    NamesCsvRead read;
    const bool marked = bytes.substr(0, kMark.size()) == kMark;
    if (marked) bytes.remove_prefix(kMark.size());
    // Not UTF-8: the line of the first byte that is not.
    int line = 1, notUtf8 = -1;
    for (size_t p = 0; p < bytes.size();) {
        const size_t n = utf8Length(bytes, p);
        if (n == 0) {
            notUtf8 = line;
            break;
        }
        if (bytes[p] == '\n') ++line;
        p += n;
    }
    // Korean Excel saves its CSV in CP949, without the mark.
    std::string converted;
    if (notUtf8 > 0) {
        if (marked || !fromCp949(bytes, converted)) {
            read.errorLine = notUtf8;
            return read;
        }
        bytes = converted;
        read.readAsCp949 = true;
    }
    Reader reader(bytes, separatorOf(bytes));
    std::vector<Field> fields;
    int at = 1;
    bool first = true, header = false;
    while (!reader.atEnd()) {
        if (!reader.record(fields, at)) {
            read.errorLine = reader.line();
            read.rows.clear();
            return read;
        }
        if (fields.size() == 1 && fields[0].text.empty() && !fields[0].quoted) continue;  // a blank line
        const std::string_view written(kNamesCsvHeader);
        const size_t comma = written.find(',');
        if (std::exchange(first, false) && fields.size() == 2 && sameHeaderField(fields[0].text, written.substr(0, comma)) &&
            sameHeaderField(fields[1].text, written.substr(comma + 1))) {
            header = true;
            continue;
        }
        if (fields.size() > 2) {
            read.errorLine = at;
            read.rows.clear();
            return read;
        }
        NamesRow row;
        row.title = valueOf(fields[0]);
        if (fields.size() > 1) row.localName = valueOf(fields[1]);
        read.rows.push_back(std::move(row));
    }
    if (!header && read.rows.empty()) read.errorLine = 1;  // nothing there
    return read;
}

}  // namespace listfiles
