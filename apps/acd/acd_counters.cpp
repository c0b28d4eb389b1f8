// The agent groups' process-wide maps and their memory-report counters.
#include "apps/acd/acd_counters.h"

#include "apps/acd/acd_agents.h"
#include "apps/acd/acd_queue_state.h"
#include "core/format.h"

std::map<int32_t, uint64_t>& tried_outbound() {
    // The map is built on the first call and handed out by reference, so every caller changes the
    // same one.
    static std::map<int32_t, uint64_t> offered;
    return offered;
}

void forget_outbound_try(int32_t agent) { tried_outbound().erase(agent); }

std::map<int32_t, std::vector<wallboard_cache_entry>>& acd_cache() {
    static std::map<int32_t, std::vector<wallboard_cache_entry>> cache;
    return cache;
}

// Indexing creates an empty list for a domain not seen before, which adds nothing to the count in
// the memory report.
void invalidate_wallboard_cache(int32_t domain) { acd_cache()[domain].clear(); }

str acd_counters_json() {
    int64_t cached = 0;
    // Answers are counted, not domains: lists of 3, 2 and 0 entries give 5.
    for (const auto& [domain, answers] : acd_cache()) cached += static_cast<int64_t>(answers.size());
    return str("{\"tried_outbound\":%d,\"user_logged_into\":%d,\"acd_change_subs\":%d,\"acd_cache\":%d}",
               format_arg_int64(static_cast<int64_t>(tried_outbound().size())), format_arg_int64(agent_cache_size()),
               format_arg_int64(acd_change_subscription_count()), format_arg_int64(cached));
}
