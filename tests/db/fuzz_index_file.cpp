// Fuzz target for the reader of disk-table index files.  The input becomes
// the index file of bucket 0 of a table with two indexed columns; opening
// the table must not crash, and afterwards every row must be in exactly the
// value set of each column that its row value names.
#include <cstdint>
#include <cstdlib>

#include "core/file.h"
#include "db/disk_table.h"
#include "tests/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = enter_fuzz_scratch("index");
    (void)ready;
    if (size > (1 << 20)) return 0;
    remove_directory_files(str("t"));
    if (!write_file(str(data, static_cast<int>(size)), str("t/index/0.bin"))) abort();
    disk_table t;
    t.add_column(str("user"), true);
    t.add_column(str("domain"), true);
    t.add_plain_column(str("note"));
    t.read_index(str("t"));
    for (int id = t.first(); id; id = t.next(id)) {
        for (const char* column : {"user", "domain"}) {
            str value = t.get(id, str(column));
            if (!t.select(str(column), value).contains(id)) abort();
        }
    }
    if (t.size() > 0 && t.first() <= 0) abort();
    (void)t.index_statistics();
    return 0;
}
