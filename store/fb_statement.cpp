/*
 * Prepares SQL text once and runs it as often as wanted, turning the engine's column buffers into
 * rows. The constructor prepares the statement and lays out the output buffers; after that both
 * execute and forEachRow go through run, which binds the parameters and hands the outcome to a
 * callback inside the same frame. Selects are read by fetching from a cursor, other statements
 * from the output of the execution itself and from the engine's record counts. The attachment's
 * generation number ties a statement to the attachment it was prepared on, and a mismatch makes
 * the next run prepare it again.
 */
#include "connection_impl.h"

#include "sql_text.h"

namespace store {

// The sqlvar entries of out point into buffers and indicators, so the three belong together. Held
// through a pointer, they can be swapped between statements without moving any address the engine
// writes to.
struct Connection::Statement::Impl {
    isc_stmt_handle stmt = 0;
    uint64_t generation = 0;
    // Stays 0 when the engine's answer does not start with the item asked for; the statement then
    // counts neither as a select nor as giving one row.
    int type = 0;
    Sqlda out;
    Sqlda in;
    std::vector<std::vector<char>> buffers;
    std::vector<short> indicators;
    std::vector<std::string> columns;

    bool isSelect() const { return type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd; }
    // EXECUTE PROCEDURE, and INSERT ... RETURNING, which the engine reports as one.
    bool returnsOneRow() const { return type == isc_info_sql_stmt_exec_procedure && out->sqld > 0; }
};

// A statement runs only in a running transaction of its own connection.
void Connection::Statement::checkUsable(const Transaction& tr) const
{
    // A logic_error is no DbError, so handlers for database failures do not swallow this one.
    if (&tr.connection() != &conn_)
        throw std::logic_error("Internal error: a statement was given another connection's transaction");
    if (!tr.isActive()) throw DbError("The transaction is not running");
}

Connection::Statement::Statement(Connection& c, Transaction& prepareIn, const std::string& sql) : conn_(c), sql_(sql)
{
    if (!conn_.isConnected()) throw DbError("Not connected to a database");
    Connection::Impl& h = *conn_.d_;
    h.frame([&] {
        checkUsable(prepareIn);
        FbApi& fb = h.fb();
        ISC_STATUS_ARRAY status{};
        d_ = std::make_unique<Impl>();
        d_->generation = h.generation;

        fb.isc_dsql_allocate_statement(status, &h.db, &d_->stmt);
        h.callEngine([&] { check(fb, status); });
        try {
            d_->out = makeSqlda(8);
            fb.isc_dsql_prepare(status, &prepareIn.d_->handle, &d_->stmt, 0, sql.c_str(), SQL_DIALECT_V6, d_->out.get());
            h.callEngine([&] { check(fb, status); });
            // Eight entries are a first guess. With 12 columns the engine sets sqld to 12 but
            // cannot describe them all in 8, so the area is made anew for 12 and described again;
            // the parameters below go the same way.
            if (d_->out->sqld > d_->out->sqln) {
                d_->out = makeSqlda(d_->out->sqld);
                fb.isc_dsql_describe(status, &d_->stmt, SQLDA_VERSION1, d_->out.get());
                check(fb, status);
            }
            d_->in = makeSqlda(8);
            fb.isc_dsql_describe_bind(status, &d_->stmt, SQLDA_VERSION1, d_->in.get());
            check(fb, status);
            if (d_->in->sqld > d_->in->sqln) {
                d_->in = makeSqlda(d_->in->sqld);
                fb.isc_dsql_describe_bind(status, &d_->stmt, SQLDA_VERSION1, d_->in.get());
                check(fb, status);
            }

            char item = isc_info_sql_stmt_type;
            char info[16]{};
            fb.isc_dsql_sql_info(status, &d_->stmt, 1, &item, sizeof info, info);
            h.callEngine([&] { check(fb, status); });
            if (info[0] == isc_info_sql_stmt_type) {
                // The answer is the item byte, a two-byte length, then the value: with a length of
                // 4 the type is read from bytes 3 to 6.
                const short len = static_cast<short>(fb.isc_vax_integer(info + 1, 2));
                d_->type = static_cast<int>(fb.isc_vax_integer(info + 3, len));
            }

            // Output columns: whole numbers as 64-bit, text as is, the rest as text.
            const int n = d_->out->sqld;
            // Sized in full before the loop, because sqlind keeps pointers into indicators that
            // later growth would leave dangling.
            d_->buffers.resize(static_cast<size_t>(n));
            d_->indicators.assign(static_cast<size_t>(n), 0);
            for (int i = 0; i < n; ++i) {
                XSQLVAR& v = d_->out->sqlvar[i];
                d_->columns.emplace_back(v.aliasname, static_cast<size_t>(v.aliasname_length));
                // The lowest bit of sqltype only says whether the column may be null: SQL_VARYING
                // is 448, and 449 when nullable. It is masked off to compare types.
                const int t = v.sqltype & ~1;
                if ((t == SQL_SHORT || t == SQL_LONG || t == SQL_INT64) && v.sqlscale == 0) {
                    v.sqltype = SQL_INT64;
                    v.sqllen = 8;
                } else if (t == SQL_BLOB || t == SQL_ARRAY) {
                    throw DbError("Column " + d_->columns.back() + " has a type this program does not read");
                } else if (t != SQL_TEXT && t != SQL_VARYING) {
                    // Scaled numbers, floating point, dates and times land here, and the engine
                    // converts them to text of at most 64 bytes.
                    v.sqltype = SQL_VARYING;
                    v.sqllen = 64;
                }
                // Marked nullable whatever the column says, so that the engine reports a null
                // through the indicator.
                v.sqltype |= 1;
                // Varying text carries a two-byte length in front: 64 bytes of text need a buffer
                // of 66, while a whole number needs just its 8.
                const int size = (v.sqltype & ~1) == SQL_VARYING ? v.sqllen + 2 : v.sqllen;
                d_->buffers[static_cast<size_t>(i)].assign(static_cast<size_t>(size), 0);
                v.sqldata = d_->buffers[static_cast<size_t>(i)].data();
                v.sqlind = &d_->indicators[static_cast<size_t>(i)];
            }
        } catch (...) {
            // A constructor that throws gets no destructor call, so the handle has to be dropped
            // here.
            ISC_STATUS_ARRAY ignore{};
            fb.isc_dsql_free_statement(ignore, &d_->stmt, DSQL_drop);
            throw;
        }
    });
}

Connection::Statement::~Statement()
{
    // The handle is 0 in the old state that ensureCurrent swaps out, so nothing is freed for it.
    if (!d_ || !d_->stmt) return;
    // A statement of an earlier attachment died with it.
    if (!conn_.isConnected() || conn_.d_->generation != d_->generation) return;
    // A failure goes unreported, since an exception leaving a destructor would end the program.
    ISC_STATUS_ARRAY status{};
    conn_.d_->fb().isc_dsql_free_statement(status, &d_->stmt, DSQL_drop);
}

// The transaction must already be begun on the present attachment, or preparing again throws. The
// old generation then stays in place, and the next run tries once more.
void Connection::Statement::ensureCurrent(Transaction& tr)
{
    if (!conn_.isConnected()) throw DbError("Not connected to a database");
    if (conn_.d_->generation == d_->generation) return;
    // Prepared on an earlier attachment: prepare again on this one.
    d_->stmt = 0;
    Statement fresh(conn_, tr, sql_);
    // The temporary takes the old state away with it; this object keeps its identity, and callers'
    // references to it stay good.
    std::swap(d_, fresh.d_);
}

// Every run goes this way: on the current attachment, inside one busy frame,
// with the parameters bound; read takes what the run gave while the frame lasts.
void Connection::Statement::run(Transaction& tr, const std::vector<Value>& params, const std::function<void()>& read)
{
    ensureCurrent(tr);
    Connection::Impl& h = *conn_.d_;
    h.frame([&] {
        checkUsable(tr);
        FbApi& fb = h.fb();
        XSQLDA* in = d_->in.get();
        BoundParams bound;
        bindParams(in, params, bound);

        // Counted before it runs: even a failed change may have changed something.
        if (!d_->isSelect()) ++h.viewVersion;
        ISC_STATUS_ARRAY status{};
        fb.isc_dsql_execute2(status, &tr.d_->handle, &d_->stmt, SQLDA_VERSION1, in->sqld ? in : nullptr,
                             d_->returnsOneRow() ? d_->out.get() : nullptr);
        h.callEngine([&] { check(fb, status); });
        if (!tr.d_->handle) {
            // A COMMIT or ROLLBACK run as a statement ended it: it goes on anew.
            h.forget(&tr);
            ++h.viewVersion;
            tr.begin();
        }
        read();
    });
}

void Connection::Statement::forEachRow(Transaction& tr, const std::vector<Value>& params, const std::function<void(Row&)>& onRow,
                                       std::vector<std::string>* columns)
{
    // Needed before run does the same, because the statement type and column names are read from
    // the state it may replace. The second call then finds the generation equal and returns.
    ensureCurrent(tr);
    // For anything but a select, onRow is not called and columns is left as it was, even when the
    // statement returns a row.
    if (!d_->isSelect()) {
        execute(tr, params);
        return;
    }
    if (columns) *columns = d_->columns;
    run(tr, params, [&] {
        FbApi& fb = conn_.d_->fb();
        ISC_STATUS_ARRAY status{};
        XSQLDA* out = d_->out.get();
        Row row(static_cast<size_t>(out->sqld));
        try {
            for (;;) {
                const ISC_STATUS rc = fb.isc_dsql_fetch(status, &d_->stmt, SQLDA_VERSION1, out);
                // 100 is the fetch's end-of-rows code, not an error.
                if (rc == 100) break;
                if (rc != 0) conn_.d_->callEngine([&] { raise(fb, status); });
                readRow(out, row);
                onRow(row);
            }
        } catch (...) {
            ISC_STATUS_ARRAY ignore{};
            // DSQL_close ends only the cursor and keeps the statement prepared, so it can run
            // again after onRow or a fetch has thrown.
            fb.isc_dsql_free_statement(ignore, &d_->stmt, DSQL_close);
            throw;
        }
        fb.isc_dsql_free_statement(status, &d_->stmt, DSQL_close);
        conn_.d_->callEngine([&] { check(fb, status); });
    });
}

// Selects go to forEachRow, which sends everything else back here; each passes on only the other's
// kind, so the two cannot loop.
Connection::Result Connection::Statement::execute(Transaction& tr, const std::vector<Value>& params)
{
    ensureCurrent(tr);
    Result result;
    result.columns = d_->columns;
    result.isSelect = d_->isSelect();
    if (result.isSelect) {
        // Copied, because the next fetch overwrites the same row.
        forEachRow(tr, params, [&](Row& row) { result.rows.push_back(row); });
        return result;
    }

    run(tr, params, [&] {
        FbApi& fb = conn_.d_->fb();
        if (d_->returnsOneRow()) {
            // The execution has already filled the output buffers, so there is no cursor to fetch
            // from or close.
            result.rows.emplace_back(static_cast<size_t>(d_->out->sqld));
            readRow(d_->out.get(), result.rows.back());
        }

        ISC_STATUS_ARRAY status{};
        char item = isc_info_sql_records;
        char info[64]{};
        fb.isc_dsql_sql_info(status, &d_->stmt, 1, &item, sizeof info, info);
        // Without the count a change cannot be told from one that found no row.
        conn_.d_->callEngine([&] { check(fb, status); });
        if (info[0] == isc_info_sql_records) {
            // Skips the item byte and the total length. Each entry is then a code byte, a two-byte
            // length and the count, so one with a four-byte count takes 7 bytes.
            const char* p = info + 3;
            while (*p != isc_info_end && p < info + sizeof info - 3) {
                const char code = *p++;
                const short len = static_cast<short>(fb.isc_vax_integer(p, 2));
                p += 2;
                const long count = static_cast<long>(fb.isc_vax_integer(p, len));
                p += len;
                // Counts of rows merely read are passed over: an update reporting 3 selected and 3
                // updated gives 3, not 6.
                if (code == isc_info_req_insert_count || code == isc_info_req_update_count ||
                    code == isc_info_req_delete_count)
                    result.affected += count;
            }
        }
    });
    return result;
}

}  // namespace store
