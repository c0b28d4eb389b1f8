// The conference forms (see the header).
#include "web/classic/conference_forms.h"

#include "accounts/account_names.h"
#include "apps/conference/conference_cobj.h"
#include "apps/conference/conference_invitations.h"
#include "apps/conference/conference_schedules.h"
#include "core/log.h"
#include "db/schema.h"
#include "web/classic/form_permissions.h"
#include "web/http/session_start.h"
#include "web/http/stored_file_policy.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

namespace {

// Carries out the conference requests of the user page. Deleting, calendar and recording each give
// their parameter's name to moderated_schedule and act only on the non-zero row it returns.
// Scheduling instead takes the moderator from its caller and passes the form's fields on.
db_table& schedules() { return memory_table(table_id::schedules); }

int32_t session_account(const http_request& c) { return form_value(c.get_session().properties, "id").to_int(); }

// The schedule the selector's parameter names, when the session's account
// moderates it; 0 otherwise (`refused` then tells whether a moderator
// check failed, rather than there being no account at all).
int32_t moderated_schedule(const http_request& c, const char* selector, bool& refused) {
    refused = false;
    const int32_t user = session_account(c);
    if (user == 0) return 0;
    const int32_t row = form_value(c.params, selector).to_int();
    // The row must exist before its moderator is read. A missing or unknown schedule number ends
    // up as refused too, just like the schedule of another moderator.
    if (row > 0 && schedules().exists(row) && schedules().get(row, str("moderator")).to_int() == user) return row;
    refused = true;
    return 0;
}

void log_not_moderator(const http_request& c) {
    // The calendar download logs this same text, so the line does not prove that a deletion was
    // tried. It is filed under the domain of the session's account.
    log_domain_message(log_category::app, 2, account_domain(session_account(c)),
                       "Cannot delete conference because ID does not match moderator ID");
}

}  // namespace

void schedule_conference(const std::map<str, str>& params, const str& moderator) {
    auto field = [&](const char* name) { return form_value(params, name); };
    // The values are matched by position, not by name, so their order must follow the members of
    // the structure that setup_scheduled_conference takes.
    setup_scheduled_conference({moderator, field("room"), field("date"), field("start"), field("end"), field("name"),
                                field("emails"), field("numbers"), field("record"), field("mod_enter"),
                                field("mod_exit"), field("initiate_call")});
}

void delete_own_conference(http_request& c) {
    bool refused = false;
    if (const int32_t row = moderated_schedule(c, "delete_conf", refused); row != 0)
        delete_scheduled_conference(row);
    else if (refused)
        log_not_moderator(c);
}

bool send_conference_calendar(http_request& c) {
    bool refused = false;
    const int32_t row = moderated_schedule(c, "sched_conf", refused);
    if (row == 0) {
        if (refused) log_not_moderator(c);
        return false;
    }
    c.send_file_response(conference_calendar_text(row), str("text/calendar; method=REQUEST; charset=\"utf-8\""),
                         str(), true);
    return true;
}

bool send_conference_recording(http_request& c) {
    bool refused = false;
    const int32_t row = moderated_schedule(c, "load_conf", refused);
    if (row == 0) return false;
    const str pin = schedules().get(row, str("mpin"));
    // Stripping digits from the ends leaves nothing only when the PIN is all digits: "1234" leaves
    // an empty text, "12a4" leaves "a". This keeps slashes and dots out of the recording's file
    // name.
    if (pin.empty() || !pin.trim_set(str("0123456789")).empty()) return false;
    return send_file_stream(c, conference_recording_file(pin), str("audio/wav"), stored_file_policy_line);
}
