// A table under random operations, mirrored into an in-memory SQLite table
// as the reference model: every row id, count, first and last match and step
// must agree at every step.
//
// The SQLite table numbers new rows with AUTOINCREMENT, whose rule (one past
// the largest id the table ever held, never reused) is the table's own rule
// for new_row.  Columns c0, c1 and c3 are indexed in our table and c2 and c4
// are not, so both the index and the scan plans are exercised; values come
// from a small set (the empty value included) so that queries match many
// rows, and row ids span many pages.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/db_table.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Sanitizer builds run much slower, so they do a tenth of the operations.
constexpr int operation_count = 10000;
#else
constexpr int operation_count = 100000;
#endif

constexpr int column_total = 5;
// "A" and "a" differ only in case, and "a", "ab" and "abc" are prefixes of one another, so a
// comparison that folds case or stops early gives a wrong answer. No value may begin with '#',
// because mirror::query would bind it as an integer.
const char* const value_texts[] = {"", "a", "b", "A", "ab", "abc", "x1", "x2"};

class mirror {
public:
    mirror() {
        if (sqlite3_open(":memory:", &db_) != SQLITE_OK) abort();
        exec(
            "CREATE TABLE t(id INTEGER PRIMARY KEY AUTOINCREMENT, c0 TEXT NOT NULL DEFAULT '', "
            "c1 TEXT NOT NULL DEFAULT '', c2 TEXT NOT NULL DEFAULT '', c3 TEXT NOT NULL DEFAULT '', "
            "c4 TEXT NOT NULL DEFAULT '')");
        // SQLite gets an index on every column, unlike our table. That changes only the speed of
        // the model, not its answers.
        for (int c = 0; c < column_total; ++c)
            exec("CREATE INDEX i" + std::to_string(c) + " ON t(c" + std::to_string(c) + ")");
    }
    ~mirror() {
        // Statements must be finalized before the close: sqlite3_close refuses to close a
        // connection that still has live ones. An entry left null by a failed prepare is harmless,
        // as finalizing null does nothing.
        for (auto& entry : statements_) sqlite3_finalize(entry.second);
        sqlite3_close(db_);
    }

    void exec(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << error;
            // The message was allocated by SQLite, so it has to go back through sqlite3_free.
            sqlite3_free(error);
        }
    }

    // Runs a statement with text and integer arguments and returns every row's
    // first column as an integer (NULL as 0), or as text through `texts`.
    std::vector<int64_t> query(const std::string& sql, const std::vector<std::string>& args,
                               std::vector<std::string>* texts = nullptr) {
        // A reference into the map: the first use of a text inserts a null pointer, which the
        // prepare below fills in place, and later calls with the same text reuse the statement.
        // After a failed prepare it stays null, so the next call tries again.
        sqlite3_stmt*& stmt = statements_[sql];
        if (!stmt && sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
            return {};
        }
        for (size_t i = 0; i < args.size(); ++i) {
            const std::string& a = args[i];
            // A leading '#' marks an integer, so "#42" is bound as the number 42 and "a" as text.
            // SQLite numbers its parameters from 1, hence i + 1.
            if (!a.empty() && a[0] == '#')
                sqlite3_bind_int64(stmt, static_cast<int>(i + 1), std::stoll(a.substr(1)));
            else
                sqlite3_bind_text(stmt, static_cast<int>(i + 1), a.data(), static_cast<int>(a.size()),
                                  SQLITE_TRANSIENT);
        }
        std::vector<int64_t> out;
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            if (texts) {
                // The text is fetched before its byte count, so that the count refers to the
                // converted text. It is copied into `texts` before the integer read below, which
                // may convert the column again.
                const unsigned char* p = sqlite3_column_text(stmt, 0);
                texts->emplace_back(p ? reinterpret_cast<const char*>(p) : "",
                                    static_cast<size_t>(sqlite3_column_bytes(stmt, 0)));
            }
            out.push_back(sqlite3_column_int64(stmt, 0));
        }
        if (rc != SQLITE_DONE) ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
        // A statement that has been stepped must be reset before it can be bound again. Resetting
        // keeps the old bindings, so they are cleared separately.
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        return out;
    }

    // Gives 0 both for no row and for a NULL first column. min(id) or max(id) over no rows is
    // NULL, so it compares equal to the 0 that the table returns when nothing matches.
    int64_t one(const std::string& sql, const std::vector<std::string>& args) {
        std::vector<int64_t> r = query(sql, args);
        return r.empty() ? 0 : r[0];
    }

    int64_t last_rowid() { return sqlite3_last_insert_rowid(db_); }

private:
    sqlite3* db_ = nullptr;
    // Keyed by the SQL text. Values travel as arguments and only column names vary in the text, so
    // the map stays small.
    std::map<std::string, sqlite3_stmt*> statements_;
};

// Marks any integer for mirror::query, not just row ids; the prefix test passes a length through
// it.
std::string id_arg(int id) { return "#" + std::to_string(id); }
std::string col(int c) { return "c" + std::to_string(c); }

// The rows that exist, for picking one at random.
class id_pool {
public:
    void add(int id) {
        // A second add of the same id is ignored, so callers may add after every write without
        // checking whether the row is new.
        if (position_.count(id)) return;
        position_[id] = ids_.size();
        ids_.push_back(id);
    }
    void remove(int id) {
        auto it = position_.find(id);
        if (it == position_.end()) return;
        size_t p = it->second;
        // The last id fills the gap, which keeps removal constant in time. With ids_ {5, 9, 12},
        // removing 9 (p = 1) gives {5, 12} and position_[12] = 1. The erase comes last because,
        // when the id is itself the last one, the line before has just written its position again.
        ids_[p] = ids_.back();
        position_[ids_[p]] = p;
        ids_.pop_back();
        position_.erase(id);
    }
    bool empty() const { return ids_.empty(); }
    size_t size() const { return ids_.size(); }
    // The pool must not be empty, or the modulo divides by zero.
    int pick(std::mt19937& rng) const { return ids_[rng() % ids_.size()]; }

private:
    std::vector<int> ids_;
    std::unordered_map<int, size_t> position_;
};

// Widens the ids to the type that mirror::query returns and keeps the set's own order, so
// comparing with an ORDER BY id query also checks that the set iterates in ascending order.
std::vector<int64_t> to_vector(const id_set& s) {
    std::vector<int64_t> out;
    for (int id : s) out.push_back(id);
    return out;
}

}  // namespace

TEST(sqlite_mirror, random_operations_agree) {
    // The fixed seed repeats the same sequence, so the operation number in a failure message leads
    // back to the same step.
    std::mt19937 rng(20240601);
    mirror sql;
    db_table t(false);
    str names[column_total];
    for (int c = 0; c < column_total; ++c) {
        names[c] = str(col(c).c_str());
        t.add_indexed_column(names[c], c == 0 || c == 1 || c == 3);
    }
    str values[std::size(value_texts)];
    for (size_t v = 0; v < std::size(value_texts); ++v) values[v] = str(value_texts[v]);
    id_pool rows;

    auto random_value = [&]() { return static_cast<int>(rng() % std::size(value_texts)); };
    auto random_column = [&]() { return static_cast<int>(rng() % column_total); };
    // Mostly rows that exist, sometimes ids nearby that do not, sometimes far
    // ones on pages of their own.
    auto random_id = [&]() {
        // 80% existing rows, 17% ids from 1 to 4000, 3% ids up to 2000000. With an empty pool the
        // first share falls through to the second.
        unsigned r = rng() % 100;
        if (r < 80 && !rows.empty()) return rows.pick(rng);
        if (r < 97) return 1 + static_cast<int>(rng() % 4000);
        return 1 + static_cast<int>(rng() % 2000000);
    };

    for (int op = 0; op < operation_count; ++op) {
        SCOPED_TRACE("operation " + std::to_string(op));
        // Each branch below takes the gap between its bound and the previous one: new_row has 8%,
        // set has 30%, delete_row 9%.
        unsigned kind = rng() % 100;
        int n = 1 + static_cast<int>(rng() % 3);
        // Three columns and values are drawn whatever n is. Columns may repeat: the same column
        // with two different values matches no row, and with equal values acts as one condition.
        int cs[3] = {random_column(), random_column(), random_column()};
        int vs[3] = {random_value(), random_value(), random_value()};
        std::string where;
        std::vector<std::string> args;
        for (int i = 0; i < n; ++i) {
            where += (i ? " AND " : "") + col(cs[i]) + "=?";
            args.push_back(value_texts[vs[i]]);
        }
        // c0, c1 and c2 are the drawn columns, not the columns of those names: with cs[0] = 3, c0
        // refers to column "c3".
        const str& c0 = names[cs[0]];
        const str& c1 = names[cs[1]];
        const str& c2 = names[cs[2]];
        const str& v0 = values[vs[0]];
        const str& v1 = values[vs[1]];
        const str& v2 = values[vs[2]];

        if (kind < 8) {  // new_row
            int id = t.new_row(false);
            sql.exec("INSERT INTO t DEFAULT VALUES");
            ASSERT_EQ(id, sql.last_rowid());
            rows.add(id);
        } else if (kind < 38) {  // set, creating missing rows
            int id = random_id();
            // Asked before the set, which creates a missing row; the answer also picks UPDATE or
            // INSERT for the model. The INSERT leaves the other columns at their default, the
            // empty string.
            bool there = sql.one("SELECT count(*) FROM t WHERE id=?", {id_arg(id)}) != 0;
            ASSERT_EQ(t.exists(id), there);
            t.set(id, c0, v0, db_write::none);
            if (there)
                sql.query("UPDATE t SET " + col(cs[0]) + "=? WHERE id=?", {value_texts[vs[0]], id_arg(id)});
            else
                sql.query("INSERT INTO t(id, " + col(cs[0]) + ") VALUES(?, ?)", {id_arg(id), value_texts[vs[0]]});
            rows.add(id);
        } else if (kind < 47) {  // delete_row
            int id = random_id();
            t.delete_row(id);
            sql.query("DELETE FROM t WHERE id=?", {id_arg(id)});
            rows.remove(id);
        } else if (kind < 48) {                // delete_where with one or two conditions
            if (rows.size() < 1500) continue;  // keep the table from emptying
            // Collected before the deletion, since afterwards the condition no longer finds these
            // rows.
            std::vector<int64_t> gone = sql.query("SELECT id FROM t WHERE " + where + " ORDER BY id", args);
            if (n == 1)
                t.delete_where(c0, v0);
            else if (n == 2)
                t.delete_where2(c0, v0, c1, v1);
            else
                t.delete_where3(c0, v0, c1, v1, c2, v2);
            sql.query("DELETE FROM t WHERE " + where, args);
            for (int64_t id : gone) {
                rows.remove(static_cast<int>(id));
                ASSERT_FALSE(t.exists(static_cast<int>(id)));
            }
        } else if (kind < 58) {  // first match
            int ours = n == 1 ? t.find(c0, v0) : n == 2 ? t.find2(c0, v0, c1, v1) : t.find3(c0, v0, c1, v1, c2, v2);
            ASSERT_EQ(ours, sql.one("SELECT min(id) FROM t WHERE " + where, args));
        } else if (kind < 66) {  // all matches
            id_set ours = n == 1   ? t.select(c0, v0)
                          : n == 2 ? t.select2(c0, v0, c1, v1)
                                   : t.select3(c0, v0, c1, v1, c2, v2);
            std::vector<int64_t> want = sql.query("SELECT id FROM t WHERE " + where + " ORDER BY id", args);
            ASSERT_EQ(to_vector(ours), want);
            // Compares the set's reported size as well, apart from the ids that iteration yields.
            ASSERT_EQ(ours.size(), static_cast<int64_t>(want.size()));
        } else if (kind < 71) {  // count
            // Counting is tested with one or two conditions, so the condition is built anew and
            // the arguments are cut to match its placeholders; `where` may still hold three.
            if (n == 3) n = 2;
            int ours = n == 1 ? t.count(c0, v0) : t.count(c0, v0, c1, v1);
            std::string w = n == 1 ? col(cs[0]) + "=?" : col(cs[0]) + "=? AND " + col(cs[1]) + "=?";
            args.resize(static_cast<size_t>(n));
            ASSERT_EQ(ours, sql.one("SELECT count(*) FROM t WHERE " + w, args));
        } else if (kind < 76) {  // last match
            int ours = n == 1   ? t.find_last(c0, v0)
                       : n == 2 ? t.find_last2(c0, v0, c1, v1)
                                : t.find_last3(c0, v0, c1, v1, c2, v2);
            ASSERT_EQ(ours, sql.one("SELECT max(id) FROM t WHERE " + where, args));
        } else if (kind < 88) {  // steps to the next or previous row with the same values
            bool up = kind < 82;
            int id = random_id();
            int ours;
            if (up)
                ours = n == 1 ? t.next_same(id, c0) : n == 2 ? t.next_same2(id, c0, c1) : t.next_same3(id, c0, c1, c2);
            else
                ours = n == 1 ? t.prev_same(id, c0) : n == 2 ? t.prev_same2(id, c0, c1) : t.prev_same3(id, c0, c1, c2);
            // ?1 is used repeatedly but bound once. For n = 1 on column 2, going up, the query is
            // "SELECT min(id) FROM t WHERE id>?1 AND c2=(SELECT c2 FROM t WHERE id=?1)". If the
            // row is missing, the subquery is NULL, nothing equals it and the result is 0, so the
            // table must also return 0 for a missing row.
            std::string same;
            for (int i = 0; i < n; ++i)
                same += " AND " + col(cs[i]) + "=(SELECT " + col(cs[i]) + " FROM t WHERE id=?1)";
            std::string q =
                std::string(up ? "SELECT min(id) FROM t WHERE id>?1" : "SELECT max(id) FROM t WHERE id<?1") + same;
            ASSERT_EQ(ours, sql.one(q, {id_arg(id)}));
        } else if (kind < 93) {  // cell reads
            int id = random_id();
            // Stays empty when the row does not exist; the table must then read as the empty
            // string.
            std::vector<std::string> cell;
            sql.query("SELECT " + col(cs[0]) + " FROM t WHERE id=?", {id_arg(id)}, &cell);
            ASSERT_EQ(std::string(t.get(id, c0).view()), cell.empty() ? std::string() : cell[0]);
        } else if (kind < 95) {  // rows that differ, and the prefix test
            ASSERT_EQ(to_vector(t.select_not(c0, v0)),
                      sql.query("SELECT id FROM t WHERE " + col(cs[0]) + "<>? ORDER BY id", {value_texts[vs[0]]}));
            // Cut to at most two characters. "ab" matches "ab" and "abc" but not "A"; an empty
            // prefix matches every value, leaving only the condition on c0. The length passed to
            // substr is that of the prefix after the cut.
            str prefix = v1.left(static_cast<int>(rng() % 3));
            std::string p(prefix.view());
            bool want =
                sql.one("SELECT count(*) FROM t WHERE " + col(cs[0]) + "=? AND substr(" + col(cs[1]) + ",1,?)=?",
                        {value_texts[vs[0]], id_arg(static_cast<int>(p.size())), p}) != 0;
            ASSERT_EQ(t.find_prefix(c0, v0, c1, prefix), want);
        } else if (kind < 96) {  // distinct values of an indexed column
            // Must list the same columns that were added as indexed at the top of the test.
            const int indexed[] = {0, 1, 3};
            int c = indexed[rng() % 3];
            std::vector<str> ours;
            t.distinct_values(names[c], ours);
            std::vector<std::string> want;
            // SQLite compares text by bytes here, so "A" sorts before "a", and the table must
            // deliver its values in that same order.
            sql.query("SELECT DISTINCT " + col(c) + " FROM t ORDER BY " + col(c), {}, &want);
            ASSERT_EQ(ours.size(), want.size());
            for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(std::string(ours[i].view()), want[i]);
        } else {  // the whole table: row count, walks and all_rows
            std::vector<int64_t> all = sql.query("SELECT id FROM t ORDER BY id", {});
            ASSERT_EQ(t.row_count(), all.size());
            ASSERT_EQ(to_vector(t.all_rows()), all);
            std::vector<int64_t> walk;
            // Id 0 ends the walk in both directions, which works because row ids start at 1.
            for (int id = t.first(); id != 0; id = t.next(id)) walk.push_back(id);
            ASSERT_EQ(walk, all);
            std::vector<int64_t> back;
            for (int id = t.last(); id != 0; id = t.prev(id)) back.push_back(id);
            ASSERT_EQ(std::vector<int64_t>(back.rbegin(), back.rend()), all);
        }
    }
    // The last operation may have been a write, so the counts are compared once more after the
    // loop.
    EXPECT_EQ(static_cast<int64_t>(t.row_count()), sql.one("SELECT count(*) FROM t", {}));
}
