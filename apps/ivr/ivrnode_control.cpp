// The control list of IVR nodes and the answers of their web services and
// Action URLs (see the header).
#include "apps/ivr/ivrnode_control.h"

#include <iterator>

#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_setting_store.h"
#include "accounts/extension_change_log.h"
#include "accounts/number_form.h"
#include "apps/ivr/ivrnode_cobj.h"
#include "apps/ivr/ivrnode_services.h"
#include "apps/ivr/ivrnode_texts.h"
#include "apps/soap_bodies.h"
#include "calls/leg_recording.h"
#include "calls/number_variables.h"
#include "channel/call_posters.h"
#include "core/format.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "core/regex.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "net/webclient.h"
#include "sip/name_addr.h"

namespace {

// Works through the node's control list in order: an action entry is looked up in a table of
// handlers and run at once, any other entry is posted to a web address. The handlers share one
// context, whose handle holds the call; once `cobj` is 0 the call has been passed on, and the
// steps that touch its row test for that first. Answers arrive after the handle is gone, so each
// request carries the key "call node", from which the callbacks check the call, build a new handle
// and play new prompts or lead the call on.
db_table& ic_cobjs() { return memory_table(table_id::cobjs); }

// What one action needs: the handle, the input, the expanded parameters and
// the control list's default account.
struct ic_action_context {
    ivrnode_cobj& handle;
    const str& input;
    const ivrnode_action& action;
    const variable_map& variables;
    int32_t default_account;

    // A key the entry does not have expands like an empty value, so the handlers cannot tell the
    // two apart. With the input 40, "value={input}" gives "40".
    str parameter(const char* key) const {
        auto found = action.parameters.find(str(key));
        return ivrnode_expand_parameter(found == action.parameters.end() ? str() : found->second, variables);
    }
    // The account the action changes: the "account" parameter, else the
    // default; logged when there is none.
    int32_t account() const {
        str named = parameter("account");
        // A named account that is not found gives 0 and does not fall back to the default, so a
        // mistyped name changes nobody's settings.
        int32_t a = named.empty() ? default_account : find_account(handle.domain(), named);
        if (a == 0)
            log_domain_message(log_category::app, 3, handle.domain(), "IVR Node: User %s not found",
                               format_arg_str(input));
        return a;
    }
};

void ic_dialplan(const ic_action_context& c) {
    int32_t domain = c.handle.domain();
    str plan = c.parameter("plan");
    int32_t plan_row = 0;
    db_table& plans = memory_table(table_id::dial_plan);
    for (int32_t r : plans.select(str("name"), plan)) {
        // The name alone does not identify a plan: another domain may have one of the same name,
        // so rows of other domains are passed over.
        if (plans.get(r, str("domain")).to_int() != domain) continue;
        plan_row = r;
        break;
    }
    int32_t account = c.account();
    if (account == 0) return;
    if (plan_row == 0) {
        log_domain_message(log_category::app, 3, domain, "IVR Node: Dial plan %s not found", format_arg_str(plan));
        return;
    }
    log_domain_message(log_category::app, 8, domain, "IVR Node: Set dial plan for destination %s to %s",
                       format_arg_str(c.input), format_arg_str(plan));
    // The user's column holds the plan's row number as text, not its name.
    memory_table(table_id::users).set(account, str("dial_plan"), str(plan_row, 0), db_write::notify);
}

void ic_set(const ic_action_context& c) {
    str name = c.parameter("name");
    str value = c.parameter("value");
    int32_t account = c.account();
    if (account == 0) return;
    if (name.empty()) {
        log_domain_message(log_category::app, 3, c.handle.domain(), "IVR Node: Parameter not set");
        return;
    }
    // The log entry is filed under the node, while the setting changes on `account`, which may be
    // a different one.
    add_extlog_entry(c.handle.node, extlog_author(),
                     str("IVR node %s set parameter %s to %s", format_arg_str(account_name(c.handle.node)),
                         format_arg_str(name), format_arg_str(value)));
    set_account_settings(account, name, value);
}

void ic_cmc(const ic_action_context& c) {
    if (c.handle.cobj != 0) set_client_matter_code(c.handle.cobj, c.parameter("value"));
}

void ic_lang(const ic_action_context& c) {
    str language = c.parameter("value");
    log_domain_message(log_category::app, 7, c.handle.domain(), "IVR Node: Set language to %s",
                       format_arg_str(language));
    // Both tests are needed: `cobj` tells whether the call is still the node's, `exists` whether
    // its row is still there.
    if (c.handle.cobj != 0 && ic_cobjs().exists(c.handle.cobj))
        ic_cobjs().set(c.handle.cobj, str("lang"), language, db_write::notify);
}

void ic_goto(const ic_action_context& c) {
    str destination = c.parameter("dest");
    // An empty destination is refused here, whereas go_to() takes one as a hang-up.
    if (destination.empty()) {
        log_domain_message(log_category::app, 3, c.handle.domain(), "IVR Node: Destination missing for goto");
        return;
    }
    if (c.handle.cobj != 0) c.handle.dial(destination);
}

void ic_refer(const ic_action_context& c) {
    int32_t domain = c.handle.domain();
    str destination = c.parameter("dest");
    if (destination.empty()) {
        log_domain_message(log_category::app, 3, domain, "IVR Node: Destination missing for refer");
        return;
    }
    if (c.handle.cobj == 0) return;
    str number = normalize_number(domain, destination);
    name_addr target;
    target.set_display_name(number);
    target.set_uri(sip_uri(str("sip"), number, domain_name(domain), str()));
    // Nothing here clears `cobj`, so entries after a refer still act on the call object, unlike
    // those after a goto that passed the call on.
    post_refer_call(c.handle.legid, target.format());
}

void ic_bye(const ic_action_context& c) { c.handle.hangup(); }

void ic_url(const ic_action_context& c) {
    if (c.handle.cobj == 0) return;
    int32_t domain = c.handle.domain();
    name_addr from(ic_cobjs().get(c.handle.cobj, str("from")));
    variable_map variables;
    variables[str("cnam")] = from.display_name();
    variables[str("from")] = from.uri().get_user();
    variables[str("to")] = name_addr(ic_cobjs().get(c.handle.cobj, str("to"))).uri().get_user();
    variables[str("account")] = account_name(c.handle.node);
    variables[str("domain")] = domain_name(domain);
    variables[str("input")] = c.input;
    const auto request = action_url_services_to_install().action_url_request;
    // With no requester installed the action ends silently; as nothing was sent, no callback will
    // lead the call on.
    if (!request) return;
    // The key holds ids and not the handle, which is destroyed before the answer comes. Call 12 in
    // node 7 gives "12 7", which ic_answer_call() takes apart again; ic_send_input() builds the
    // same key.
    request(domain, c.handle.node_column("acturl_settings"), variables, ivrnode_acturl_callback,
            str("%d %d", format_arg_int(c.handle.cobj), format_arg_int(c.handle.node)));
}

struct ic_action_row {
    const char* name;
    void (*run)(const ic_action_context& c);
};
// The names must be in lower case: parse_ivrnode_action() lowers the entry's name and the
// comparison is exact.
constexpr ic_action_row ic_actions[] = {
    {"dialplan", ic_dialplan}, {"set", ic_set},     {"cmc", ic_cmc}, {"lang", ic_lang},
    {"goto", ic_goto},         {"refer", ic_refer}, {"bye", ic_bye}, {"url", ic_url},
};

// Sends "IVRInput" to the entry's address; the answer comes to web_callback.
void ic_send_input(ivrnode_cobj& handle, const str& entry, const str& input) {
    // An earlier entry may have passed the call on; the service is then not asked at all.
    if (handle.cobj == 0) return;
    str scheme, host, path;
    split_url(entry, scheme, host, path);
    db_table& legs = memory_table(table_id::legs);
    str body = soap_ivr_input_request(legs.get(handle.leg, str("cid")), input, ic_cobjs().get(handle.cobj, str("from")),
                                      ic_cobjs().get(handle.cobj, str("to")), legs.get(handle.leg, str("source")));
    webclient::send(handle.domain(), str("%d %d", format_arg_int(handle.cobj), format_arg_int(handle.node)), scheme,
                    host, path, str("POST"), body, http_header_list(str(ivr_input_headers)), web_callback, 3);
}

// The call object of an answer's key "call node", when it is still a call of
// that node; 0 (logged) otherwise.
int32_t ic_answer_call(const str& context) {
    int32_t call = context.field(0, ' ').to_int();
    int32_t node = context.field(1, ' ').to_int();
    db_table& cobjs = ic_cobjs();
    // For the key "12 7", row 12 must still have 7 in "iu", which also rejects a call that has
    // moved on to another IVR node. The test for node 0 keeps a key without a node from matching a
    // row whose "iu" reads as 0.
    if (call > 0 && cobjs.exists(call) && cobjs.get(call, str("type")) == "ivrnode" &&
        cobjs.get(call, str("iu")).to_int() == node && node != 0)
        return call;
    log_message(log_category::app, 5, "IVR Node: Answer for call %d dropped, the call has left the node",
                format_arg_int(call));
    return 0;
}

}  // namespace

void ivrnode_cobj::run_control_list(const str& input) {
    // The input doubles as an account name: if a caller keys 40 and account 40 exists, "dialplan"
    // and "set" change that account unless they name another. It is 0 when there is no such
    // account.
    int32_t default_account = find_account(domain(), input);
    variable_map variables;
    variables[str("input")] = input;
    // Blanks separate entries, so a blank inside a parameter has to be written in encoded form,
    // such as "+". No action stops the loop, not even "goto" or "bye"; a "lang" must therefore
    // stand before a "goto", because afterwards it finds `cobj` 0 and does nothing.
    for (const str& entry : split_words(node_column("soap_uri"), ' ')) {
        if (!ivrnode_is_action(entry)) {
            ic_send_input(*this, entry, input);
            continue;
        }
        ivrnode_action action = parse_ivrnode_action(entry);
        const ic_action_row* row = nullptr;
        for (const ic_action_row& r : ic_actions)
            if (action.name == r.name) row = &r;
        if (row == nullptr) {
            log_domain_message(log_category::app, 3, domain(), "IVR Node: Unknown action %s",
                               format_arg_str(action.name));
            continue;
        }
        row->run(ic_action_context{*this, input, action, variables, default_account});
    }
}

void web_callback(const str& context, const str&, const str&, int32_t status, const str& body,
                  const http_header_list&) {
    ctrl_run_mutex.must_own("web_callback", 0);
    int32_t call = ic_answer_call(context);
    if (call == 0) return;
    ivrnode_cobj handle(call, 0);
    // Read before go_to(), which may dial or end the call; the log lines after it must not go back
    // to the row.
    int32_t domain = handle.domain();
    if (status < 200 || status > 299) {
        // A failed request ends the call, since go_to() hangs up on an empty destination.
        handle.go_to(str(), false);
        log_domain_message(log_category::app, 3, domain, "IVR Node: Received http code %d", format_arg_int(status));
        return;
    }
    ivr_output output = parse_ivr_output(body);
    // New prompts win over a destination when the answer has both. A body that is no "IVROutput"
    // leaves both empty and so reaches go_to() below as a hang-up.
    if (!output.wav_file.empty()) {
        log_domain_message(log_category::app, 8, domain, "IVR Node: Received response code %d with wav %s",
                           format_arg_int(status), format_arg_str(output.wav_file));
        handle.play_web_prompt(output.wav_file, output.clear);
        return;
    }
    log_domain_message(log_category::app, 8, domain, "IVR Node: Received response code %d with destination %s",
                       format_arg_int(status), format_arg_str(output.destination));
    // The false keeps the answer out of the control list; with true, a destination would be sent
    // as new input to the service that has just returned it.
    handle.go_to(output.destination, false);
}

void ivrnode_acturl_callback(const str& context, const str&, const str&, int32_t status, const str& body,
                             const http_header_list&) {
    // A failed Action URL leaves the call in the node, in contrast to web_callback(), which hangs
    // up.
    if (status < 200 || status > 299) return;
    int32_t call = ic_answer_call(context);
    if (call == 0) return;
    ivrnode_cobj handle(call, 0);
    int32_t domain = handle.domain();
    for (const str& pattern : ivrnode_response_patterns(handle.node_column("acturl_regex"))) {
        log_domain_message(log_category::app, 9, domain, "IVR Node: Trying to match pattern %s against %s",
                           format_arg_str(pattern), format_arg_str(body));
        str result = regex_apply(body, pattern);
        // An empty result counts as no match and the next pattern is tried, so the order of the
        // patterns decides which one leads the call.
        if (result.empty()) continue;
        log_domain_message(log_category::app, 8, domain, "IVR Node: Received response code %d with destination %s",
                           format_arg_int(status), format_arg_str(result));
        handle.go_to(result, false);
        return;
    }
    // Reached when no pattern gave a text, which includes a node without patterns: a successful
    // answer then hangs the call up.
    handle.go_to(str(), false);
    log_domain_message(log_category::app, 3, domain, "IVR Node: Received http code %d", format_arg_int(status));
}
