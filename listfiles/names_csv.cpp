#include "names_csv.h"

namespace listfiles {

namespace {

constexpr std::string_view kMark = "\xEF\xBB\xBF";

void putField(std::string& out, const std::string& field)
{
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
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
    bool record(std::vector<std::string>& fields, int& startLine)
    {
        fields.clear();
        startLine = line_;
        std::string field;
        for (;;) {
            if (p_ < s_.size() && s_[p_] == '"') {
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
                            field += '"';
                            ++p_;
                            continue;
                        }
                        break;
                    }
                    if (c == '\n') ++line_;
                    field += c;
                }
                if (p_ < s_.size() && s_[p_] != sep_ && !lineEndsAt(p_)) return false;
            } else {
                while (p_ < s_.size() && s_[p_] != sep_ && !lineEndsAt(p_)) {
                    if (s_[p_] == '"') return false;  // a quote inside a field that is not quoted
                    field += s_[p_++];
                }
            }
            fields.push_back(std::move(field));
            field.clear();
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
    if (bytes.substr(0, kMark.size()) == kMark) bytes.remove_prefix(kMark.size());
    // Not UTF-8: the line of the first byte that is not.
    int line = 1;
    for (size_t p = 0; p < bytes.size();) {
        const size_t n = utf8Length(bytes, p);
        if (n == 0) {
            read.errorLine = line;
            return read;
        }
        if (bytes[p] == '\n') ++line;
        p += n;
    }
    // The separator the header uses: a tab where it has one and no comma.
    const std::string_view first = bytes.substr(0, bytes.find('\n'));
    const char separator = first.find('\t') != std::string_view::npos && first.find(',') == std::string_view::npos ? '\t' : ',';
    Reader reader(bytes, separator);
    std::vector<std::string> fields;
    int at = 1;
    if (reader.atEnd()) {
        read.errorLine = 1;
        return read;
    }
    if (!reader.record(fields, at) || fields.size() != 2) {
        read.errorLine = fields.size() != 2 ? at : reader.line();
        return read;
    }
    while (!reader.atEnd()) {
        if (!reader.record(fields, at)) {
            read.errorLine = reader.line();
            read.rows.clear();
            return read;
        }
        if (fields.size() == 1 && fields[0].empty()) continue;  // a blank line
        if (fields.size() > 2) {
            read.errorLine = at;
            read.rows.clear();
            return read;
        }
        read.rows.push_back({std::move(fields[0]), fields.size() > 1 ? std::move(fields[1]) : std::string()});
    }
    return read;
}

}  // namespace listfiles
