#pragma once

#include <string>
#include <string_view>
#include <vector>

// Searching Korean text the way Korean users type it: by initial consonants
// (ㅋㅋㅇㅌ finds 카카오톡), and with Hangul written precomposed or as
// conjoining letters counting as the same text.
namespace store::hangul {

// Code points of UTF-8 text. A byte that begins no well-formed sequence
// stands for itself as kRawByte + byte, which equals no character.
inline constexpr char32_t kRawByte = 0x110000;
std::u32string decode(std::string_view utf8);
std::string encode(const std::u32string& text);

// Conjoining Hangul letters joined into syllables, as Unicode's canonical
// composition joins them; everything else unchanged.
std::u32string composeHangul(const std::u32string& text);
std::string composeHangul(std::string_view utf8);

// Whether the text holds conjoining Hangul letters that composition joins.
bool hasConjoiningHangul(std::string_view utf8);
// Whether the text holds anything a Hangul search can match: syllables,
// conjoining letters or compatibility letters.
bool hasHangul(std::string_view utf8);
// Whether the composed text holds a syllable or a conjoining letter.
bool hasHangulSyllableOrLetter(std::string_view utf8);
// Whether the search text holds a compatibility consonant letter (U+3131 to
// U+314E), which makes it an initial-consonant search.
bool isInitialConsonantSearch(std::string_view searchText);

// An initial-consonant search, from the search box's text with its
// backslashes doubled. Matches a stored text that contains it anywhere:
// a consonant letter matches itself or a syllable it begins, blanks do not
// count on either side, a-z match in either case, "%" is any run and "_" any
// one character, "\" takes the next character literally. One thread at a
// time: matches() works in the pattern's own buffer.
class ConsonantPattern {
public:
    explicit ConsonantPattern(std::string_view searchText);
    bool matches(std::string_view stored) const;

private:
    enum class Kind { AnyRun, AnyOne, Initial, Exact };
    struct Element {
        Kind kind;
        char32_t ch;     // Exact: the character (a-z raised); Initial: the letter
        int initial;     // Initial: index of the initial consonant, -1 for none
    };
    std::vector<Element> elements_;
    // One buffer for every row searched: no allocation per row. Not a
    // thread_local: with MinGW its destructor runs as a search's thread ends,
    // under winpthreads' lock and then the loader's, which a thread ending
    // meanwhile takes in the other order.
    mutable std::u32string text_;
};

// The plain search's rule (a-z in either case, "%" any run, "_" any one byte,
// "\" takes the next byte literally, contained anywhere), applied to the
// composed form of a stored text.
class ComposedLikePattern {
public:
    explicit ComposedLikePattern(std::string_view searchText);
    bool matches(std::string_view stored) const;

private:
    enum class Kind { AnyRun, AnyOne, Exact };
    struct Element {
        Kind kind;
        unsigned char byte;
    };
    std::vector<Element> elements_;
};

}  // namespace store::hangul
