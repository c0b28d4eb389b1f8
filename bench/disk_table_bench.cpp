// Persistence of the table database against plain baselines and SQLite.
//
//  - Start-up load of 100 000 row files: a persistent memory table reading
//    its directory, a disk table rebuilding its index from the same files,
//    and a disk table opening its index files, each against a plain loop
//    that lists the directory and read()s every file into one buffer.
//  - A cell change of a disk table with write-through (row file replaced
//    through a temporary file, journal record appended) against SQLite
//    (WAL, synchronous off: no fsync, like a write outside a durable pass)
//    and against the bare file work the change needs (write a temporary
//    file, rename, append).
//  - A new call record inside a durable pass, in wall time, against SQLite
//    committing each row with synchronous=FULL.
//  - Reading an index of 1 000 000 ids from the index files against
//    parsing the same files into std::vector and std::set containers.
//
// The counters give milliseconds or nanoseconds for each and ratio = ours /
// peer (below 1: ours is faster).  The files live in a temporary directory
// that the benchmark removes afterwards.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bench/bench_compare.h"
#include "core/file.h"
#include "core/format.h"
#include "db/db_table.h"
#include "db/disk_table.h"
#include "db/index_file.h"
#include "db/row_file.h"

namespace {

// Order matters here: both declare overloads index "user" and "domain" by name and add the rest as
// plain columns from position 2 on, so the two indexed names must stay in front.
const char* const columns[] = {"user", "domain", "start", "duration", "from", "to", "trunk", "note"};

// A scratch directory that becomes the working directory for the run.
struct scratch {
    std::string old_dir;
    std::string dir;
    // Changes the working directory of the whole process, which is why the benchmarks can use
    // relative paths such as "cdr", "big" and "peer.db". A failure aborts, since carrying on would
    // put those files in the caller's directory.
    scratch() {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) old_dir = cwd;
        // mkdtemp overwrites the X's in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/calvorn-disk-bench-XXXXXX";
        if (!mkdtemp(pattern)) abort();
        dir = pattern;
        if (chdir(dir.c_str()) != 0) abort();
    }
    // dir is an absolute path, so the removal does not depend on the working directory, which is
    // still the scratch directory at this point. The benchmarks declare their scratch before their
    // tables, so C++ destroys the tables first and the files go last.
    ~scratch() {
        remove_all(dir);
        if (chdir(old_dir.c_str()) != 0) return;
    }
    // Depth first: rmdir succeeds only on an empty directory, so the entries are removed before
    // the directory itself. A path that cannot be opened is skipped.
    static void remove_all(const std::string& path) {
        DIR* d = opendir(path.c_str());
        if (!d) return;
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            std::string full = path + "/" + name;
            struct stat st;
            // lstat does not follow symbolic links, so a link to a directory is unlinked as an
            // entry and the recursion stays inside the tree.
            if (lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                remove_all(full);
            else
                unlink(full.c_str());
        }
        closedir(d);
        rmdir(path.c_str());
    }
};

// Creates or truncates the file and writes it with one write(). A short write counts as a failure
// and aborts, so a benchmark never measures against an incomplete data set.
void put_file(const std::string& path, const str& data) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) abort();
    if (write(fd, data.c_str(), static_cast<size_t>(data.length())) != data.length()) abort();
    close(fd);
}

// Contents of one row file, derived from the id alone so that every run builds the same data. Row
// 1234 gets user "user234", domain "domain4" and, for the other columns, text such as "start value
// of row 1234". There are thus 1000 distinct users and 10 distinct domains.
str row_bytes(int id) {
    str out("TLVB");
    for (const char* c : columns) {
        str value;
        std::string name = c;
        if (name == "user")
            value = str("user%d", format_arg_int(id % 1000));
        else if (name == "domain")
            value = str("domain%d", format_arg_int(id % 10));
        else
            value = str("%s value of row %d", format_arg_str(str(c)), format_arg_int(id));
        append_tlvb_item(out, str(c), value, false);
    }
    return out;
}

// The memory table and the disk table get the same columns, with the same two indexed, so their
// load times cover equal work. Binary format is switched on here because row_bytes writes TLVB
// data, although the files are named .xml.
void declare(db_table& t) {
    t.add_indexed_column(str("user"), true);
    t.add_indexed_column(str("domain"), true);
    for (size_t i = 2; i < std::size(columns); ++i) t.add_plain_column(str(columns[i]));
    t.set_binary_format(true);
}

void declare(disk_table& t) {
    t.add_column(str("user"), true);
    t.add_column(str("domain"), true);
    for (size_t i = 2; i < std::size(columns); ++i) t.add_plain_column(str(columns[i]));
}

// Subtracts as integers and converts only the difference, which keeps full precision however large
// the clock value is. The start must come from bench::now_ns; a span of 2 500 000 ns gives 2.5.
double ms_since(uint64_t start) { return static_cast<double>(bench::now_ns() - start) / 1e6; }

// Lists the directory and reads every file with read() into one buffer.
size_t plain_read_all(const char* directory) {
    std::vector<char> buffer(1 << 16);
    size_t total = 0;
    DIR* d = opendir(directory);
    if (!d) return 0;
    std::string base = std::string(directory) + "/";
    // Dot names are skipped, which covers "." and ".." as well as hidden files. A subdirectory
    // such as cdr/index can be opened read-only, but read() on it fails, so the inner loop ends at
    // once and it adds nothing to the total.
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::string path = base + e->d_name;
        int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0) continue;
        ssize_t n;
        while ((n = read(fd, buffer.data(), buffer.size())) > 0) total += static_cast<size_t>(n);
        close(fd);
    }
    closedir(d);
    return total;
}

void BM_load_100k_row_files(benchmark::State& state) {
    const int rows = 100000;
    scratch s;
    // Set before the first db_table is created, as the memory table's load below is the part that
    // goes through db_table.
    db_row_file_hooks_to_install() = row_file_services();
    mkdir("cdr", 0755);
    // Ids start at 1 and run without gaps to 100 000; index.txt then gets one past the highest id,
    // 100001. All of this happens before the state loop and so is not timed.
    for (int id = 1; id <= rows; ++id) put_file("cdr/" + std::to_string(id) + ".xml", row_bytes(id));
    put_file("cdr/index.txt", str(rows + 1, 0));
    // Sums over all iterations, divided by the iteration count at the end. Each table below lives
    // in its own block and its time is taken before the closing brace, so neither declaring
    // columns nor destroying the table is counted.
    double memory_ms = 0, rebuild_ms = 0, index_ms = 0, plain_ms = 0;
    for (auto _ : state) {
        {
            db_table t{true};
            declare(t);
            uint64_t t0 = bench::now_ns();
            t.load(str("cdr"));
            memory_ms += ms_since(t0);
            if (t.size() != static_cast<uint32_t>(rows)) state.SkipWithError("memory table load");
        }
        {
            disk_table t;
            declare(t);
            str dir("cdr/index");
            // The index directory must be gone for read_index to rebuild from the row files. It is
            // emptied first because rmdir refuses a directory with entries. In the first iteration
            // there may be nothing to remove, so the results are ignored.
            remove_directory_files(dir);
            rmdir("cdr/index");
            uint64_t t0 = bench::now_ns();
            t.read_index(str("cdr"));
            rebuild_ms += ms_since(t0);
            if (t.size() != static_cast<uint32_t>(rows)) state.SkipWithError("rebuild");
        }
        {
            // Must follow the rebuild block: this one leaves cdr/index as it finds it and so opens
            // the index which that block left behind. Swapping the two would time something else
            // under index_ms.
            disk_table t;
            declare(t);
            uint64_t t0 = bench::now_ns();
            t.read_index(str("cdr"));
            index_ms += ms_since(t0);
            if (t.size() != static_cast<uint32_t>(rows)) state.SkipWithError("index open");
        }
        uint64_t t0 = bench::now_ns();
        // The byte total is passed to DoNotOptimize so that the compiler has to keep the result of
        // the reads.
        benchmark::DoNotOptimize(plain_read_all("cdr"));
        plain_ms += ms_since(t0);
    }
    double n = static_cast<double>(state.iterations());
    state.counters["memory_table_ms"] = memory_ms / n;
    state.counters["disk_rebuild_ms"] = rebuild_ms / n;
    state.counters["disk_index_open_ms"] = index_ms / n;
    state.counters["plain_read_ms"] = plain_ms / n;
    // The ratios divide the raw sums, because both sides ran the same number of iterations and the
    // count cancels out.
    state.counters["ratio_memory"] = memory_ms / plain_ms;
    state.counters["ratio_rebuild"] = rebuild_ms / plain_ms;
    state.counters["ratio_index_open"] = index_ms / plain_ms;
    // The sums are in milliseconds; the factor 1e6 turns the mean into nanoseconds, the unit
    // BM_durable_call_record passes to bench::record as well.
    bench::record("load 100 000 row files (memory table)", state.iterations(), memory_ms / n * 1e6, "read()",
                  plain_ms / n * 1e6, nullptr, 0);
    bench::record("load 100 000 row files (disk rebuild)", state.iterations(), rebuild_ms / n * 1e6, "read()",
                  plain_ms / n * 1e6, nullptr, 0);
    bench::record("open disk table of 100 000 rows by index", state.iterations(), index_ms / n * 1e6, "read()",
                  plain_ms / n * 1e6, nullptr, 0);
}
// The iteration count is fixed, as one iteration loads 100 000 rows three times and reads all
// files once more.
BENCHMARK(BM_load_100k_row_files)->Apply(bench::live_lock)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_disk_table_set_with_journal(benchmark::State& state) {
    const int rows = 2000;
    scratch s;
    disk_table t;
    declare(t);
    t.read_index(str("cdr"));
    // Fills rows with a domain and a note but no user, the column the timed part sets. The last
    // argument is false until the row is complete and true on its final set.
    for (int i = 1; i <= rows; ++i) {
        int id = t.new_row(false);
        t.set(id, str("domain"), str("domain%d", format_arg_int(i % 10)), false);
        t.set(id, str("note"), str("note value of row %d", format_arg_int(i)), true);
    }
    sqlite3* db = nullptr;
    sqlite3_open("peer.db", &db);
    // The script ends with an open BEGIN, so the 2000 inserts below share one transaction up to
    // the COMMIT. The updates in the timed part run after it, each as a transaction of its own.
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;"
                 "CREATE TABLE t(id INTEGER PRIMARY KEY, user TEXT, domain TEXT, note TEXT);"
                 "CREATE INDEX t_user ON t(user); CREATE INDEX t_domain ON t(domain); BEGIN",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,'',?,?)", -1, &insert, nullptr);
    for (int i = 1; i <= rows; ++i) {
        std::string d = "domain" + std::to_string(i % 10), note = "note value of row " + std::to_string(i);
        sqlite3_bind_int(insert, 1, i);
        // SQLITE_TRANSIENT makes SQLite copy the text. Bindings survive sqlite3_reset, so without
        // the copy the statement would keep pointing into strings that are gone after the loop
        // turn.
        sqlite3_bind_text(insert, 2, d.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, note.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_stmt* update = nullptr;
    // Changes an indexed column, so SQLite has to update t_user along with the row, as the disk
    // table has its own index on "user" to keep.
    sqlite3_prepare_v2(db, "UPDATE t SET user=? WHERE id=?", -1, &update, nullptr);

    // One counter per side, so each walks the ids 1 to 2000 in order however the batches
    // alternate. The first call sets row 1 to "user1"; call 2001 returns to row 1 with "user2001",
    // so a repeat visit still changes the value.
    int ours_next = 0, sqlite_next = 0, plain_next = 0;
    str user("user");
    // Built once outside the timed part: the plain side pays for file operations only, not for
    // composing a row.
    str row_text = row_bytes(1);
    mkdir("plain", 0755);
    bench::compare(
        state, "disk table set with journal",
        [&] {
            // Counts on the fill loop having received the ids 1 to 2000 from new_row in a fresh
            // table.
            int id = ours_next++ % rows + 1;
            t.set(id, user, str("user%d", format_arg_int(ours_next)), true);
        },
        "sqlite_wal",
        [&] {
            int id = sqlite_next++ % rows + 1;
            std::string v = "user" + std::to_string(sqlite_next);
            sqlite3_bind_text(update, 1, v.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(update, 2, id);
            sqlite3_step(update);
            sqlite3_reset(update);
        },
        "plain_files",
        [&] {
            int id = plain_next++ % rows + 1;
            std::string path = "plain/" + std::to_string(id) + ".xml";
            std::string temp = "plain/." + std::to_string(id) + ".tmp";
            put_file(temp, row_text);
            // The temporary file is in the same directory as its target, so rename replaces the
            // old row file in one step and a reader sees either the old or the new content in
            // full.
            rename(temp.c_str(), path.c_str());
            int fd = open("plain/0.bin", O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (write(fd, "r\0\0\0\1c\4users\0\0\0\7user123", 22) != 22) abort();
            close(fd);
        });
    // Statements are finalized before the close, since sqlite3_close refuses a connection that
    // still has prepared statements.
    sqlite3_finalize(update);
    sqlite3_close(db);
}
BENCHMARK(BM_disk_table_set_with_journal)->Apply(bench::live_lock)->Iterations(8)->Unit(benchmark::kMicrosecond);

// A call record as the end of a call writes it: a new row of a disk table
// (its row file, the next-id file and a journal record) inside one durable
// pass, as every pass of the control half is: the new files, the journal
// and the folders synced once at the end.  The cost is the wait for the disk,
// so this is wall time.  The peer is SQLite committing one INSERT per
// transaction in WAL mode with synchronous=FULL (one sync of its log per
// commit); the same row written outside a pass shows what the syncing adds.
void BM_durable_call_record(benchmark::State& state) {
    scratch s;
    disk_table t;
    declare(t);
    t.read_index(str("cdr"));
    sqlite3* db = nullptr;
    sqlite3_open("peer.db", &db);
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                 "CREATE TABLE t(id INTEGER PRIMARY KEY, user TEXT, domain TEXT, note TEXT);"
                 "CREATE INDEX t_user ON t(user); CREATE INDEX t_domain ON t(domain)",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES(NULL,?,?,?)", -1, &insert, nullptr);
    // steady_clock keeps running while the thread is blocked, so the wait for a sync is included;
    // a CPU clock would leave it out.
    auto wall_ns = [] {
        return static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
    };
    int n = 0;
    // Shared by the durable and the outside measurement, so both write the same kind of row. Both
    // calls of one iteration see the same n and get the same user and domain; only the id, and the
    // note built from it, differ.
    auto write_record = [&] {
        int id = t.new_row(false);
        t.set(id, str("user"), str("user%d", format_arg_int(n % 1000)), false);
        t.set(id, str("domain"), str("domain%d", format_arg_int(n % 10)), false);
        t.set(id, str("note"), str("note value of row %d", format_arg_int(id)), true);
    };
    uint64_t durable_ns = 0, outside_ns = 0, sqlite_ns = 0;
    for (auto _ : state) {
        ++n;
        uint64_t t0 = wall_ns();
        {
            // The inner block sets the end of the pass: the destructor of pass runs at the closing
            // brace, before t1 is read, so the work done on leaving the pass is counted in
            // durable_ns.
            durable_writes pass;
            write_record();
        }
        uint64_t t1 = wall_ns();
        write_record();
        uint64_t t2 = wall_ns();
        // Building these strings falls between t2 and t3 and so counts for SQLite, just as
        // write_record formats its values within its own time.
        std::string user = "user" + std::to_string(n % 1000), d = "domain" + std::to_string(n % 10);
        sqlite3_bind_text(insert, 1, user.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, d.c_str(), -1, SQLITE_TRANSIENT);
        // A literal lives as long as the program, so SQLite may keep the pointer without copying.
        sqlite3_bind_text(insert, 3, "note value of row", -1, SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_reset(insert);
        uint64_t t3 = wall_ns();
        durable_ns += t1 - t0;
        outside_ns += t2 - t1;
        sqlite_ns += t3 - t2;
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
    // Guards the divisions below against a loop that never ran.
    double count = static_cast<double>(n ? n : 1);
    state.counters["durable_ms"] = static_cast<double>(durable_ns) / count / 1e6;
    state.counters["outside_pass_ms"] = static_cast<double>(outside_ns) / count / 1e6;
    state.counters["sqlite_full_ms"] = static_cast<double>(sqlite_ns) / count / 1e6;
    state.counters["ratio"] = sqlite_ns ? static_cast<double>(durable_ns) / static_cast<double>(sqlite_ns) : 0;
    bench::record("call record in a durable pass (wall)", state.iterations(), static_cast<double>(durable_ns) / count,
                  "sqlite_full", static_cast<double>(sqlite_ns) / count, "outside_pass",
                  static_cast<double>(outside_ns) / count);
}
// The library's own time covers all three writes of an iteration together; the separate figures
// are in the counters.
BENCHMARK(BM_durable_call_record)
    ->Apply(bench::live_lock)
    ->Iterations(200)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Bucket snapshots for ids 1..n: "user" with 1000 values, "domain" with 10.
void write_index_files(int n) {
    mkdir("big", 0755);
    mkdir("big/index", 0755);
    // One past the highest id, as for the row files: 1000001 for a million rows.
    put_file("big/index.txt", str(n + 1, 0));
    // Bucket b holds the ids from b * index_bucket_ids up to just below the next multiple; bucket
    // 0 starts at 1 because there is no row 0. The condition is <= so that an n that is an exact
    // multiple still gets its bucket, holding n alone.
    for (int b = 0; b * index_bucket_ids <= n; ++b) {
        int low = b == 0 ? 1 : b * index_bucket_ids, high = std::min(n, b * index_bucket_ids + index_bucket_ids - 1);
        str out;
        struct column {
            const char* name;
            int values;
        } cols[] = {{"domain", 10}, {"user", 1000}};
        for (const column& c : cols) {
            out += index_record_column;
            // The column name length is a single byte, so a name here must stay short; value
            // lengths, id counts and ids go through append_index_number.
            out += static_cast<char>(strlen(c.name));
            out += c.name;
            std::map<str, std::vector<int>> groups;
            // Ids are visited in rising order, so each group's list is sorted, and the map yields
            // each value once per column and bucket. Id 1234 joins "domain4" and "user234".
            for (int id = low; id <= high; ++id) groups[str("%s%d", format_arg_str(str(c.name)), format_arg_int(id % c.values))].push_back(id);
            for (const auto& [value, ids] : groups) {
                out += index_record_value;
                append_index_number(out, static_cast<uint32_t>(value.length()));
                out += value;
                out += index_record_ids;
                append_index_number(out, static_cast<uint32_t>(ids.size()));
                for (int id : ids) append_index_number(out, static_cast<uint32_t>(id));
            }
        }
        put_file("big/index/" + std::to_string(b) + ".bin", out);
    }
}

// The plain containers a hand-written loader would fill from the same files.
struct plain_vector_index {
    std::map<std::string, std::vector<int>> sets;
    // Indexed directly by row id, so slot 0 stays empty.
    std::vector<std::string> values;
};
struct plain_set_index {
    std::map<std::string, std::set<int>> sets;
    std::map<int, std::string> values;
};

// Walks the records of each bucket file and hands every (value, id) pair to add. Both container
// variants share this parser, so their times differ only through what add does with a pair.
template <class Index, class Add>
void plain_parse(std::map<std::string, Index>& out, Add add) {
    DIR* d = opendir("big/index");
    if (!d) return;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        str data = read_file(str(("big/index/" + std::string(e->d_name)).c_str()), true);
        std::string_view v = data.view();
        size_t pos = 0;
        // State carried between records: a value belongs to the last column read and an id list to
        // the last value. Both start empty for each file.
        std::string column, value;
        while (pos < v.size()) {
            char code = v[pos];
            // A column record is a code byte, a length byte and the name: "domain" takes 2 + 6 = 8
            // bytes. A value record has a 4-byte length, so "user7" takes 5 + 5 = 10. An id record
            // has a 4-byte count and 4 bytes per id, so three ids take 5 + 12 = 17.
            if (code == 'c') {
                size_t n = static_cast<uint8_t>(v[pos + 1]);
                column.assign(v.data() + pos + 2, n);
                pos += 2 + n;
            } else if (code == 'v') {
                size_t n = read_index_number(v.data() + pos + 1);
                value.assign(v.data() + pos + 5, n);
                pos += 5 + n;
            } else if (code == 'i') {
                size_t k = read_index_number(v.data() + pos + 1);
                // Looked up once per id record instead of once per id, which keeps the map search
                // out of the inner loop.
                Index& index = out[column];
                for (size_t i = 0; i < k; ++i)
                    add(index, value, static_cast<int>(read_index_number(v.data() + pos + 5 + 4 * i)));
                pos += 5 + 4 * k;
            } else {
                break;
            }
        }
    }
    closedir(d);
}

void BM_index_read_1m_ids(benchmark::State& state) {
    const int n = 1000000;
    scratch s;
    write_index_files(n);
    double ours_ms = 0, vector_ms = 0, set_ms = 0;
    for (auto _ : state) {
        {
            disk_table t;
            declare(t);
            uint64_t t0 = bench::now_ns();
            t.read_index(str("big"));
            ours_ms += ms_since(t0);
            if (t.size() != static_cast<uint32_t>(n)) state.SkipWithError("index read");
        }
        {
            std::map<std::string, plain_vector_index> index;
            uint64_t t0 = bench::now_ns();
            plain_parse(index, [](plain_vector_index& x, const std::string& value, int id) {
                x.sets[value].push_back(id);
                // readdir gives the bucket files in no fixed order, so ids can arrive out of
                // sequence. The vector grows only when the id lies beyond its end and never
                // shrinks.
                if (x.values.size() <= static_cast<size_t>(id)) x.values.resize(static_cast<size_t>(id) + 1);
                x.values[static_cast<size_t>(id)] = value;
            });
            // Taken while index is still alive, so freeing the containers is not part of the time;
            // the std::set block does the same.
            vector_ms += ms_since(t0);
        }
        {
            std::map<std::string, plain_set_index> index;
            uint64_t t0 = bench::now_ns();
            plain_parse(index, [](plain_set_index& x, const std::string& value, int id) {
                x.sets[value].insert(id);
                x.values[id] = value;
            });
            set_ms += ms_since(t0);
        }
    }
    double k = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours_ms / k;
    state.counters["std_vector_ms"] = vector_ms / k;
    state.counters["std_set_ms"] = set_ms / k;
    state.counters["ratio_vector"] = ours_ms / vector_ms;
    state.counters["ratio_set"] = ours_ms / set_ms;
    bench::record("read index of 1 000 000 ids", state.iterations(), ours_ms / k * 1e6, "std::vector",
                  vector_ms / k * 1e6, "std::set", set_ms / k * 1e6);
}
BENCHMARK(BM_index_read_1m_ids)->Apply(bench::live_lock)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
