// The fax resource of a user (see the header).
#include "rest/user_fax.h"

#include <climits>
#include <vector>

#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "apps/system_calls/caller_cobj.h"
#include "calls/call_hangup.h"
#include "calls/call_objects.h"
#include "core/encoding.h"
#include "core/format.h"
#include "core/json.h"
#include "core/log.h"
#include "db/schema.h"
#include "rest/query_params.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "sip/name_addr.h"
#include "sip/sip_uri.h"

namespace {

// Starts, follows and ends a user's outgoing fax, whose state lives in a call object between
// requests. A POST decodes the pages, creates the call and answers its new Call-ID, which the
// client gives back as "callid" later on. GET and DELETE find the call again through fax_call_of,
// which also checks who placed it; GET then reads the stored report and DELETE hangs up.
void fax_unsupported(http_request& c, int32_t domain) {
    log_domain_message(log_category::webserver, 4, domain, "REST: Unsupported call for user fax");
    rest_answer_not_found(c);
}

// The first call object whose Call-ID is the query's "callid", when the
// account placed it (0: none).  Another user's call reads as no call, so a
// Call-ID seen elsewhere neither shows nor ends someone else's fax.
int32_t fax_call_of(const str& query, int32_t account, str& call_id) {
    // The caller's call_id is filled even when 0 is returned, because the GET answer repeats it.
    get_query_param(query, str("callid"), call_id);
    db_table& calls = memory_table(table_id::cobjs);
    int32_t call = call_id.empty() ? 0 : calls.find(str("id"), call_id);
    return call != 0 && calls.get(call, str("i1")).to_int() == account ? call : 0;
}

// sip:user@domain-name with the display name of the account it names in
// the domain (none for a number that names no account): the sender's own
// for the From, the receiver's for the To.
str fax_party(int32_t domain, const str& user) {
    name_addr party;
    if (int32_t named = find_account(domain, user); named != 0) party.set_display_name(account_display_name(named));
    party.set_uri(sip_uri(str("sip"), user, domain_name(domain), str()));
    return party.to_string();
}

void send_progress(http_request& c, const str& call_id, int32_t call) {
    // A call that has ended or belongs to someone else is no error here: the client gets its
    // Call-ID back without a state.
    if (call == 0) return rest_answer_json(c, str("{\"callid\":%j}", format_arg_str(call_id)));
    db_table& calls = memory_table(table_id::cobjs);
    // The report is JSON text with a "state" of its own, answered as "fax" because "state" already
    // carries the call object's.
    json_value report(calls.get(call, str("i8")));
    rest_answer_json(c, str("{\"callid\":%j,\"state\":%j,\"page\":%j,\"pages\":%j,\"percent\":%j,\"fax\":%j}",
                            format_arg_str(call_id), format_arg_str(calls.get(call, str("state"))),
                            format_arg_str(report.get_string(str("page"))),
                            format_arg_str(report.get_string(str("pages"))),
                            format_arg_str(report.get_string(str("percent"))),
                            format_arg_str(report.get_string(str("state")))));
}

void send_fax(http_request& c, int32_t account, int32_t domain, const str& body) {
    json_value request(body);
    if (!request.has_array(str("pages"))) return fax_unsupported(c, domain);
    str to = request.get_string(str("to"));
    std::vector<str> pages;
    int64_t total = 0;
    for (const json_value& item : request.get_array(str("pages")).items()) {
        pages.push_back(base64_decode(item.string_ref()));
        // Counts decoded bytes, since the time limit is worked out from the image bits and not
        // from the longer Base64 text.
        total += pages.back().length();
    }
    if (to.empty() || pages.empty()) return fax_unsupported(c, domain);
    str call_id = new_call_id();
    str from = fax_party(domain, account_name(account));
    int32_t call = caller_cobj::create(account, from, fax_party(domain, to), call_id);
    {
        // The handle's scope ends before the answer is written; the call is known afterwards by
        // its Call-ID alone.
        caller_cobj handle(call, 0);
        handle.start_fax(to, pages, fax_time_limit(total, static_cast<int32_t>(pages.size())));
    }
    rest_answer_json(c, str("{\"callid\":%j}", format_arg_str(call_id)));
}

}  // namespace

int32_t fax_time_limit(int64_t total_bytes, int32_t pages) {
    // One page of 1000 rows has 216000 bytes: 180 s for the bits, 20 s for the page and 30 s make
    // 230 s. The sum is done in 64 bits and capped, so a huge body cannot wrap to a negative
    // limit.
    int64_t seconds = total_bytes * 8 / 9600 + 20 * static_cast<int64_t>(pages) + 30;
    return seconds > INT32_MAX ? INT32_MAX : static_cast<int32_t>(seconds);
}

void rest_user_fax(http_request& c, int32_t account, const str& method, const str& body, const str& query) {
    if (!rest_is_user(c, account)) return rest_answer_denied(c);
    int32_t domain = account_domain(account);
    if (method == "POST") return send_fax(c, account, domain, body);
    str call_id;
    int32_t call = fax_call_of(query, account, call_id);
    if (method == "GET") return send_progress(c, call_id, call);
    // Without a call of this account, a DELETE falls through to the unsupported answer.
    if (method == "DELETE" && call != 0) {
        hangup_call(call, 486, str("Busy Here"), false);
        return rest_answer_json(c, str("true"));
    }
    fax_unsupported(c, domain);
}
