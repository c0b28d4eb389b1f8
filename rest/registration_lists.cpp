/*
 * Lists and edits the rows of two in-memory tables, the registrations and the app wake-ups, for
 * one account or a whole domain. The two list builders turn each row into a JSON object, bindings
 * first and wake-ups after them, and join the objects into one array. The account list also
 * removes expired rows while it walks them; the domain list only reads. The handlers check access
 * before the method, and a contact from a POST has to pass the contact rules before a row is
 * created for it.
 */
#include "rest/registration_lists.h"

#include <string_view>
#include <vector>

#include "accounts/account_kinds.h"
#include "accounts/account_names.h"
#include "accounts/account_registrations.h"
#include "accounts/account_settings.h"
#include "core/clock.h"
#include "core/json.h"
#include "core/log.h"
#include "db/schema.h"
#include "rest/query_params.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/http_request.h"

namespace {

// In bytes; a contact of exactly 512 bytes is still accepted, because the check refuses only what
// is longer.
constexpr int hand_contact_limit = 512;

db_table& registrations() { return memory_table(table_id::registrations); }
db_table& wakeups() { return memory_table(table_id::fcmregs); }

bool has_control_byte(const str& text) {
    // The bytes are read as unsigned char on purpose. Where char is signed, the bytes of UTF-8
    // text from 0x80 up would be negative, compare below 0x20 and be taken for control bytes.
    for (unsigned char b : text.view())
        if (b < 0x20 || b == 0x7f) return true;
    return false;
}

// Whole seconds of a difference of scheduler-clock times, rounded to the
// nearest, halves away from zero (a binding 5 s past due shows -5).
int32_t rounded_seconds(uint64_t a, uint64_t b) {
    // The sign is taken off before rounding and put back afterwards, so the rounding helper sees
    // only values from 0 up. A difference of -2.5 s is rounded as 2.5 to 3 and returned as -3.
    const int64_t d = ns_diff(a, b);
    return static_cast<int32_t>(d >= 0 ? ns_to_s_rounded(d) : -ns_to_s_rounded(-d));
}
// Seconds from `now` to the scheduler-clock time stored in the column.
int32_t seconds_until(const str& stored, uint64_t now) { return rounded_seconds(hex_to_u64(stored), now); }
// The arguments are swapped against seconds_until, so a time in the past gives a positive count.
int32_t seconds_since(const str& stored, uint64_t now) { return rounded_seconds(now, hex_to_u64(stored)); }

// The account's name for a stored account id; the stored text when 0.
str target_name(const str& stored) {
    const int32_t account = stored.to_int();
    return account != 0 ? account_name(account) : stored;
}

// The two lists name the same values differently: the account list passes "to" and "user-agent",
// the domain list "user" and "ua". These names go in through %s without JSON escaping, so pass
// only plain literals. The token is sent twice, as "contact" and as "token".
str wakeup_json(int32_t row, const char* user_member, const char* ua_member, const str& user) {
    const str token = wakeups().get(row, str("token"));
    return str("{\"id\":%j,\"event\":\"wakeup\",\"%s\":%j,\"contact\":%j,\"%s\":%j,\"token\":%j}",
               format_arg_int(row), format_arg_cstr(user_member), format_arg_str(user), format_arg_str(token),
               format_arg_cstr(ua_member), format_arg_str(wakeups().get(row, str("ua"))), format_arg_str(token));
}

// Rows are selected by "fuser", the holder. A row that has the account only as its target
// ("tuser") is not listed here, although delete_account_row accepts its id.
str account_rows_json(int32_t account) {
    // One clock reading serves the whole list, so all rows are judged against the same moment.
    const uint64_t now = clock_ns();
    std::vector<str> items;
    for (int32_t row : registrations().select(str("fuser"), str(account, 0))) {
        const str date = registrations().get(row, str("date"));
        // An empty "date" means the row does not expire. The 0 is then only a filler, which is why
        // the next test asks for a non-empty date again before it deletes.
        const int32_t left = date.empty() ? 0 : seconds_until(date, now);
        // The test uses the rounded seconds: a row with 0.4 s left rounds to 0 and is deleted, one
        // with 0.6 s left is listed with 1.
        if (!date.empty() && left <= 0) {
            delete_registration(row);
            continue;
        }
        // A row without an event is a plain binding and is shown as "REGISTER". Its "duration" is
        // passed as text, so that a row without expiry can show an empty string instead of a
        // number.
        const str event = registrations().get(row, str("event"));
        items.push_back(str("{\"id\":%j,\"event\":%j,\"to\":%j,\"adr\":%j,\"contact\":%j,\"user-agent\":%j,"
                            "\"duration\":%j}",
                            format_arg_int(row), format_arg_str(event.empty() ? str("REGISTER") : event),
                            format_arg_str(target_name(registrations().get(row, str("tuser")))),
                            format_arg_str(registrations().get(row, str("adr"))),
                            format_arg_str(registrations().get(row, str("contact"))),
                            format_arg_str(registrations().get(row, str("user_agent"))),
                            format_arg_str(date.empty() ? str() : str(left, 0))));
    }
    const str name = account_name(account);
    for (int32_t row : wakeups().select(str("user"), str(account, 0)))
        items.push_back(wakeup_json(row, "to", "user-agent", name));
    return str("%j", format_arg_list(items));
}

// The empty event in the selection keeps subscriptions out. In a binding's object "id" is the
// account id from "fuser", whereas a wake-up's object carries its row id. Unlike in the account
// list, "duration" is a number here, and 0 also stands for a binding without expiry.
str domain_rows_json(int32_t domain) {
    const uint64_t now = clock_ns();
    std::vector<str> items;
    for (int32_t row : registrations().select2(str("domain"), str(domain, 0), str("event"), str())) {
        const str date = registrations().get(row, str("date"));
        const str start = registrations().get(row, str("start"));
        const str user = registrations().get(row, str("fuser"));
        items.push_back(str("{\"id\":%j,\"user\":%j,\"ua\":%j,\"duration\":%j,\"total\":%j,\"www\":%j,"
                            "\"username\":%j,\"contact\":%j,\"adr\":%j}",
                            format_arg_int(user.to_int()), format_arg_str(account_name(user.to_int())),
                            format_arg_str(registrations().get(row, str("user_agent"))),
                            format_arg_int(date.empty() ? 0 : seconds_until(date, now)),
                            format_arg_int(start.empty() ? 0 : seconds_since(start, now)),
                            format_arg_str(registrations().get(row, str("www"))),
                            format_arg_str(registrations().get(row, str("un"))),
                            format_arg_str(registrations().get(row, str("contact"))),
                            format_arg_str(registrations().get(row, str("adr")))));
    }
    for (int32_t row : wakeups().select(str("domain"), str(domain, 0)))
        items.push_back(wakeup_json(row, "user", "ua", account_name(wakeups().get(row, str("user")).to_int())));
    return str("%j", format_arg_list(items));
}

// Any other value of "euse", the empty one included, lets a contact be added by hand.
bool registers_no_phones(int32_t account) {
    const str use = get_account_setting(account, str("euse"));
    return use == "noreg" || use == "mailbox" || use == "app";
}

// True when the contact was stored.
bool add_hand_contact(int32_t account, const str& body) {
    const json_value request(body);
    const str contact = request.get_string(str("adr"));
    const str event = request.get_string(str("event"));
    // Both values are checked before new_row, so a refused body leaves no half-filled row behind.
    if (!hand_contact_allowed(contact) || has_control_byte(event)) return false;
    const int32_t domain = account_domain(account);
    const str name = account_name(account), id(account, 0);
    // The account becomes both holder and target of the row. No "date" is set, and that is what
    // makes account_rows_json treat it as never expiring. The columns are set with db_write::none
    // and the finished row is written once by write_row.
    const int32_t row = registrations().new_row(false);
    const std::pair<const char*, str> columns[] = {
        {"domain", str(domain, 0)}, {"from", name},    {"to", name},
        {"fuser", id},              {"tuser", id},     {"contact", contact},
        {"event", event.to_lower()},
    };
    for (const auto& [column, value] : columns) registrations().set(row, str(column), value, db_write::none);
    registrations().write_row(row, true);
    record_registration_levels(clock_ns(), domain, account);
    return true;
}

// The id comes from the caller, so the row must exist and belong to the account before it is
// deleted; otherwise nothing happens and nothing is reported. "event" decides which table the id
// refers to: id=7 with event=wakeup concerns row 7 of the wake-ups and never falls through to row
// 7 of the registrations.
void delete_account_row(int32_t account, const str& query) {
    str id, event;
    get_query_params2(query, str("id"), id, str("event"), event);
    const int32_t row = id.to_int();
    const str holder(account, 0);
    if (event == "wakeup") {
        if (row > 0 && wakeups().exists(row) && wakeups().get(row, str("user")) == holder) wakeups().delete_row(row);
        return;
    }
    if (row <= 0 || !registrations().exists(row)) return;
    if (registrations().get(row, str("fuser")) == holder || registrations().get(row, str("tuser")) == holder)
        delete_registration(row);
}

// The text goes to the log only; the client gets the not-found answer.
void answer_unsupported(http_request& c, const char* text) {
    log_domain_message(log_category::webserver, 4, c.domain_id, text);
    rest_answer_not_found(c);
}

}  // namespace

// The scheme is compared case-sensitively and only at the start: "sip:100@host" matches, while
// "SIP:100@host" and " sip:100@host" do not.
bool hand_contact_allowed(const str& contact) {
    if (contact.empty() || contact.length() > hand_contact_limit || has_control_byte(contact)) return false;
    const std::string_view v = contact.view();
    for (std::string_view scheme : {"sip:", "sips:", "http:", "https:"})
        if (v.starts_with(scheme)) return true;
    return false;
}

void rest_user_registration(http_request& c, int32_t account, const str& method, const str& query, const str& body) {
    if (!rest_is_user(c, account))
        return c.send_response_cacheable(403, str("Permission Denied"), str(), str());
    if (method == "GET") return rest_answer_json(c, account_rows_json(account));
    if (method == "DELETE") {
        delete_account_row(account, query);
        return rest_answer_json(c, str("true"));
    }
    // GET and DELETE work for any kind of account; only adding a contact requires an extension.
    if (method != "POST" || !account_is_extension(account)) return answer_unsupported(c, "REST: Unsupported call");
    // This case is answered as not found without a log entry, unlike an unsupported method.
    if (registers_no_phones(account)) return rest_answer_not_found(c);
    rest_answer_json(c, str(add_hand_contact(account, body) ? "true" : "false"));
}

void rest_domain_registrations(http_request& c, int32_t domain, const str& method, const str&) {
    if (!rest_is_domain_admin(c, domain)) return rest_answer_denied(c);
    if (method != "GET") return answer_unsupported(c, "REST: Unsupported call for domain admins");
    rest_answer_json(c, domain_rows_json(domain));
}
