/*
 * Turns UTF-8 into code points, joins conjoining Hangul letters by arithmetic, and matches stored
 * texts against search patterns built on that. Both pattern classes parse the search text once
 * into elements and hand them, with the prepared stored text, to the same contains() template; one
 * compares code points with blanks removed, the other compares UTF-8 bytes. Pattern and stored
 * text must go through the same composing and raising of letters, or equal texts stop matching.
 * The byte scans answer cheap questions without decoding the whole text.
 */
#include "hangul_search.h"

namespace store::hangul {

namespace {

// Unicode's Hangul syllable arithmetic (chapter 3.12).
constexpr char32_t kSBase = 0xAC00, kLBase = 0x1100, kVBase = 0x1161, kTBase = 0x11A7;
// kNCount is 588, the syllables sharing one initial consonant, so dividing a syllable's offset by
// it gives the initial's index. kSCount is 11172.
constexpr int kLCount = 19, kVCount = 21, kTCount = 28, kNCount = kVCount * kTCount, kSCount = kLCount * kNCount;

bool isSyllable(char32_t c) { return c >= kSBase && c < kSBase + kSCount; }
bool isLeading(char32_t c) { return c >= kLBase && c < kLBase + kLCount; }
bool isVowel(char32_t c) { return c >= kVBase && c < kVBase + kVCount; }
// kTBase itself stands for "no final consonant", hence > and not >=.
bool isTrailing(char32_t c) { return c > kTBase && c < kTBase + kTCount; }
// Wider than the three tests above: it takes in old letters and the two extended blocks, which
// composeInPlace leaves as they are.
bool isConjoining(char32_t c)
{
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0xA960 && c <= 0xA97F) || (c >= 0xD7B0 && c <= 0xD7FF);
}
bool isCompatibilityLetter(char32_t c) { return c >= 0x3131 && c <= 0x318E; }
bool isCompatibilityConsonant(char32_t c) { return c >= 0x3131 && c <= 0x314E; }

// The initial-consonant index of a compatibility consonant letter; -1 for the
// compound letters, which only ever end a syllable.
int initialOf(char32_t letter)
{
    static const int table[] = {
        0,  1,  -1, 2,  -1, -1, 3,  4,  5,  -1, -1, -1, -1, -1, -1, -1,  // ㄱ..ㅀ
        6,  7,  8,  -1, 9,  10, 11, 12, 13, 14, 15, 16, 17, 18,          // ㅁ..ㅎ
    };
    return table[letter - 0x3131];
}

char32_t raiseLatin(char32_t c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

// "Contains": true when the elements, between an implied any-run at each end,
// match the text. Every element but an any-run takes exactly one text
// element, so going back to the last any-run is enough.
template <class Element, class Text, class IsRun, class One>
bool contains(const std::vector<Element>& p, const Text& t, IsRun isRun, One one)
{
    // ti and pi walk the text and the pattern; starP is the element after the last any-run, starT
    // the text position where that run currently ends. An empty pattern matches every text.
    size_t ti = 0, pi = 0, starP = 0, starT = 0;
    bool star = true;  // the implied leading any-run
    while (pi < p.size() || ti < t.size()) {
        if (pi == p.size()) return true;  // the implied trailing any-run takes the rest
        if (isRun(p[pi])) {
            star = true;
            starP = ++pi;
            starT = ti;
            continue;
        }
        if (ti < t.size() && one(p[pi], t[ti])) {
            ++pi;
            ++ti;
            continue;
        }
        if (!star || starT >= t.size()) return false;
        // The run takes one more text element and the rest is tried afresh. For "ab" in "aab", b
        // fails at position 1, starT becomes 1, and the second try matches.
        pi = starP;
        ti = ++starT;
    }
    return true;
}

}  // namespace

static void decodeInto(std::string_view s, std::u32string& out)
{
    out.clear();
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The lead byte's high bits give the length; 0 marks a continuation byte or one from F8
        // up, neither of which can begin a sequence.
        int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        bool ok = len > 0 && i + len <= s.size();
        for (int k = 1; ok && k < len; ++k) {
            const auto cb = static_cast<unsigned char>(s[i + k]);
            ok = (cb & 0xC0) == 0x80;
            c = (c << 6) | (cb & 0x3F);
        }
        // No overlong forms, surrogates or values past U+10FFFF.
        static const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        ok = ok && c >= least[len] && !(c >= 0xD800 && c <= 0xDFFF) && c <= 0x10FFFF;
        if (ok) {
            out += c;
            i += static_cast<size_t>(len);
        } else {
            // Just one byte is consumed, so decoding resumes at the very next one. The overlong
            // pair C0 80 becomes two raw elements, 0x1100C0 and 0x110080.
            out += kRawByte + b;
            ++i;
        }
    }
}

std::u32string decode(std::string_view s)
{
    std::u32string out;
    decodeInto(s, out);
    return out;
}

std::string encode(const std::u32string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        // Tested first, so that malformed bytes come back exactly as decode() found them.
        if (c >= kRawByte) {
            out += static_cast<char>(c - kRawByte);
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Composition never lengthens the text, so it can write over it.
static void composeInPlace(std::u32string& text)
{
    size_t n = 0;
    for (char32_t c : text) {
        if (n > 0) {
            const char32_t last = text[n - 1];
            // ᄒ (index 18) and ᅡ (index 0) give 0xAC00 + 18 * 21 * 28 = U+D558, 하. It stays the
            // last element, so a final consonant can still join it.
            if (isLeading(last) && isVowel(c)) {
                text[n - 1] = kSBase + ((last - kLBase) * kVCount + (c - kVBase)) * kTCount;
                continue;
            }
            // A remainder of 0 means the syllable has no final yet. 하 followed by U+11AB, offset
            // 4, becomes U+D55C, 한; a precomposed 하 in the text is joined the same way.
            if (isSyllable(last) && (last - kSBase) % kTCount == 0 && isTrailing(c)) {
                text[n - 1] = last + (c - kTBase);
                continue;
            }
        }
        text[n++] = c;
    }
    text.resize(n);
}

std::u32string composeHangul(const std::u32string& text)
{
    std::u32string out = text;
    composeInPlace(out);
    return out;
}

std::string composeHangul(std::string_view utf8)
{
    // Nothing can join without such a letter, so most texts skip decoding and encoding.
    if (!hasConjoiningHangul(utf8)) return std::string(utf8);
    return encode(composeHangul(decode(utf8)));
}

bool hasConjoiningHangul(std::string_view utf8)
{
    // Every conjoining letter that composition joins is U+1100..U+11FF,
    // which UTF-8 writes as E1 84..87 xx.
    for (size_t i = 0; i + 1 < utf8.size(); ++i)
        if (static_cast<unsigned char>(utf8[i]) == 0xE1) {
            const auto next = static_cast<unsigned char>(utf8[i + 1]);
            if (next >= 0x84 && next <= 0x87) return true;
        }
    return false;
}

bool hasHangul(std::string_view utf8)
{
    // Everything Hangul lies in U+1100..U+D7FF, written as three bytes E1..ED;
    // decoding only those keeps this cheap enough for every stored row.
    for (size_t i = 0; i + 2 < utf8.size(); ++i) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0xE1 || b > 0xED) continue;
        const auto b1 = static_cast<unsigned char>(utf8[i + 1]), b2 = static_cast<unsigned char>(utf8[i + 2]);
        if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) continue;
        const char32_t c = (char32_t(b & 0x0F) << 12) | (char32_t(b1 & 0x3F) << 6) | (b2 & 0x3F);
        if (isSyllable(c) || isConjoining(c) || isCompatibilityLetter(c)) return true;
    }
    return false;
}

// Unlike hasHangul, compatibility letters alone do not count: ㅋㅋ gives false here.
bool hasHangulSyllableOrLetter(std::string_view utf8)
{
    for (char32_t c : composeHangul(decode(utf8)))
        if (isSyllable(c) || isConjoining(c)) return true;
    return false;
}

bool isInitialConsonantSearch(std::string_view searchText)
{
    for (char32_t c : decode(searchText))
        if (isCompatibilityConsonant(c)) return true;
    return false;
}

// --- ConsonantPattern -------------------------------------------------------

ConsonantPattern::ConsonantPattern(std::string_view searchText)
{
    // Composed before blanks are skipped, as in matches(), so that letters with a blank between
    // them are not joined.
    const std::u32string text = composeHangul(decode(searchText));
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c == ' ') continue;
        // A backslash that ends the text has nothing to escape and falls through to stand for
        // itself.
        if (c == '\\' && i + 1 < text.size()) {
            elements_.push_back({Kind::Exact, raiseLatin(text[++i]), -1});
        } else if (c == '%') {
            if (elements_.empty() || elements_.back().kind != Kind::AnyRun) elements_.push_back({Kind::AnyRun, 0, -1});
        } else if (c == '_') {
            elements_.push_back({Kind::AnyOne, 0, -1});
        } else if (isCompatibilityConsonant(c)) {
            elements_.push_back({Kind::Initial, c, initialOf(c)});
        } else {
            elements_.push_back({Kind::Exact, raiseLatin(c), -1});
        }
    }
}

bool ConsonantPattern::matches(std::string_view stored) const
{
    std::u32string& text = text_;
    decodeInto(stored, text);
    composeInPlace(text);
    size_t n = 0;
    for (char32_t c : text)
        if (c != ' ') text[n++] = raiseLatin(c);
    text.resize(n);
    return contains(
        elements_, text, [](const Element& e) { return e.kind == Kind::AnyRun; },
        [](const Element& e, char32_t c) {
            switch (e.kind) {
            case Kind::AnyOne: return true;
            case Kind::Exact: return c == e.ch;
            case Kind::Initial:
                // A compound letter such as ㄳ has initial -1 and matches only itself. For ㅋ, 카 is
                // U+CE74, and (0xCE74 - 0xAC00) / 588 = 15, its index.
                return c == e.ch || (e.initial >= 0 && isSyllable(c) &&
                                     static_cast<int>((c - kSBase) / kNCount) == e.initial);
            case Kind::AnyRun: break;
            }
            return false;
        });
}

// --- ComposedLikePattern ----------------------------------------------------

ComposedLikePattern::ComposedLikePattern(std::string_view searchText)
{
    const std::string text = composeHangul(searchText);
    for (size_t i = 0; i < text.size(); ++i) {
        // Working by bytes is sound because UTF-8 writes other characters with bytes from 0x80 up,
        // never mistaken for a backslash, "%", "_" or a letter. One syllable therefore takes three
        // "_", and blanks count.
        auto b = static_cast<unsigned char>(text[i]);
        if (b == '\\' && i + 1 < text.size()) {
            b = static_cast<unsigned char>(text[++i]);
            elements_.push_back({Kind::Exact, static_cast<unsigned char>(raiseLatin(b))});
        } else if (b == '%') {
            if (elements_.empty() || elements_.back().kind != Kind::AnyRun) elements_.push_back({Kind::AnyRun, 0});
        } else if (b == '_') {
            elements_.push_back({Kind::AnyOne, 0});
        } else {
            elements_.push_back({Kind::Exact, static_cast<unsigned char>(raiseLatin(b))});
        }
    }
}

bool ComposedLikePattern::matches(std::string_view stored) const
{
    const std::string text = composeHangul(stored);
    return contains(
        elements_, text, [](const Element& e) { return e.kind == Kind::AnyRun; },
        [](const Element& e, char c) {
            return e.kind == Kind::AnyOne || static_cast<unsigned char>(raiseLatin(static_cast<unsigned char>(c))) == e.byte;
        });
}

}  // namespace store::hangul
