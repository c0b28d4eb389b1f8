// The database load at start-up over a working directory of 10 000
// extensions in 1 000 domains (rows of "domains", "users", "user_alias" and
// "extensions", one row file each), prepared once and loaded once before
// timing so that the timed loads find a consistent database: each timed
// load reads the settings file and every table, runs the checks and
// rebuilds the runtime state.  The start-up notes a start that takes more
// than 9 seconds; the load must stay well below that.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/bench_compare.h"
#include "app/wiring.h"
#include "core/format.h"
#include "db/row_file.h"
#include "db/schema.h"
#include "system/database_load.h"
#include "system/registry.h"

namespace {

constexpr int domain_count = 1000;
constexpr int extension_count = 10000;

void write_database() {
    settings_file_name = str("pbx.xml");
    init_settings();
    init_tables();
    db_table& domains = memory_table(table_id::domains);
    db_table& users = memory_table(table_id::users);
    db_table& aliases = memory_table(table_id::user_alias);
    db_table& extensions = memory_table(table_id::extensions);
    for (int d = 1; d <= domain_count; ++d)
        domains.set(d, str("name"), str("d%d.example", format_arg_int(d)), db_write::silent);
    for (int e = 1; e <= extension_count; ++e) {
        str domain(1 + (e - 1) % domain_count, 0);
        str id(e, 0);
        users.set(e, str("alias"), id, db_write::none);
        users.set(e, str("domain"), domain, db_write::none);
        users.set(e, str("type"), str("extensions"), db_write::none);
        users.set(e, str("id"), id, db_write::none);
        users.write_row(e, false);
        aliases.set(e, str("user"), id, db_write::none);
        aliases.set(e, str("domain"), domain, db_write::none);
        aliases.set(e, str("name"), str(100 + e, 0), db_write::none);
        aliases.write_row(e, false);
        extensions.set(e, str("first_name"), str("Ann"), db_write::none);
        extensions.set(e, str("display_name"), str("Lee"), db_write::none);
        extensions.set(e, str("password"), str("secret%d", format_arg_int(e)), db_write::none);
        extensions.set(e, str("mb_pin"), str("1234"), db_write::none);
        extensions.write_row(e, false);
    }
}

void BM_load_database_10k_extensions(benchmark::State& state) {
    std::string home = std::filesystem::current_path();
    char pattern[] = "/tmp/calvorn-load-bench-XXXXXX";
    if (!mkdtemp(pattern) || chdir(pattern) != 0) {
        state.SkipWithError("scratch directory");
        return;
    }
    install_wiring();
    write_database();
    // The first load brings the new rows into their checked form.
    load_database();
    for (auto _ : state) {
        load_database();
        benchmark::DoNotOptimize(memory_table(table_id::extensions).row_count());
    }
    if (memory_table(table_id::extensions).row_count() != extension_count) state.SkipWithError("rows lost");
    if (chdir(home.c_str()) != 0) state.SkipWithError("working directory");
    std::filesystem::remove_all(pattern);
}
BENCHMARK(BM_load_database_10k_extensions)->Apply(bench::live_lock)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
