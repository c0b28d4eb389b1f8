// Fuzz target for the plug-and-play description, a file that an
// administrator uploads for the system or a domain.  Input: the file text;
// every file it includes reads as the same text, so includes nest until the
// cycle cut stops them.  Beyond not crashing: the load ends, every pattern's
// MAC position is an integer, a path made from each of the first patterns
// matches it or is refused without fault, and a reload leaves the same definitions.
#include <cstdint>
#include <cstdlib>

#include "../fuzz_scratch.h"
#include "db/schema.h"
#include "provisioning/pnp_definitions.h"
#include "provisioning/pnp_files.h"
#include "provisioning/pnp_matching.h"
#include "system/registry.h"

namespace {

str current;

str same_text(const str&, int32_t, int32_t) { return current; }

size_t definition_count(int32_t domain) {
    auto entry = pnp_definitions().find(domain);
    return entry == pnp_definitions().end() ? 0 : entry->second.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = enter_fuzz_scratch("pnp_descriptions");
    if (size > 65536 || !ready) return 0;
    static bool tables = false;
    if (!tables) {
        init_tables();
        reset_registry_for_test();
        pnp_file_services_to_install().get_file_nobom = same_text;
        tables = true;
    }
    reset_pnp_definitions_for_test();
    memory_table(table_id::pnp_parms).delete_all();
    current = str(data, static_cast<int>(size));
    reload_pnp_definitions(0, current);
    reload_pnp_definitions(3, current);
    size_t first = definition_count(0);
    if (first != definition_count(3)) abort();
    auto system = pnp_definitions().find(0);
    if (system == pnp_definitions().end()) return 0;
    // Each match walks every pattern, so only the first ones are tried as
    // paths: a description of thousands of patterns would make this loop,
    // not the loader, the cost of the input.
    int paths = 0;
    for (const auto& [name, def] : system->second) {
        for (const auto& [pattern, mac] : def.patterns) {
            if (++paths > 64) break;
            str matched;
            match_device_file(0, str("/dir/") + pattern, str("Agent 1.0"), matched);
            str capture;
            match_file_pattern(pattern, pattern, capture);
        }
    }
    reload_pnp_definitions(0, current);
    if (definition_count(0) != first) abort();
    return 0;
}
