// The keys of a group's caller: what each queue state lets a key do (the
// call-back dialogue, the group's key actions that redirect the caller,
// send it a chat text or call a web address, the survey, the end of an
// outbound-list call), and the key actions themselves.
//
// A key action's web address is filled with the call's values; those the
// caller controls (its number, the called number, the client matter code)
// are percent-encoded so that they cannot add to the address.
#include "apps/acd/acd_agents.h"
#include "apps/acd/acd_cobj.h"
#include "apps/acd/acd_vocabulary.h"
#include "calls/call_account_services.h"
#include "calls/call_event_services.h"
#include "calls/call_hangup.h"
#include "calls/call_lookups.h"
#include "calls/call_state_services.h"
#include "core/clock.h"
#include "core/variable_text.h"
#include "db/schema.h"
#include "net/http_message.h"
#include "net/webclient.h"
#include "sip/name_addr.h"

namespace {

constexpr const char* ky_actions[10] = {"act0", "act1", "act2", "act3", "act4",
                                        "act5", "act6", "act7", "act8", "act9"};
constexpr const char* ky_arguments[10] = {"key0", "key1", "key2", "key3", "key4",
                                          "key5", "key6", "key7", "key8", "key9"};

void acd_key_request_done(const str&, const str&, const str&, int32_t status, const str&, const http_header_list&) {
    log_message(log_category::webclient, 8, "ACD: Received http code %d", format_arg_int(status));
}

// The key's chat text to the caller's number, from the group.
void ky_send_text(const acd_cobj& handle, const str& text) {
    const auto send = call_events().send_chat_message;
    if (!send) return;
    str user = name_addr(memory_table(table_id::cobjs).get(handle.cobj, str("from"))).uri().get_user();
    int64_t seconds = static_cast<int64_t>(now_ms() / 1000);
    str body("{\"type\":\"text\",\"text\":%j,\"date\":%d}", format_arg_str(text), format_arg_int64(seconds * 1000));
    send(handle.domain, handle.acd, call_to_global_number(handle.domain, user), str("application/json"), body);
}

// One GET of the key's web address; nothing waits for the answer.
void ky_get(const acd_cobj& handle, const str& address) {
    db_table& cobjs = memory_table(table_id::cobjs);
    variable_map variables;
    variables[str("from")] = str("%r", format_arg_str(name_addr(cobjs.get(handle.cobj, str("from"))).uri().get_user()));
    variables[str("to")] = str("%r", format_arg_str(name_addr(cobjs.get(handle.cobj, str("to"))).uri().get_user()));
    variables[str("cmc")] = str("%r", format_arg_str(cobjs.get(handle.cobj, str("cmc"))));
    variables[str("name")] = acd_column(handle.acd, "display");
    const auto language = call_state_hooks().domain_language;
    variables[str("lang")] = language ? language(handle.domain) : str();
    str scheme, host, path;
    split_url(expand_variables(address, variables), scheme, host, path);
    webclient::get(handle.domain, str(), scheme, host, path, acd_key_request_done);
}

bool ky_digit(const str& key) { return key.length() == 1 && key.at(0) >= '0' && key.at(0) <= '9'; }

}  // namespace

void acd_cobj::run_key_action(const char* action_column, const char* argument_column) {
    str action = acd_column(acd, action_column);
    str argument = acd_column(acd, argument_column);
    if (action == "text")
        ky_send_text(*this, argument);
    else if (action == "http")
        ky_get(*this, argument);
    else
        redirect(argument, acd_reason::user);
}

void acd_cobj::on_dtmf(const str& key, int32_t key_leg) {
    db_table& legs = memory_table(table_id::legs);
    str extension = legs.get(key_leg, str("ext"));
    if (extension.empty() && state == acd_state::connected) {
        log_call(8, "Ignoring DTMF %s in state %s", format_arg_str(key), format_arg_str(state));
        return;
    }
    memory_table(table_id::cobjs).set(cobj, str("loop"), str("0"), db_write::notify);
    if (state == acd_state::wc) {
        str confirm = acd_column(acd, "cuco");
        if (!confirm.empty() && key == confirm) announce(str());
    } else if (acd_state_is_waiting(state) || state == acd_state::ringing) {
        str offer = acd_column(acd, "offer_callback");
        if (!offer.empty() && key == offer) {
            offer_callback();
        } else if (ky_digit(key)) {
            int digit = key.at(0) - '0';
            run_key_action(ky_actions[digit], ky_arguments[digit]);
        } else if (key == "F") {
            redirect(acd_column(acd, "keyf"), acd_reason::user);
        }
    } else if (state == acd_state::obs || state == acd_state::obc || state == acd_state::obp) {
        if (!(key == "#") || !acd_has_agent(extension.to_int(), acd)) return;
        int32_t listed = first_active_leg(cobj, leg);
        if (listed != 0) hangup_leg(cobj, listed, 486, str("Busy Here"));
        if (state != acd_state::obs) call_next_outbound(acd, extension.to_int(), false);
    } else if (state == acd_state::suv1) {
        on_survey_key(key);
    } else if (state == acd_state::cbreq || state == acd_state::cbent) {
        on_callback_key(key);
    }
}
