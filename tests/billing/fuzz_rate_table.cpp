// Fuzz target for a rate table's CSV text and the money amounts in it.
// Input: the rates text of a plan.  Beyond not crashing: every loaded entry
// has a valid prefix, a positive bounded interval and an index position
// inside the entries; lookups in both directions answer; and the input
// read as one money amount writes a text that reads back to the same
// amount.
#include <cstdint>
#include <cstdlib>

#include "billing/money_amount.h"
#include "billing/rate_plans.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

void fuzz_setup() {
    init_tables();
    reset_registry_for_test();
    int32_t plan = memory_table(table_id::billcfg).new_row(false);
    memory_table(table_id::domains).new_row(false);
    memory_table(table_id::domains).set(1, str("bill_plan"), str(plan, 0), db_write::none);
}

bool valid_prefix(const str& p) {
    std::string_view v = p.view();
    if (v == "*") return true;
    if (!v.empty() && v[0] == '+') v.remove_prefix(1);
    if (v.empty()) return false;
    for (char c : v)
        if (c < '0' || c > '9') return false;
    return true;
}

void check_index(const rate_plan& plan, const std::map<str, int>& index, bool inbound) {
    for (const auto& [prefix, at] : index) {
        if (at < 0 || at >= static_cast<int>(plan.entries.size())) abort();
        if (plan.entries[at].prefix != prefix || plan.entries[at].inbound != inbound) abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (fuzz_setup(), true);
    (void)ready;
    if (size > 1 << 16) return 0;
    str text(data, static_cast<int>(size));
    load_rate_plan(1, text);
    const rate_plan* plan = find_rate_plan(1);
    if (!plan) abort();
    for (const rate_entry& e : plan->entries)
        if (!valid_prefix(e.prefix) || e.interval < 1 || e.interval > max_rate_interval) abort();
    check_index(*plan, plan->outbound_index, false);
    check_index(*plan, plan->inbound_index, true);
    found_rate rate;
    for (const char* destination : {"+4917012345", "4930", "*", ""}) {
        find_rate(1, true, str(destination), rate);
        find_rate(1, false, str(destination), rate);
    }
    money_amount amount = money_amount::of(text);
    if (money_amount::of(amount.to_str()) != amount) abort();
    return 0;
}
