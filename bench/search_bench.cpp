// An initial-consonant search against the plain search, both matching about
// 1% of 100,000 titles of which a third have Korean local names, in one
// attachment as a user searches.
#include "bench_util.h"
#include "game_store.h"
#include "test_db.h"

#include <cstdio>
#include <malloc.h>
#include <fstream>
#include <random>
#include <string>

using namespace store;

namespace {

std::string syllable(std::mt19937& rng)
{
    const char32_t c = 0xAC00 + rng() % 11172;
    std::string s;
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
    return s;
}

// Resident-set peak since the last reset (Linux: writing 5 to clear_refs).
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }
double peakMb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

}  // namespace

int main()
{
    testsupport::TestDb db;
    const int rows = 100000;
    std::mt19937 rng(12);
    db.conn.connect();
    {
        store::Transaction tr(db.conn);
        auto insert = db.conn.prepare(tr, "insert into STREVOGDB (NAME, DESC) values (?, ?)");
        for (int i = 0; i < rows; ++i) {
            // Every hundredth title carries the word the plain search looks for.
            const std::string name = "Game " + std::to_string((i * 7919) % rows) + (i % 100 == 0 ? " Zqx" : " Title");
            Value desc;
            if (i % 3 == 1) {
                // Two or three words of two to four syllables; every 33rd
                // Korean name holds the word the consonant search looks for.
                std::string d;
                const int words = 2 + static_cast<int>(rng() % 2);
                for (int w = 0; w < words; ++w) {
                    if (w) d += ' ';
                    for (int k = 0, n = 2 + static_cast<int>(rng() % 3); k < n; ++k) d += syllable(rng);
                }
                if (i % 99 == 1) d += " 카카오톡";
                desc = d;
            }
            insert->execute(tr, {name, desc});
        }
        tr.commit();
    }

    // The program opens the whole list at its start.
    GameStore games(db.conn);
    games.OpenGameList();
    int plainFound = 0, consonantFound = 0;
    // Peaks are measured from here on, with the whole list let go.
    games.SearchGames("zqx");
    malloc_trim(0);
    resetPeak();
    const double plain = bench::median(5, [&] { plainFound = games.SearchGames("zqx").rows; });
    const double plainPeak = peakMb();

    resetPeak();
    // Opening the whole list kept the rows holding Hangul.
    const double consonant = bench::median(5, [&] { consonantFound = games.SearchGames("ㅋㅋㅇㅌ").rows; });
    const double consonantPeak = peakMb();

    // A plain search with Hangul in it also compares the composed forms.
    int hangulFound = 0;
    const double plainHangul = bench::median(5, [&] { hangulFound = games.SearchGames("카카오톡").rows; });

    // Saving an edit brings the kept rows up to date without reading them.
    games.SearchGames("ㅋㅋㅇㅌ");
    int toggle = 0;
    const double afterEdit = bench::median(5, [&] {
        games.BeginEditGame();
        games.mainQuery().setDesc(std::string("카카오톡 ") + (++toggle % 2 ? "a" : "b"));
        games.PostGame();
        consonantFound = games.SearchGames("ㅋㅋㅇㅌ").rows;
    });

    // Any other change makes the next Hangul search read them again.
    resetPeak();
    const double afterChange = bench::median(5, [&] {
        db.conn.execute(games.transaction(), "update STREVOGDB set DESC = DESC where ID = 2");
        games.transaction().commitRetaining();
        consonantFound = games.SearchGames("ㅋㅋㅇㅌ").rows;
    });
    const double changePeak = peakMb();

    std::printf("found: plain %d, consonant %d, plain with Hangul %d of %d rows\n", plainFound, consonantFound,
                hangulFound, rows);
    std::printf("plain search (1%%):                       %.3f s\n", plain);
    std::printf("consonant search (1%%):                   %.3f s, ratio %.2f (target <= 1.0)\n", consonant,
                consonant / plain);
    std::printf("  plain search with Hangul (1%%):         %.3f s, ratio %.2f\n", plainHangul, plainHangul / plain);
    std::printf("  edit saved, then the consonant search: %.3f s\n", afterEdit);
    std::printf("  after another change to the table:     %.3f s, ratio %.2f\n", afterChange, afterChange / plain);
    std::printf("rows holding Hangul kept: %.1f MB\n", static_cast<double>(games.hangul().bytes()) / (1 << 20));
    std::printf("peak memory: plain %.1f MB, consonant %.1f MB, difference %.1f MB (target < 10 MB)\n", plainPeak,
                consonantPeak, consonantPeak - plainPeak);
    std::printf("  after another change: %.1f MB, difference %.1f MB\n", changePeak, changePeak - plainPeak);
    return 0;
}
