/*
 * Carries out a recording command for the call that an account is connected in. The action word is
 * checked first, then the account's leg is found. "on" and "off" are passed on for that leg alone,
 * whereas the other words are applied in turn to each leg that shares its "ref".
 */
#include "web/http/recording_control.h"

#include <set>
#include <vector>

#include "accounts/account_names.h"
#include "apps/park/park_orbits.h"
#include "calls/adhoc_recording.h"
#include "calls/recording_list.h"
#include "channel/audio_posters.h"
#include "channel/record_posters.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/db_table.h"
#include "db/schema.h"

namespace {

db_table& legs() { return memory_table(table_id::legs); }

void abort_recordings(int32_t leg, int32_t account, int32_t domain, const str& own_port) {
    std::vector<recording_entry> list;
    parse_recording_list(legs().get(leg, str("reci")), list);
    if (!list.empty()) {
        // Goes to the requester's port even when the list belongs to another leg, and is posted
        // before the files are deleted.
        post_set_recording(own_port, str("tape"), str(), str(), false, str());
        for (const recording_entry& r : list) {
            log_domain_message(log_category::app, 5, domain, "User %s aborted recording of %s",
                               format_arg_str(account_name(account)), format_arg_str(r.filename));
            post_delete_file(domain, r.filename, false);
        }
    }
    // With the list emptied, a second "abort" finds nothing to delete.
    legs().set(leg, str("reci"), str(), db_write::none);
}

void mute_recording(int32_t leg, int32_t account, int32_t domain, bool mute) {
    post_set_mute_recording(legs().get(leg, str("id")), mute);
    // As a set, the column keeps its other words, and muting twice still leaves a single "mute".
    std::set<str> words = split_words_to_set(legs().get(leg, str("rm")), ' ');
    if (mute)
        words.insert(str("mute"));
    else
        words.erase(str("mute"));
    legs().set(leg, str("rm"), join_set(words, ' '), db_write::none);
    log_domain_message(log_category::app, 5, domain, mute ? "User %s muted recording" : "User %s unmuted recording",
                       format_arg_str(account_name(account)));
}

}  // namespace

void recording_control_request(int32_t account, const str& action) {
    bool switching = action == "on" || action == "off";
    if (!switching && action != "abort" && action != "mute" && action != "unmute") return;
    int32_t leg = find_connected_leg(account);
    if (leg == 0) return;
    int32_t domain = account_domain(account);
    str port = legs().get(leg, str("id"));
    if (switching) {
        // Only the requester's own port is switched; the other legs of the call are left alone.
        handle_record_request(port, action);
        log_domain_message(log_category::app, 5, domain, "Turn recording %s, user %s", format_arg_str(action),
                           format_arg_str(account_name_addr(account)));
        return;
    }
    // The requester's own leg shares this "ref" too, so it is among those handled.
    for (int other : legs().select(str("ref"), legs().get(leg, str("ref")))) {
        if (action == "abort")
            abort_recordings(other, account, domain, port);
        else
            mute_recording(other, account, domain, action == "mute");
    }
}
