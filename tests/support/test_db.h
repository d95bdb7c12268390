#pragma once

#include "db_login.h"
#include "fb_client.h"
#include "open_database.h"
#include "temp_dir.h"

namespace testsupport {

// A connection set up as the program sets it up, to a fresh database in a
// temporary program folder.
struct TestDb {
    TempDir dir;
    DbLogin login;
    store::Connection conn;

    explicit TestDb(bool create = true)
    {
        login.setUp(conn);
        if (create) store::OpenDatabase(conn, dir.path().string());
    }

    std::string path() const { return store::databasePath(dir.path().string(), store::kDatabaseFileName); }

    // One value of the first row of a query, as text.
    std::string scalar(const std::string& sql)
    {
        auto r = conn.execute(sql);
        return r.rows.empty() ? "(no row)" : store::valueText(r.rows[0][0]);
    }
};

}  // namespace testsupport
