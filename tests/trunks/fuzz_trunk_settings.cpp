// Fuzz target for the trunk settings text that an administrator submits:
// the input is imported into a trunk.  Beyond not crashing: the text the
// writer then makes, imported again, changes nothing (what the import
// stores is trimmed and has no line breaks, so it reads back as written).
#include <cstdint>
#include <cstdlib>
#include <map>

#include "db/schema.h"
#include "trunks/trunk_settings_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 16)) return 0;
    static bool ready = [] {
        init_tables();
        return true;
    }();
    (void)ready;
    db_table& trunks = memory_table(table_id::trunks);
    trunks.delete_all();
    trunks.set(1, str("name"), str("carrier"), db_write::none);
    import_trunk_settings(1, str(data, static_cast<int>(size)), nullptr);
    std::map<str, str> imported;
    trunks.get_row(1, imported);
    import_trunk_settings(1, trunk_settings_text(1), nullptr);
    std::map<str, str> again;
    trunks.get_row(1, again);
    if (again != imported) std::abort();
    return 0;
}
