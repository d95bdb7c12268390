#pragma once

#include "db_login.h"
#include "fb_client.h"
#include "open_database.h"
#include "temp_dir.h"

#include <memory>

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

    // The test's own transaction, begun on first use in each attachment.
    store::Transaction& tr()
    {
        if (!tr_) tr_ = std::make_unique<store::Transaction>(conn);
        else if (!tr_->isActive()) tr_->begin();
        return *tr_;
    }
    store::Connection::Result exec(const std::string& sql, const std::vector<store::Value>& params = {})
    {
        return conn.execute(tr(), sql, params);
    }
    void commit() { tr().commitRetaining(); }

    // One value of the first row of a query, as text.
    std::string scalar(const std::string& sql)
    {
        auto r = exec(sql);
        return r.rows.empty() ? "(no row)" : store::valueText(r.rows[0][0]);
    }

private:
    std::unique_ptr<store::Transaction> tr_;
};

}  // namespace testsupport
