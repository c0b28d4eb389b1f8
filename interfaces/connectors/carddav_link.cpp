/*
 * Obtains and renews the OAuth tokens of an account's CardDAV link and starts its
 * synchronisations. `carddav_authcode` posts the code to the token endpoint; `carddav_on_token`
 * stores the tokens and arms two timers, one for the first synchronisation and one for the
 * refresh. The refresh timer posts the refresh token, and `carddav_on_refresh` stores the new
 * access token and arms that timer again, which keeps the cycle going. The steps share the
 * account's `carddav_object`, and answers and timers find it by account id, because a logout may
 * erase it in between.
 */
#include "interfaces/connectors/carddav_link.h"

#include "accounts/account_settings.h"
#include "core/callback.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/json.h"
#include "core/log.h"
#include "core/timer.h"
#include "interfaces/connectors/carddav_sync.h"
#include "net/webclient.h"
#include "rest/carddav_state.h"
#include "system/location_scope.h"
#include "web/http/url_encode.h"

namespace {

constexpr int32_t carddav_attempts = 3;
constexpr int32_t initial_sync_delay_s = 5;
const char* const provider_token_url = "https://accounts.google.com/o/oauth2/token";

str token_url() {
    const str& test = carddav_endpoints_for_test().token_url;
    return test.empty() ? str(provider_token_url) : test;
}

// Only looks and never creates, so a late answer or timer cannot bring an erased link back. The
// pointer is good until the link is erased.
carddav_object* find_link(const str& account) {
    auto it = carddav_objects().find(account.to_int());
    return it == carddav_objects().end() ? nullptr : &it->second;
}

// The answer's link; nullptr (logged) when it is gone.
carddav_object* answer_link(const str& account, const char* what, int32_t status) {
    log_message(log_category::webclient, 9,
                str("Carddav: %s response: code=%d", format_arg_str(str(what)), format_arg_int(status)));
    carddav_object* link = find_link(account);
    if (!link)
        log_message(log_category::webclient, 5,
                    str("Carddav: %s response: No carddav object found.", format_arg_str(str(what))));
    return link;
}

// Needs `domain` and `account` set in the link: the account id is the key that the answer hands
// back to `callback`, and through it the link is found again.
void send_form(const carddav_object& link, const str& body, webclient_callback callback) {
    str scheme, host, path;
    split_url(token_url(), scheme, host, path);
    http_header_list headers(str("Content-type"), str("application/x-www-form-urlencoded"));
    webclient::send_request(link.domain.to_int(), link.account, scheme, host, path, str("POST"), body, headers,
                            callback, 15000, 15000, carddav_attempts, true, false, path, false);
}

// Declared ahead because the refresh is a cycle: `arm_refresh` names the timer function, which
// sends the request whose answer calls `arm_refresh`.
void carddav_token_refresh(const str& account);
void carddav_initial_sync(const str& account);

// The refresh runs 10 s before the token expires, or after 60 s.
void arm_refresh(carddav_object& link) {
    // An expiry of "3600" gives 3590 s. One of "10" gives 0 and one of "5" gives -5; both become
    // 60, so a short or absent lifetime does not make the refresh fire at once, over and over.
    int64_t delay = link.expiry.to_int64() - 10;
    if (delay <= 0) delay = 60;
    link.token_refresh_timer.callback(http_thread_queue, static_cast<int64_t>(s_to_ns(static_cast<int32_t>(delay))),
                                      callback_argument(carddav_token_refresh, link.account));
}

void carddav_request_token(carddav_object& link, int32_t domain, int32_t account, const str& code) {
    // The identity is written first since `send_form` reads it from the link. The client's id and
    // secret are copied into the link as well, and later refreshes send these copies instead of
    // asking for the parameters again.
    link.domain = str(domain, 0);
    link.account = str(account, 0);
    link.email = get_account_setting(account, str("carddav_email"));
    carddav_client client = carddav_client_parameters();
    link.scope = client.scope;
    link.client_id = client.client_id;
    link.client_secret = client.client_secret;
    link.redirect_uri = client.redirect_uri;
    // Each value is encoded on its own, so that a '&' or '=' inside the code or the secret cannot
    // end its field early.
    str body("grant_type=authorization_code&client_id=%s&client_secret=%s&scope=%s&code=%s&redirect_uri=%s",
             format_arg_str(url_encode(link.client_id)), format_arg_str(url_encode(link.client_secret)),
             format_arg_str(url_encode(link.scope)), format_arg_str(url_encode(code)),
             format_arg_str(url_encode(link.redirect_uri)));
    send_form(link, body, carddav_on_token);
}

void carddav_refresh_token(carddav_object& link) {
    // Without a refresh token nothing is sent and no timer is armed; the cycle rests until a token
    // answer brings one.
    if (link.refresh_token.empty()) return;
    str body("client_id=%s&client_secret=%s&refresh_token=%s&grant_type=refresh_token",
             format_arg_str(url_encode(link.client_id)), format_arg_str(url_encode(link.client_secret)),
             format_arg_str(url_encode(link.refresh_token)));
    send_form(link, body, carddav_on_refresh);
}

// The link of a timer's account id; nullptr (logged) when it is gone.
carddav_object* timer_link(const str& account) {
    carddav_object* link = find_link(account);
    if (!link) log_message(log_category::webclient, 5, "Carddav: No carddav object found.");
    return link;
}

void carddav_token_refresh(const str& account) {
    location_scope scope("CardDAV token refresh");
    if (carddav_object* link = timer_link(account)) carddav_refresh_token(*link);
}

void carddav_initial_sync(const str& account) {
    location_scope scope("CardDAV initial sync");
    if (carddav_object* link = timer_link(account)) carddav_list_contacts(*link);
}

}  // namespace

carddav_endpoints& carddav_endpoints_for_test() {
    static carddav_endpoints endpoints;
    return endpoints;
}

void carddav_authcode(int32_t domain, int32_t account, const str& code) {
    if (code.empty()) {
        // An account that has no link is left alone: an empty code never creates one.
        if (carddav_object* link = find_link(str(account, 0))) carddav_sync_collection(*link);
        return;
    }
    // Must be determined before `carddav_object_for_account`, after which the account has a link
    // in either case. A link that already existed keeps its principal URL.
    bool fresh = !find_link(str(account, 0));
    carddav_object& link = carddav_object_for_account(account);
    if (fresh && !carddav_endpoints_for_test().principals_url.empty())
        link.principal_url = carddav_endpoints_for_test().principals_url;
    carddav_request_token(link, domain, account, code);
}

// An answer still under way then finds no link, and `answer_link` logs it and drops it.
void carddav_logout(int32_t account) { carddav_objects().erase(account); }

void carddav_on_token(const str& account, const str&, const str&, int32_t status, const str& body,
                      const http_header_list&) {
    carddav_object* link = answer_link(account, "token", status);
    if (!link) return;
    // Any status outside 2xx leaves the tokens as they were and arms no timer.
    if (status < 200 || status > 299) {
        log_domain_message(log_category::webclient, 5, link->domain.to_int(),
                           "Carddav: Failed to get token. Error code = %d", format_arg_int(status));
        return;
    }
    // A new authorisation starts the synchronisation over: while the sync token is empty, the
    // multistatus reader hands back the href of a contact even if its etag is unchanged.
    link->sync_token = str();
    json_value answer(body);
    link->access_token = answer.get_string(str("access_token"));
    link->refresh_token = answer.get_string(str("refresh_token"));
    link->expiry = str(answer.get_int(str("expires_in")), 0);
    link->token_type = answer.get_string(str("token_type"));
    arm_refresh(*link);
    // The timer gets the account id as text, like the refresh timer, and looks the link up when it
    // fires.
    link->initial_sync_timer.callback(http_thread_queue, static_cast<int64_t>(s_to_ns(initial_sync_delay_s)),
                                      callback_argument(carddav_initial_sync, link->account));
}

void carddav_on_refresh(const str& account, const str&, const str&, int32_t status, const str& body,
                        const http_header_list&) {
    carddav_object* link = answer_link(account, "refresh access token", status);
    if (!link) return;
    if (status < 200 || status > 299) {
        log_domain_message(log_category::webclient, 5, link->domain.to_int(),
                           "Carddav: Failed to refresh access token. Error code = %d", format_arg_int(status));
        return;
    }
    // The refresh token is not read here: the one from the code exchange stays in use for the next
    // round. The sync token stays too, and no synchronisation is started.
    json_value answer(body);
    link->access_token = answer.get_string(str("access_token"));
    link->expiry = str(answer.get_int(str("expires_in")), 0);
    link->token_type = answer.get_string(str("token_type"));
    arm_refresh(*link);
}

void name_carddav_callbacks() {
    register_callback_name(carddav_token_refresh, "carddav_token_refresh");
    register_callback_name(carddav_initial_sync, "carddav_initial_sync");
    register_callback_name(carddav_token_sync, "carddav_token_sync");
}
