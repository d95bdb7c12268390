// Putting files in place under names of their own. The temp folder follows
// TMPDIR, so the exFAT test runs these on a volume without hard links too.
#include "file_io.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>

namespace fs = std::filesystem;
using listfiles::Placed;
using testsupport::TempDir;

namespace {

// A file that is missing or can't be opened reads as "", the same as an empty one, because the
// iterator on a failed stream is at its end from the start.
std::string contents(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The stream is a temporary, so the file is flushed and closed by the end of the statement and the
// next step sees all of the text.
void write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// Matches ".tmp" anywhere in an entry's name, so a suffix after it still counts; subfolders are
// not searched.
bool holdsTemporaryFile(const fs::path& folder)
{
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().find(".tmp") != std::string::npos) return true;
    return false;
}

}  // namespace

// Another start's database, or anything else at the name, stands.
TEST(PlaceFile, neverReplacesATakenName)
{
    enum class Holder { Nothing, File, DanglingLink };
    const struct {
        const char* name;
        Holder holder;
        Placed want;
    } cases[] = {
        {"free name", Holder::Nothing, Placed::Done},
        {"taken by a file", Holder::File, Placed::NameTaken},
        {"taken by a dangling link", Holder::DanglingLink, Placed::NameTaken},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path from = dir.path() / "list.fdb.tmp";
        const fs::path to = dir.path() / "list.fdb";
        write(from, "ours");
        if (c.holder == Holder::File) write(to, "theirs");
#ifdef _WIN32
        if (c.holder == Holder::DanglingLink) {
            std::cout << "skipped on Windows: case \"" << c.name << "\": a symbolic link needs a privilege there\n";
            continue;
        }
#endif
        // Made anew for each case and set only by a failed link creation, so the cases without a
        // link always pass the check below.
        std::error_code linkError;
        if (c.holder == Holder::DanglingLink) fs::create_symlink("nowhere", to, linkError);
        if (linkError) {
            std::cout << "no symbolic links here: case \"" << c.name << "\" left out\n";
            continue;
        }

        std::string error;
        EXPECT_EQ(listfiles::placeFile(from.string(), to.string(), error), c.want) << error;
        if (c.want == Placed::Done) {
            EXPECT_EQ(contents(to), "ours");
            // A successful placing moves the file: the temporary name must be gone, not left as a
            // second copy.
            EXPECT_FALSE(fs::exists(from));
        } else {
            // A refusal must leave the source whole, whatever holds the name.
            EXPECT_EQ(contents(from), "ours");
            if (c.holder == Holder::File) {
                EXPECT_EQ(contents(to), "theirs");
            } else {
                // Reads the link itself. A check that follows links would find nothing behind
                // "nowhere" and take the name for free.
                EXPECT_EQ(fs::read_symlink(to).string(), "nowhere");
            }
        }
    }
}

// A save through links writes where they end and leaves the links alone.
TEST(ReplaceFile, writesWhereTheLinksLead)
{
#ifdef _WIN32
    GTEST_SKIP() << "skipped on Windows: a symbolic link needs a privilege there";
#endif
    const struct {
        const char* name;
        bool targetExists;
        // With "hop" the path runs saved, hop, ../synced/fav.db; with "saved" the link points at
        // itself and never ends.
        const char* firstLink;  // "saved" points at it; it points at "../synced/fav.db"
        bool written;
    } cases[] = {
        {"relative chain", true, "hop", true},
        {"dangling link", false, "hop", true},
        {"loop", true, "saved", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path here = dir.path() / "here";
        const fs::path synced = dir.path() / "synced";
        fs::create_directories(here);
        fs::create_directories(synced);
        if (c.targetExists) write(synced / "fav.db", "old");
        // A link may be made before its target exists, so "saved" can come before "hop". Both
        // targets are relative and resolve from "here".
        fs::create_symlink(c.firstLink, here / "saved");
        fs::create_symlink("../synced/fav.db", here / "hop");

        std::string error;
        const bool ok = listfiles::replaceFileAtomically((here / "saved").string(), "new", 3, error);
        EXPECT_EQ(ok, c.written) << error;
        // Renaming a new file onto the link's own name would turn it into a regular file, which
        // this catches.
        EXPECT_TRUE(fs::is_symlink(here / "saved"));
        EXPECT_TRUE(fs::is_symlink(here / "hop"));
        // In the loop case "saved" never reaches the target, so "old" must remain.
        EXPECT_EQ(contents(synced / "fav.db"), c.written ? "new" : c.targetExists ? "old" : "");
        // Both folders are checked, in the failing case too, since a leftover could lie beside the
        // link or beside its target.
        EXPECT_FALSE(holdsTemporaryFile(here));
        EXPECT_FALSE(holdsTemporaryFile(synced));
    }
}
