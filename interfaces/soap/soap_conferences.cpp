// Scheduled conferences over SOAP (see the header).
#include "interfaces/soap/soap_conferences.h"

#include "accounts/account_lookup.h"
#include "accounts/number_form.h"
#include "apps/conference/conference_invitations.h"
#include "apps/conference/conference_schedules.h"
#include "apps/system_calls/wakeup_list.h"
#include "core/decimal.h"
#include "core/format.h"
#include "core/log.h"
#include "core/split_join.h"
#include "core/time_zone.h"
#include "db/schema.h"
#include "interfaces/soap/soap_vocabulary.h"
#include "web/http/web_sessions.h"

namespace {

// Books, changes and cancels conference schedules for SOAP clients. Each request is first parsed
// into a conference_request, then find_moderator turns its extension and domain into an account
// the session may act as, and only after that is a schedule touched. The shared state is the
// schedules table, reached through schedules(), and the wake-up list that holds the dial-outs.
// Modify and delete also compare the stored moderator with the one found before they change
// anything. All exits go through answer(), so a refused request gets the same form of reply as a
// successful one.
db_table& schedules() { return memory_table(table_id::schedules); }

struct conference_request {
    // Stays 0 when the request carries no usable Id; modify and delete refuse that value, while
    // scheduling never looks at it.
    int32_t id = 0;
    str domain_name;
    str extension;
    soap_parameters fields;  // the other children by lower-case name
};

// The three addressing children are taken out of the map, so `fields` keeps only what describes
// the conference itself. Lookups must use lower-case names, because that is how the map is keyed.
conference_request read_request(const str& content) {
    conference_request r;
    r.fields = soap_parameter_map(content);
    r.id = soap_take(r.fields, "id").to_int();
    r.domain_name = soap_take(r.fields, "domain");
    r.extension = soap_take(r.fields, "extension");
    return r;
}

// A property the session lacks reads as 0. Since find_moderator has already rejected domain 0, a
// session without a "domain" property can never match the requested domain.
int32_t session_property(const http_session& session, const char* name) {
    auto found = session.properties.find(str(name));
    return found == session.properties.end() ? 0 : found->second.to_int();
}

// The moderator's account, 0 with its log line when there is none or the
// session may not act as it.
int32_t find_moderator(const http_session& session, const conference_request& r, bool modify) {
    // The domain must be resolved first, because the alias lookup below is by domain id and name
    // together; the same extension may exist in several domains.
    int32_t domain = find_domain(r.domain_name);
    if (domain == 0) {
        soap_log("Wrong domain %s", r.domain_name);
        return 0;
    }
    db_table& aliases = memory_table(table_id::user_alias);
    int32_t alias = aliases.find2(str("domain"), decimal(domain), str("name"), r.extension);
    int32_t account = aliases.get(alias, str("user")).to_int();
    // Administrators pass for any domain. Other sessions need the same domain, and a user's
    // session must also be the very account asked for: a user with domain 3 and id 17 passes for
    // an alias of account 17 in domain 3, but not for one of account 18.
    bool allowed = is_system_admin_level(session.level) ||
                   (domain == session_property(session, "domain") &&
                    (session.level != session_level_user || session_property(session, "id") == account));
    if (account != 0 && allowed) return account;
    // The separate text is for modify requests whose alias exists but leads to no account. A
    // refused session shares the other text with an unknown extension, so the two cases look
    // alike.
    if (modify && alias != 0 && account == 0)
        log_message(log_category::soap, 5, "Schedule Conf: Could not find extension %s in domain %s",
                    format_arg_str(r.extension), format_arg_str(r.domain_name));
    else
        log_message(log_category::soap, 5, "Schedule Conf: Could not find %s@%s", format_arg_str(r.extension),
                    format_arg_str(r.domain_name));
    return 0;
}

str answer(const char* element, int32_t id) { return soap_reply(element, soap_index(id)); }

// The conference's dial-outs at the start time.
void plan_dial_outs(int32_t schedule, int32_t domain, const str& numbers, uint32_t start) {
    // The moderator comes from the schedule row. Each entry carries this account, "conf_join" and
    // the schedule id, the same three values by which soap_api_modify_conference later removes the
    // entries.
    int32_t moderator = schedules().get(schedule, str("moderator")).to_int();
    // The start is in seconds and the list takes milliseconds. The widening has to come before the
    // multiplication: 1,700,000,000 * 1000 does not fit into 32 bits.
    for (const str& number : split_words(numbers, ' '))
        add_wakeup_element(static_cast<uint64_t>(start) * 1000, moderator, str("conf_join"),
                           normalize_number(domain, number), decimal(schedule));
}

}  // namespace

str soap_api_schedule_conference(http_session& session, const str& content) {
    conference_request r = read_request(content);
    soap_parameters& f = r.fields;
    // The values are matched to the fields by position, so their order must follow the struct. The
    // first one, the moderator, is left empty here and filled in once find_moderator has accepted
    // the session.
    conference_schedule_request s{str(),
                                  f[str("room")],
                                  f[str("date")],
                                  f[str("starttime")],
                                  f[str("endtime")],
                                  f[str("name")],
                                  f[str("participants")],
                                  f[str("numbers")],
                                  f[str("record")],
                                  str("no_mod"),
                                  str("no_change"),
                                  f[str("initiate")]};
    // Date, name, numbers, record and initiate may be missing; they are passed on empty.
    if (r.domain_name.empty() || r.extension.empty() || s.room.empty() || s.start_time.empty() || s.end_time.empty() ||
        s.emails.empty()) {
        soap_log_invalid("Invalid SOAP message", content);
        return answer("ScheduleConferenceResponse", 0);
    }
    int32_t moderator = find_moderator(session, r, false);
    if (moderator == 0) return answer("ScheduleConferenceResponse", 0);
    s.moderator = decimal(moderator);
    return answer("ScheduleConferenceResponse", setup_scheduled_conference(s));
}

// All checks come before the first change. The dial-outs are then re-planned from the old row and
// the new values, and only afterwards are the given columns written.
str soap_api_modify_conference(http_session& session, const str& content) {
    conference_request r = read_request(content);
    if (r.id == 0 || r.domain_name.empty() || r.extension.empty()) {
        soap_log_invalid("Invalid SOAP message or wrong schedule id", content);
        return answer("ModifyConferenceResponse", r.id);
    }
    int32_t moderator = find_moderator(session, r, true);
    if (moderator == 0) return answer("ModifyConferenceResponse", r.id);
    if (!schedules().exists(r.id)) {
        log_message(log_category::soap, 5, "Schedule Conf: Could not find id %d in domain %s", format_arg_int(r.id),
                    format_arg_str(r.domain_name));
        return answer("ModifyConferenceResponse", r.id);
    }
    if (schedules().get(r.id, str("moderator")).to_int() != moderator) return answer("ModifyConferenceResponse", r.id);
    soap_parameters& f = r.fields;
    str zone = extension_timezone(moderator);
    // Read as 64 bits before narrowing, so that times above 2,147,483,647 survive as unsigned
    // values.
    uint32_t start = static_cast<uint32_t>(schedules().get(r.id, str("start")).to_int64());
    uint32_t end = static_cast<uint32_t>(schedules().get(r.id, str("end")).to_int64());
    // A time that is not given keeps its stored value. The date is only used together with a given
    // time, so a Date alone moves nothing.
    uint32_t new_start =
        f[str("starttime")].empty() ? start : parse_date_time(zone, f[str("date")], f[str("starttime")]);
    uint32_t new_end = f[str("endtime")].empty() ? end : parse_date_time(zone, f[str("date")], f[str("endtime")]);
    bool moved = new_start != start || new_end != end;
    bool initiated = schedules().get(r.id, str("initiate_call")) == "true";
    const str& initiate = f[str("initiate")];
    bool removed = false;
    // Old entries must go before new ones are planned, or the numbers would be dialled at both the
    // old and the new time.
    if (initiated && (moved || initiate == "false")) {
        remove_wakeup_elements(moderator, str("conf_join"), r.id);
        removed = true;
    }
    // With "true", entries are planned if there were none or they have just been removed. Without
    // the field, only a moved, initiated schedule gets them back. With "false" they stay removed.
    // An initiated schedule that is sent "true" but does not move keeps its existing entries.
    if ((initiate == "true" && (!initiated || removed)) || (initiate.empty() && removed)) {
        str numbers = f[str("numbers")].empty() ? schedules().get(r.id, str("numbers")) : f[str("numbers")];
        // The new start is passed in because the row still holds the old one at this point.
        plan_dial_outs(r.id, find_domain(r.domain_name), numbers, new_start);
    }
    auto write = [&](const char* column, const str& value) {
        schedules().set(r.id, str(column), value, db_write::notify);
    };
    if (!f[str("name")].empty()) write("name", f[str("name")]);
    // A room that is not given or not found gives 0, and the schedule then keeps its present room.
    if (int32_t room = f[str("room")].empty() ? 0 : find_account(find_domain(r.domain_name), f[str("room")]))
        write("id", decimal(room));
    if (moved) {
        write("start", decimal(new_start));
        write("end", decimal(new_end));
    }
    if (!f[str("record")].empty()) write("record", f[str("record")]);
    if (!initiate.empty()) write("initiate_call", initiate);
    // The invitation call receives nothing but the schedule id, so the addresses and the other
    // changes are stored before it.
    if (!f[str("participants")].empty()) {
        write("emails", f[str("participants")]);
        send_conference_invitation(r.id);
    }
    return answer("ModifyConferenceResponse", r.id);
}

str soap_api_delete_conference(http_session& session, const str& content) {
    conference_request r = read_request(content);
    if (r.id == 0 || r.domain_name.empty() || r.extension.empty()) {
        soap_log_invalid("Invalid SOAP message or wrong schedule id", content);
        return answer("DeleteConferenceResponse", r.id);
    }
    int32_t moderator = find_moderator(session, r, false);
    if (moderator == 0) return answer("DeleteConferenceResponse", r.id);
    // An unknown id is logged, another moderator's schedule is skipped silently, and only a match
    // is deleted; the reply is the request's Id in each case.
    if (!schedules().exists(r.id))
        log_message(log_category::soap, 5, "Schedule Conf: Could not find %d at domain %s", format_arg_int(r.id),
                    format_arg_str(r.domain_name));
    else if (schedules().get(r.id, str("moderator")).to_int() == moderator)
        delete_scheduled_conference(r.id);
    return answer("DeleteConferenceResponse", r.id);
}
