/*
 * Walks an older list table row by row, checks each row against the column size, and hands what is
 * left to the game store, which looks titles up and inserts them. The name cache is opened before
 * the loop, and both ways out end it, close the scratch statements and close the table.
 */
#include "first_run_import.h"

#include "sql_text.h"

namespace store {

bool isImportable(const listfiles::MemTable& table) { return table.isTextField(0) && table.isTextField(1); }

void importOlderList(listfiles::MemTable& table, GameStore& games, const ImportEvents& events)
{
    table.open();
    // The new database's names in memory: no full-table query per row.
    games.merge().beginNameCache();
    try {
        int row = 0;
        for (table.first(); !table.eof(); table.next()) {
            if (events.working && ++row % 256 == 0) events.working();
            const std::string title = table.fieldText(0);
            std::string desc = table.fieldText(1);
            // Sizes are in bytes, and a title of exactly kTextColumnBytes still passes.
            if (title.size() > kTextColumnBytes) {
                if (events.skipped) events.skipped(title);
                continue;
            }
            if (games.FindGameByName(title)) continue;
            if (desc.size() > kTextColumnBytes) {
                desc = cutUtf8(desc, kTextColumnBytes);
                if (events.cut) events.cut(title);
            }
            games.InsertGameWithDesc(title, desc);
        }
        games.CommitChanges();
    } catch (...) {
        games.merge().endNameCache();
        games.closeScratch();
        table.close();
        throw;
    }
    games.merge().endNameCache();
    games.closeScratch();
    table.close();
}

}  // namespace store
