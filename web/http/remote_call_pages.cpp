/*
 * Serves the pages by which other programs dial, answer, hold or end calls, play a file to a
 * destination, or report an extension's outside call. remote_call_page picks the handler by page
 * name; the handler establishes the account, by session or by the credentials in the request,
 * before it acts. Helpers such as act_on_call check no credentials themselves, so they must be
 * called only after that. Each answer, whether page, challenge or error, is followed by
 * set_session with an empty value, and a new exit should keep to this.
 */
#include "web/http/remote_call_pages.h"

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_setting_store.h"
#include "accounts/account_settings.h"
#include "accounts/number_form.h"
#include "accounts/registered_contacts.h"
#include "apps/system_calls/click_to_dial.h"
#include "apps/paging/stored_pages.h"
#include "calls/call_hangup.h"
#include "calls/call_objects.h"
#include "calls/call_supervision.h"
#include "calls/web_call_commands.h"
#include "core/clock.h"
#include "core/encoding.h"
#include "crypto/digest.h"
#include "crypto/hmac.h"
#include "db/schema.h"
#include "presence/dialog_recalc.h"
#include "system/registry.h"
#include "web/http/http_authentication.h"
#include "web/http/request_params.h"
#include "web/http/request_routes.h"
#include "web/http/script_hooks.h"
#include "web/http_request.h"

namespace {
// The account of a logged-in session, 0 without one.
int32_t session_account(const http_request& c) { return c.has_session() ? c.user_id : 0; }

// "user:password" as the caller sent it: the Basic credentials (a bare name
// stands for the "user" parameter's when the system has one domain), else
// the "password" parameter, else "auth" (Base64 unless `plain_auth`).
str credential_text(const http_request& c, const str& user, bool plain_auth) {
    str authorization = header_value(c.request, "Authorization", {}, ':', whitespace_str.view());
    if (!authorization.empty()) {
        str text = base64_decode(authorization.field(1, ' '));
        str name = text.field(0, ':');
        if (!name.contains_char('@') && memory_table(table_id::domains).size() == 1 && name == user.field(0, '@'))
            text = user + ":" + text.from_field(1, ':');
        return text;
    }
    // play_page sets plain_auth, so it does not look at a "password" parameter; its "auth" holds
    // the whole "user:password" in clear.
    if (!plain_auth && c.params.count(str("password")))
        return user + ":" + form_value(c.params, "password");
    return plain_auth ? form_value(c.params, "auth") : base64_decode(form_value(c.params, "auth"));
}

bool matches_password(const str& text, const str& user, const str& password) {
    // An account without a password must not match, or "41:" with nothing after the colon would be
    // accepted for user 41.
    return !password.empty() && secret_equals(text, user + ":" + password);
}

// Letters, digits, dots and dashes only: the challenge's realm.
bool is_realm_text(const str& text) {
    for (int i = 0; i < text.length(); ++i) {
        int b = text.at(i);
        if (!((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '.' || b == '-'))
            return false;
    }
    return !text.empty();
}

void challenge(http_request& c, const str& user) {
    str realm = user.field(1, '@');
    send_challenge(c, is_realm_text(realm) ? realm : str(), get_dos_score(c.host), false);
    c.set_session(str());
}

void serve_page(http_request& c, const str& page) {
    c.serve_file(page, str(), 0, 0);
    c.set_session(str());
}

// The token link of a CRM: MD5 of user, web password, destination, time
// and duration, valid until time plus duration.
bool token_accepted(const http_request& c, int32_t account, const str& user, const str& dest) {
    str web_pass = get_account_setting(account, str("web_pass"));
    str time = form_value(c.params, "time"), duration = form_value(c.params, "duration");
    // `dest` is the number as call_page normalized it, so the link's maker must hash that form and
    // not the one typed. Time and duration are hashed too, so changing either in the link
    // invalidates the token.
    str token = md5_hex(user + web_pass + dest + time + duration);
    int64_t until = time.to_int64() + duration.to_int64();
    // An unset web password is refused, since the rest of the hashed text stands in the link
    // itself. Times are in seconds: time 1700000000 with duration 60 is good up to 1700000059 and
    // refused from 1700000060.
    return !web_pass.empty() && secret_equals(form_value(c.params, "auth"), token) && !dest.empty() &&
           static_cast<int64_t>(now_ms() / 1000) < until && second_factor_passes(account);
}

bool credentials_accepted(const http_request& c, int32_t account, const str& user) {
    str text = credential_text(c, user, false);
    bool web = matches_password(text, user, get_account_setting(account, str("web_pass")));
    bool sip = matches_password(text, user, get_account_setting(account, str("password")));
    // The web password counts only together with second_factor_passes; the "password" setting is
    // enough alone.
    return (web && second_factor_passes(account)) || sip;
}

// The account's leg's Call-ID in the call named by "callrefid"; empty when
// the call does not exist.
str call_id_of_reference(const http_request& c) {
    int32_t call = form_value(c.params, "callrefid").to_int();
    // A missing or unknown reference ends here, before call_primary_leg is asked about a call that
    // does not exist.
    if (call <= 0 || !memory_table(table_id::cobjs).exists(call)) return str();
    return memory_table(table_id::legs).get(call_primary_leg(call), str("cid"));
}

void act_on_call(const http_request& c, const str& page, int32_t account, const str& src, const str& dest) {
    if (page == "answer_call.htm") {
        web_answer_call(account, call_id_of_reference(c));
    } else if (page == "holdresume_call.htm") {
        web_hold_call(account, call_id_of_reference(c));
    } else if (page == "hangup_call.htm") {
        int32_t call = form_value(c.params, "callrefid").to_int();
        // 0 stands for no such call, and nothing is hung up then; the page is still served by
        // call_page.
        int32_t primary = call > 0 && memory_table(table_id::cobjs).exists(call) ? call_primary_leg(call) : 0;
        // Only a call the account takes part in.
        if (primary != 0 && find_party_leg(account, primary, false) != 0)
            hangup_call(call, 486, str("Busy Here"), false);
    } else if (form_value(c.params, "connect") == "true") {
        start_click_to_dial_for_user(new_call_id(), account, src, dest, str());
    } else {
        // Only remote_call.htm gets this far, since the other three names that call_page receives
        // are handled above. "connect" chooses between the two ways of dialling.
        start_click_to_dial(new_call_id(), account, src, dest, str());
    }
}

// The extension has nothing that could ring: the scripts hear of it.
void report_not_reachable(http_request& c, int32_t account, const str& src, const str& dest) {
    db_table& calls = memory_table(table_id::cobjs);
    // The hook is given a call number, so a row is made just to carry domain, from and to. It is
    // deleted as soon as the hook returns, so a hook must not keep the number for later.
    int32_t call = calls.new_row(false);
    calls.set(call, str("domain"), str(account_domain(account), 0), db_write::none);
    calls.set(call, str("from"), src, db_write::none);
    calls.set(call, str("to"), dest, db_write::none);
    if (const auto& hooks = web_script_hooks(); hooks.js_emit_call_error_notavailable)
        hooks.js_emit_call_error_notavailable(call, account);
    calls.delete_row(call);
    c.send_error_page(str("404 Not Found"), str("Not Found"), str("Extension not reachable"));
    c.set_session(str());
}

void call_page(http_request& c, const str& page) {
    // A session with a usable destination needs no credentials, and "user" is not read. Without a
    // destination the request goes on to the credentials below.
    if (int32_t own = session_account(c)) {
        str dest = normalize_number(account_domain(own), form_value(c.params, "dest"));
        if (!dest.empty()) {
            str src = form_value(c.params, "src");
            start_click_to_dial_for_user(new_call_id(), own, src.empty() ? account_name(own) : src, dest, str());
            serve_page(c, page);
            return;
        }
    }
    str user = form_value(c.params, "user");
    int32_t account = find_account_by_address(user);
    if (account == 0 || !account_is_extension(account)) {
        challenge(c, user);
        return;
    }
    str dest = normalize_number(account_domain(account), form_value(c.params, "dest"));
    str src = form_value(c.params, "src");
    if (src.empty()) src = account_name(account);
    if (get_registered_contacts(account).count() == 0) {
        report_not_reachable(c, account, src, dest);
        return;
    }
    // "extension" set to "true" means a token link; then only the token is tried, not the
    // passwords.
    bool accepted = form_value(c.params, "extension") == "true" ? token_accepted(c, account, user, dest)
                                                          : credentials_accepted(c, account, user);
    // Only remote_call.htm needs a destination; the other pages work on "callrefid". Accepted
    // credentials without a destination therefore still end in a challenge on remote_call.htm.
    if (accepted && (!dest.empty() || !(page == "remote_call.htm"))) {
        act_on_call(c, page, account, src, dest);
        serve_page(c, page);
        return;
    }
    challenge(c, user);
}

void play_page(http_request& c, const str& page) {
    str file = form_value(c.params, "file");
    if (int32_t own = session_account(c)) {
        str dest = normalize_number(account_domain(own), form_value(c.params, "dest"));
        // If either value is missing, the session is not used and the credentials below decide.
        if (!dest.empty() && !file.empty()) {
            start_hoot_request(own, account_domain(own), dest, file, false);
            serve_page(c, page);
            return;
        }
    }
    str user = form_value(c.params, "user");
    int32_t account = find_account_by_address(user);
    if (account != 0 && account_is_extension(account) &&
        matches_password(credential_text(c, user, true), user, get_account_setting(account, str("web_pass"))) &&
        second_factor_passes(account)) {
        str dest = normalize_number(account_domain(account), form_value(c.params, "dest"));
        // Once the credentials are accepted the page is served even if the destination or file is
        // missing; just nothing is played.
        if (!dest.empty() && !file.empty()) start_hoot_request(account, account_domain(account), dest, file, false);
        serve_page(c, page);
        return;
    }
    challenge(c, user);
}

void call_state_page(http_request& c) {
    int32_t domain = find_domain_exact(form_value(c.params, "domain"));
    int32_t account = domain == 0 ? 0 : find_account(domain, form_value(c.params, "user"));
    str web_pass = account == 0 ? str() : get_account_setting(account, str("web_pass"));
    str shared = ctrl_read_registry(setting_presence_auth_token);
    // Either the account's own web password with its second factor, or the token shared by the
    // whole system. Both are tested for being set, so an unset one does not match a missing
    // parameter.
    bool accepted = account != 0 && ((!web_pass.empty() && secret_equals(web_pass, form_value(c.params, "password")) &&
                                      second_factor_passes(account)) ||
                                     (!shared.empty() && secret_equals(shared, form_value(c.params, "token"))));
    // An unknown domain, an unknown user and a wrong secret all get this same answer.
    if (!accepted) {
        c.send_error_page(str("404 Not Found"), str("Not Found"),
                          str("Please provide the parameters \"domain\", \"user\", \"password\". \"number\" and "
                              "\"expires\" are optional"));
        c.set_session(str());
        return;
    }
    str number = form_value(c.params, "number");
    // An empty number clears the state: "extcall" and, further down, "extts" are both stored
    // empty.
    set_account_settings(account, str("extcall"), number);
    str until;
    if (!number.empty()) {
        int64_t expires = form_value(c.params, "expires").to_int64();
        // Without a positive "expires" the domain's longest call duration is the limit, so a
        // reported call always gets an end time.
        if (expires <= 0) expires = get_max_call_duration(domain);
        // The clock counts nanoseconds, so 60 seconds add 60000000000; the sum is stored as
        // hexadecimal text.
        until = u64_to_hex(clock_ns() + static_cast<uint64_t>(expires) * 1000000000ULL);
    }
    set_account_settings(account, str("extts"), until);
    // Scheduled after both settings are written, so that the recalculation finds number and end
    // time together.
    schedule_dialog_state(account);
    c.send_response_cacheable(200, str("Ok"), str(), str());
    c.set_session(str());
}
}  // namespace

// False means the name is none of these pages and nothing was sent. True means the request was
// answered, be it with a challenge or an error.
bool remote_call_page(http_request& c, const str& page) {
    if (page == "remote_call.htm" || page == "answer_call.htm" || page == "hangup_call.htm" ||
        page == "holdresume_call.htm")
        call_page(c, page);
    else if (page == "playpage.wav")
        play_page(c, page);
    else if (page == "call_state.htm")
        call_state_page(c);
    else
        return false;
    return true;
}
