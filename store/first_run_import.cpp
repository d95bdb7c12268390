#include "first_run_import.h"

namespace store {

void importOlderList(listfiles::MemTable& table, GameStore& games, const std::function<void()>& showNotice,
                     const std::function<void()>& hideNotice)
{
    showNotice();
    try {
        Connection& conn = games.connection();
        conn.connect();
        table.open();
        // The new database's names in memory: no full-table query per row.
        games.beginNameCache();
        for (table.first(); !table.eof(); table.next()) {
            const std::string title = table.fieldText(0);
            const std::string desc = table.fieldText(1);
            if (!games.FindGameByName(title)) games.InsertGameWithDesc(title, desc);
        }
        games.endNameCache();
        games.closeScratch();
        games.CommitChanges();
        conn.disconnect();
        table.close();
    } catch (...) {
        games.endNameCache();
        hideNotice();
        throw;
    }
    hideNotice();
}

}  // namespace store
