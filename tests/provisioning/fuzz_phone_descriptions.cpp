// Fuzz target for the ring-tone and dial-plan descriptions, files that an
// administrator uploads.  Input: the file text, loaded as both, twice, from
// empty tables (each input is on its own, so that the tables do not grow
// run by run and a saved input replays alone).  Beyond not crashing: tone
// counts never fall, vendor kinds are one of the three, plan names are lower
// case with indexes rising load by load, and the lists and lookups over
// whatever was loaded stay well-formed.
#include <cstdint>
#include <cstdlib>

#include "core/json.h"
#include "db/schema.h"
#include "provisioning/dialplans.h"
#include "provisioning/ringtones.h"
#include "system/registry.h"

namespace {

bool ready = false;

void load_tones(const str& text) {
    int32_t before = ringtone_count();
    load_ringtones(text);
    if (ringtone_count() < before) abort();
    for (const auto& [name, tone] : ringtones()) {
        if (name.empty() || tone.index < 0) abort();
        for (const ringtone_vendor& v : tone.vendors)
            if (!(v.kind.empty() || v.kind == "answer-mode" || v.kind == "call-info")) abort();
    }
    if (json_value(ringtone_list_json(1, str("en"))).type() != json_type::array) abort();
}

// The highest plan index after loading the text, which is never below the
// last load's.
int32_t load_plans(const str& text, int32_t last_index) {
    load_dialplan_templates(text);
    int32_t highest = -1;
    for (const auto& [name, plan] : dialplan_templates()) {
        if (name.empty() || !(name == name.to_lower())) abort();
        if (plan.index > highest) highest = plan.index;
        for (const dialplan_vendor& v : plan.vendors) get_dialplan(1, name, v.pattern);
    }
    if (highest < last_index) abort();
    get_dialplan(1, str("standard"), str("yealink"));
    return highest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    if (!ready) {
        init_tables();
        reset_registry_for_test();
        memory_table(table_id::domains).new_row(false);
        ready = true;
    }
    reset_ringtones_for_test();
    reset_dialplan_templates_for_test();
    str text(data, static_cast<int>(size));
    load_tones(text);
    load_tones(text);
    load_plans(text, load_plans(text, -1));
    return 0;
}
