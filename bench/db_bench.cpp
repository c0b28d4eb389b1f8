// Table engine against an in-memory SQLite table with matching indexes.
//
// Both hold the same rows: a unique indexed "name", an indexed "domain" of
// 100 values, an indexed "type" of 10 values (independent of the domain) and
// five plain columns.  Each benchmark runs the same random inputs through
// both, in alternating batches, and reports ns per operation for each and
// the ratio sqlite_ns / ours_ns (above 1: the table engine is faster).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_compare.h"
#include "core/format.h"
#include "db/db_table.h"

namespace {

// Same order as the text columns from display to flags in the SQLite table; the constructor pairs
// names, values and bind positions by index, so a column added or moved here has to change there
// too.
const char* const plain_columns[] = {"display", "email", "pin", "note", "flags"};

// One data set held twice, row for row under the same ids: in `table` and in an in-memory SQLite
// database. It owns the connection and the prepared statements.
struct bench_data {
    explicit bench_data(int rows);
    ~bench_data() {
        // Statements go first: sqlite3_close refuses to close a connection that still has
        // unfinalized statements.
        for (auto& s : statements) sqlite3_finalize(s.second);
        sqlite3_close(db);
    }
    // Prepares each SQL text once and keeps it, so that a benchmark asks for its query before
    // timing and the loops pay only for bind, step and reset. A text that does not compile ends
    // the process, since no comparison could follow.
    sqlite3_stmt* statement(const char* sql) {
        // A new key starts as a null pointer; the reference lets the prepare call below fill the
        // map entry directly.
        sqlite3_stmt*& s = statements[sql];
        if (!s && sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
            fprintf(stderr, "%s: %s\n", sql, sqlite3_errmsg(db));
            abort();
        }
        return s;
    }

    int rows;
    db_table table{false};
    sqlite3* db = nullptr;
    std::map<std::string, sqlite3_stmt*> statements;
    // The same values in each side's own string type, built ahead so that no conversion is timed.
    // SQLite is given pointers into the std::string vectors, so these must not change after
    // construction.
    std::vector<str> domains, types;
    std::vector<std::string> domain_texts, type_texts;
    str name_column{"name"}, domain_column{"domain"}, type_column{"type"}, display_column{"display"};
};

// Used both to fill the rows and to build the lookup keys of BM_find_indexed, which therefore
// always hit.
std::string name_of(int i) { return "user" + std::to_string(i); }

bench_data::bench_data(int n) : rows(n) {
    for (int d = 0; d < 100; ++d) {
        domain_texts.push_back("dom" + std::to_string(d));
        domains.emplace_back(domain_texts.back().c_str());
    }
    for (int t = 0; t < 10; ++t) {
        type_texts.push_back("type" + std::to_string(t));
        types.emplace_back(type_texts.back().c_str());
    }
    table.add_indexed_column(name_column, true);
    table.add_indexed_column(domain_column, true);
    table.add_indexed_column(type_column, true);
    for (const char* c : plain_columns) table.add_plain_column(str(c));

    sqlite3_open(":memory:", &db);
    // The trailing BEGIN opens one transaction around all the inserts, which spares a commit per
    // row. `id INTEGER PRIMARY KEY` is SQLite's own row key, so a lookup by id needs no extra
    // index.
    sqlite3_exec(db,
                 "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, domain TEXT, type TEXT, display TEXT, email TEXT, "
                 "pin TEXT, note TEXT, flags TEXT);"
                 "CREATE INDEX t_name ON t(name); CREATE INDEX t_domain ON t(domain); CREATE INDEX t_type ON t(type);"
                 "BEGIN",
                 nullptr, nullptr, nullptr);
    // Can be prepared only now, because compiling the INSERT needs the table to exist.
    sqlite3_stmt* insert = statement("INSERT INTO t VALUES(?,?,?,?,?,?,?,?,?)");
    str plain_names[5];
    for (int c = 0; c < 5; ++c) plain_names[c] = str(plain_columns[c]);
    for (int i = 1; i <= n; ++i) {
        // SQLite takes over the id that the table engine hands out. The benchmarks draw ids from 1
        // to `rows` and derive names from them, so they rely on a fresh table numbering its rows
        // 1, 2, 3 and so on.
        int id = table.new_row(false);
        std::string name = name_of(i);
        // Row 1234 gets domain 34 and type 176 % 10 = 6. A plain i % 10 would tie the type to the
        // last digit of the domain.
        int d = i % 100, t = (i / 7) % 10;
        std::string display = "Display name " + std::to_string(i);
        std::string email = name + "@example.com";
        // Always four digits: row 12345 gives 1000 + 3345 = 4345.
        std::string pin = std::to_string(1000 + i % 9000);
        table.set(id, name_column, str(name.c_str()), db_write::none);
        table.set(id, domain_column, domains[static_cast<size_t>(d)], db_write::none);
        table.set(id, type_column, types[static_cast<size_t>(t)], db_write::none);
        const std::string plain[5] = {display, email, pin, "note", "0"};
        for (int c = 0; c < 5; ++c) table.set(id, plain_names[c], str(plain[c].c_str()), db_write::none);
        sqlite3_bind_int(insert, 1, id);
        // SQLITE_TRANSIENT makes SQLite copy strings that die with this pass of the loop; the
        // domain and type texts live as long as the object and are bound without a copy.
        sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, domain_texts[static_cast<size_t>(d)].c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 4, type_texts[static_cast<size_t>(t)].c_str(), -1, SQLITE_STATIC);
        for (int c = 0; c < 5; ++c) sqlite3_bind_text(insert, 5 + c, plain[c].c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        // A statement must be reset before its parameters can be bound again.
        sqlite3_reset(insert);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

// Builds a data set on first use and shares it among the benchmarks of that size, as filling a
// million rows twice is slow. The moves made by BM_set_indexed thus stay in place for whatever
// runs later, on both sides alike.
bench_data& data(int rows) {
    static std::map<int, std::unique_ptr<bench_data>> all;
    auto& d = all[rows];
    if (!d) d = std::make_unique<bench_data>(rows);
    return *d;
}

using bench_clock = std::chrono::steady_clock;

// Runs `ours(i)` and `theirs(i)` over the same inputs in alternating batches
// and reports both costs and their ratio.
template <class Ours, class Theirs>
void compare(benchmark::State& state, Ours ours, Theirs theirs, int batch = 512) {
    // The library's own time per iteration covers both batches together; only the counters set at
    // the end tell the two sides apart.
    double ours_ns = 0, theirs_ns = 0;
    int64_t ops = 0;
    int next = 0;
    for (auto _ : state) {
        auto t0 = bench_clock::now();
        // Both loops get the same index range, so after each iteration both sides have done the
        // same work, updates included. Short alternating batches spread clock-speed changes and
        // other disturbances over both.
        for (int i = 0; i < batch; ++i) ours(next + i);
        auto t1 = bench_clock::now();
        for (int i = 0; i < batch; ++i) theirs(next + i);
        auto t2 = bench_clock::now();
        ours_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
        theirs_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
        ops += batch;
        next += batch;
    }
    state.counters["ours_ns"] = ours_ns / static_cast<double>(ops);
    state.counters["sqlite_ns"] = theirs_ns / static_cast<double>(ops);
    state.counters["ratio"] = ours_ns > 0 ? theirs_ns / ours_ns : 0;
}

// Random inputs, fixed per benchmark so both sides see the same ones.
std::vector<int> random_ids(int rows, int count, unsigned seed) {
    // Results run from 1 to `rows`, which fits row ids; callers that need an array index subtract
    // 1. `rows` must be above 0 because of the modulo.
    std::mt19937 rng(seed);
    std::vector<int> out(static_cast<size_t>(count));
    for (int& id : out) id = 1 + static_cast<int>(rng() % static_cast<unsigned>(rows));
    return out;
}

// A power of two, so that `i & (input_count - 1)` wraps the ever-growing index without a division:
// 65540 becomes 4.
constexpr int input_count = 1 << 16;

// Tables of 100 000 and 1 000 000 rows, locking on as the server runs.
void db_sizes(benchmark::internal::Benchmark* b) {
    // The row count is the second argument, hence `state.range(1)` in the benchmarks.
    b->ArgNames({"lock", "rows"})->Args({1, 100000})->Args({1, 1000000});
    b->Setup(bench::lock_setup)->Teardown(bench::lock_teardown);
}

void BM_get(benchmark::State& state) {
    bench_data& d = data(static_cast<int>(state.range(1)));
    std::vector<int> ids = random_ids(d.rows, input_count, 1);
    sqlite3_stmt* q = d.statement("SELECT display FROM t WHERE id=?");
    compare(
        state,
        [&](int i) {
            str v = d.table.get(ids[static_cast<size_t>(i & (input_count - 1))], d.display_column);
            benchmark::DoNotOptimize(v.length());
        },
        [&](int i) {
            sqlite3_bind_int(q, 1, ids[static_cast<size_t>(i & (input_count - 1))]);
            sqlite3_step(q);
            // Text before bytes, so that the length is that of the UTF-8 form; both must come
            // before the reset, which ends the life of the column data.
            benchmark::DoNotOptimize(sqlite3_column_text(q, 0));
            benchmark::DoNotOptimize(sqlite3_column_bytes(q, 0));
            sqlite3_reset(q);
        });
}

// Moves a random row to another domain: an index update on both sides.
void BM_set_indexed(benchmark::State& state) {
    bench_data& d = data(static_cast<int>(state.range(1)));
    std::vector<int> ids = random_ids(d.rows, input_count, 2);
    std::vector<int> values = random_ids(100, input_count, 3);
    sqlite3_stmt* q = d.statement("UPDATE t SET domain=? WHERE id=?");
    compare(
        state,
        [&](int i) {
            size_t k = static_cast<size_t>(i & (input_count - 1));
            // Index k pairs a row with its new domain, the same pair on both sides; 1 to 100
            // becomes 0 to 99.
            d.table.set(ids[k], d.domain_column, d.domains[static_cast<size_t>(values[k] - 1)], db_write::none);
        },
        [&](int i) {
            size_t k = static_cast<size_t>(i & (input_count - 1));
            const std::string& v = d.domain_texts[static_cast<size_t>(values[k] - 1)];
            sqlite3_bind_text(q, 1, v.c_str(), static_cast<int>(v.size()), SQLITE_STATIC);
            sqlite3_bind_int(q, 2, ids[k]);
            sqlite3_step(q);
            sqlite3_reset(q);
        });
}

// The lowest row with a given (unique) name.
void BM_find_indexed(benchmark::State& state) {
    bench_data& d = data(static_cast<int>(state.range(1)));
    std::vector<int> ids = random_ids(d.rows, input_count, 4);
    // Keys for both sides are made before timing. SQLite binds pointers into `names`, which no
    // longer grows by then.
    std::vector<std::string> names;
    std::vector<str> our_names;
    for (int id : ids) {
        names.push_back(name_of(id));
        our_names.emplace_back(names.back().c_str());
    }
    // ORDER BY and LIMIT ask for the lowest id, the same answer as `find`.
    sqlite3_stmt* q = d.statement("SELECT id FROM t WHERE name=? ORDER BY id LIMIT 1");
    compare(
        state,
        [&](int i) {
            benchmark::DoNotOptimize(
                d.table.find(d.name_column, our_names[static_cast<size_t>(i & (input_count - 1))]));
        },
        [&](int i) {
            const std::string& n = names[static_cast<size_t>(i & (input_count - 1))];
            sqlite3_bind_text(q, 1, n.c_str(), static_cast<int>(n.size()), SQLITE_STATIC);
            sqlite3_step(q);
            benchmark::DoNotOptimize(sqlite3_column_int(q, 0));
            sqlite3_reset(q);
        });
}

// All rows of a domain and type (about 1/1000 of the table), walked.
void BM_select2(benchmark::State& state) {
    bench_data& d = data(static_cast<int>(state.range(1)));
    // One number from 1 to 1000 picks a pair: after subtracting 1, 734 means domain 734 % 100 = 34
    // and type 734 / 100 = 7.
    std::vector<int> picks = random_ids(1000, input_count, 5);
    sqlite3_stmt* q = d.statement("SELECT id FROM t WHERE domain=? AND type=?");
    compare(
        state,
        [&](int i) {
            int p = picks[static_cast<size_t>(i & (input_count - 1))] - 1;
            id_set r = d.table.select2(d.domain_column, d.domains[static_cast<size_t>(p % 100)], d.type_column,
                                       d.types[static_cast<size_t>(p / 100)]);
            // Summing the ids forces a walk over every match, so a result that is produced lazily
            // is paid for in full.
            int64_t sum = 0;
            for (int id : r) sum += id;
            benchmark::DoNotOptimize(sum);
        },
        [&](int i) {
            int p = picks[static_cast<size_t>(i & (input_count - 1))] - 1;
            sqlite3_bind_text(q, 1, d.domain_texts[static_cast<size_t>(p % 100)].c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(q, 2, d.type_texts[static_cast<size_t>(p / 100)].c_str(), -1, SQLITE_STATIC);
            int64_t sum = 0;
            while (sqlite3_step(q) == SQLITE_ROW) sum += sqlite3_column_int(q, 0);
            benchmark::DoNotOptimize(sum);
            sqlite3_reset(q);
        },
        16);
}

// Rows of a domain (1/100 of the table).
void BM_count(benchmark::State& state) {
    // SQLite answers from t_domain alone but steps through each matching entry, about 1000 of them
    // in the table of 100 000 rows.
    bench_data& d = data(static_cast<int>(state.range(1)));
    std::vector<int> picks = random_ids(100, input_count, 6);
    sqlite3_stmt* q = d.statement("SELECT count(*) FROM t WHERE domain=?");
    compare(
        state,
        [&](int i) {
            int p = picks[static_cast<size_t>(i & (input_count - 1))] - 1;
            benchmark::DoNotOptimize(d.table.count(d.domain_column, d.domains[static_cast<size_t>(p)]));
        },
        [&](int i) {
            int p = picks[static_cast<size_t>(i & (input_count - 1))] - 1;
            sqlite3_bind_text(q, 1, d.domain_texts[static_cast<size_t>(p)].c_str(), -1, SQLITE_STATIC);
            sqlite3_step(q);
            benchmark::DoNotOptimize(sqlite3_column_int(q, 0));
            sqlite3_reset(q);
        });
}

// Rows of a domain and type: the domain's index drives, the type is tested.
void BM_count2(benchmark::State& state) {
    bench_data& d = data(static_cast<int>(state.range(1)));
    std::vector<int> picks = random_ids(1000, input_count, 7);
    // Each SQLite index holds one of the two columns, so the other condition needs more than that
    // one index, unlike in BM_count.
    sqlite3_stmt* q = d.statement("SELECT count(*) FROM t WHERE domain=? AND type=?");
    compare(
        state,
        [&](int i) {
            int p = picks[static_cast<size_t>(i & (input_count - 1))] - 1;
            benchmark::DoNotOptimize(d.table.count(d.domain_column, d.domains[static_cast<size_t>(p % 100)],
                                                   d.type_column, d.types[static_cast<size_t>(p / 100)]));
        },
        [&](int i) {
            int p = picks[static_cast<size_t>(i & (input_count - 1))] - 1;
            sqlite3_bind_text(q, 1, d.domain_texts[static_cast<size_t>(p % 100)].c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(q, 2, d.type_texts[static_cast<size_t>(p / 100)].c_str(), -1, SQLITE_STATIC);
            sqlite3_step(q);
            benchmark::DoNotOptimize(sqlite3_column_int(q, 0));
            sqlite3_reset(q);
        },
        16);
}

}  // namespace

// Benchmarks run in the order registered here, so in a full run the ones after BM_set_indexed see
// domains already shuffled by it.
BENCHMARK(BM_get)->Apply(db_sizes);
BENCHMARK(BM_set_indexed)->Apply(db_sizes);
BENCHMARK(BM_find_indexed)->Apply(db_sizes);
BENCHMARK(BM_select2)->Apply(db_sizes);
BENCHMARK(BM_count)->Apply(db_sizes);
BENCHMARK(BM_count2)->Apply(db_sizes);
