// The start-up rewrite of agent groups of the older settings layout.
#include "apps/acd/acd_settings_migration.h"

#include <vector>

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "apps/acd/acd_agents.h"
#include "apps/acd/acd_login.h"
#include "core/format.h"
#include "core/id_set.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/schema.h"

namespace {

// The writes of this file's helpers go through here, and each one stores the row file again. That
// is why migrate_acd_settings() must have read the old columns before the first call.
void am_write(int32_t row, const char* column, const str& value) {
    memory_table(table_id::acds).set(row, str(column), value, db_write::silent);
}

// A word of a member list that is no name: "*" or a number pattern.
bool am_is_pattern(const str& word) {
    // One such character anywhere in the word is enough. An empty word and a plain number such as
    // "123" are no patterns.
    for (char c : word.view())
        if (c == '*' || c == '%' || c == '?' || c == '$' || c == '[' || c == '\\') return true;
    return false;
}

// Sets a fixed value, so repeated calls for several migrated settings leave the same result.
void am_set_ignore_login(int32_t row) { am_write(row, "ignore_login", str("add")); }

void am_merge_agents(int32_t domain, int32_t group, int32_t row, const str& agents) {
    db_table& acds = memory_table(table_id::acds);
    str present = acds.get(row, str("all_agents"));
    str name = account_name(group);
    log_domain_message(log_category::app, 8, domain, "ACD %s Migration: Use agents=%s all_agents=%s",
                       format_arg_str(name), format_arg_str(agents), format_arg_str(present));
    // Builds the new list in two passes: first the present words in their order, then the agents
    // of the old list. With present "41 42 *" and agents "42 43", all of them extensions, the
    // result is "41 42 * 43" and 42 is logged out.
    std::vector<str> merged;
    id_set listed, to_log_out;
    for (const str& word : split(present, ' ')) {
        int32_t agent = word.empty() ? 0 : find_account(domain, word);
        if (agent != 0 && account_is_extension(agent)) {
            // Extensions are compared by account id, so two words for the same account count once;
            // patterns below are compared by their text. A word that is neither an extension nor a
            // pattern is left out of the merged list.
            if (listed.contains(agent)) continue;
            listed.insert(agent);
            merged.push_back(word);
        } else if (am_is_pattern(word)) {
            bool seen = false;
            for (const str& kept : merged) seen = seen || kept == word;
            if (!seen) merged.push_back(word);
        }
    }
    for (const str& word : split(agents, ' ')) {
        int32_t agent = word.empty() ? 0 : find_account(domain, word);
        // Unlike the present list, the old list contributes extensions only: a pattern in it is
        // skipped.
        if (agent == 0 || !account_is_extension(agent)) continue;
        if (listed.contains(agent)) {
            to_log_out.insert(agent);
        } else {
            listed.insert(agent);
            merged.push_back(word);
        }
    }
    // The logouts come before the comparison below, so they happen whether or not "all_agents"
    // changes. The set holds each agent once.
    for (int32_t agent : to_log_out) {
        log_domain_message(log_category::app, 5, domain, "ACD %s Migration: Log %s out", format_arg_str(name),
                           format_arg_str(account_name(agent)));
        acd_agent_logout(agent, group, true);
    }
    str joined = join(merged, ' ');
    // This compares text, not members: a present list "41 41" joins to "41", counts as changed and
    // is written in its shorter form.
    if (joined == present) {
        // Nothing to change, but the file must lose the old list: left there,
        // it would log the same agents out again at every start.
        acds.mark_dirty(row);
        acds.write_row(row, false);
        return;
    }
    log_domain_message(log_category::app, 5, domain, "ACD %s Migration: Change agents from %s to %s",
                       format_arg_str(name), format_arg_str(present), format_arg_str(joined));
    // This write stores the file as well, so the old list disappears without the explicit
    // write_row() of the branch above.
    am_write(row, "all_agents", joined);
}

}  // namespace

bool migrate_escalation_pool(int32_t row, const str& agents, const str& time, const char* pool, const char* condition,
                             const char* parameter) {
    // The condition column alone marks a slot as taken. A taken slot is left untouched and false
    // tells the caller to try the next one; in a free slot, whatever the pool and parameter
    // columns held is replaced.
    if (!memory_table(table_id::acds).get(row, str(condition)).empty()) return false;
    am_write(row, condition, str("ringing"));
    am_write(row, pool, agents);
    am_write(row, parameter, time);
    return true;
}

// The two columns are parallel lists: acd_cobj::next_stage() pairs the n-th word with the n-th
// destination. Appending "#o" and "71" to "#l" and "70" gives "#l #o" and "70 71". The new pair
// lines up only if both lists had the same number of entries before, and the destination must not
// contain a space.
void append_flag_night_pair(int32_t row, const str& word, const str& destination) {
    db_table& acds = memory_table(table_id::acds);
    std::vector<str> flags = split(acds.get(row, str("flag")), ' ');
    std::vector<str> nights = split(acds.get(row, str("night")), ' ');
    flags.push_back(word);
    nights.push_back(destination);
    am_write(row, "flag", join(flags, ' '));
    am_write(row, "night", join(nights, ' '));
}

void migrate_acd_settings(int32_t domain, int32_t group) {
    db_table& acds = memory_table(table_id::acds);
    int32_t row = acd_row_of(group);
    // A group without a settings row has nothing to migrate.
    if (row == 0 || !acds.exists(row)) return;
    // Every write stores the file without the old columns: read them all first.
    auto legacy = [&](const char* column) { return acds.read_stored_column(row, str(column)); };
    str agents = legacy("agents"), escalation = legacy("escagents"), time = legacy("esctime");
    const str fall_back_destinations[3] = {legacy("primary_logged_out"), legacy("all_logged_out"),
                                           legacy("all_unregistered")};
    str name = account_name(group);
    // Agents without a time, or a time without agents, are not turned into a condition.
    if (!escalation.empty() && !time.empty()) {
        static constexpr const char* pools[5] = {"pool1", "pool2", "pool3", "pool4", "pool5"};
        static constexpr const char* conditions[5] = {"cond1", "cond2", "cond3", "cond4", "cond5"};
        static constexpr const char* parameters[5] = {"parm1", "parm2", "parm3", "parm4", "parm5"};
        bool moved = false;
        // Stops at the first free slot: with "cond1" in use and "cond2" empty, the values go to
        // "pool2", "cond2" and "parm2". If all five are in use, none of them is changed and the
        // failure is logged.
        for (int n = 0; n < 5 && !moved; ++n)
            moved = migrate_escalation_pool(row, escalation, time, pools[n], conditions[n], parameters[n]);
        if (moved) {
            am_set_ignore_login(row);
            log_domain_message(log_category::app, 6, domain, "Upgraded escalation agents and time for ACD %s",
                               format_arg_str(name));
        } else {
            log_domain_message(log_category::app, 3, domain, "Could not upgrade ACD %s escalation agents",
                               format_arg_str(name));
        }
    }
    // The words match fall_back_destinations by index, so both arrays must keep the same order.
    // The order also sets the precedence among the new pairs, because next_stage() takes the first
    // pair whose condition holds.
    static constexpr const char* fall_back_words[3] = {"#l", "#o", "#r"};
    for (int n = 0; n < 3; ++n) {
        if (fall_back_destinations[n].empty()) continue;
        am_set_ignore_login(row);
        append_flag_night_pair(row, str(fall_back_words[n]), fall_back_destinations[n]);
    }
    // Uses the copy read at the top, since an earlier write may already have dropped the column
    // from the file. An empty list must not get this far: the merge stores the row even when
    // nothing changes.
    if (!agents.empty()) am_merge_agents(domain, group, row, agents);
}
