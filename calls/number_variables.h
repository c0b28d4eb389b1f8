// The variables of a call's action URLs: the numbers of the call in the
// forms a receiving service may want (as written, local, E.164 without
// plus, NANPA, with plus, international with 00) and the call's identity.
// The requests are built and sent by the action-URL sender, which
// percent-encodes every value it puts into a URL.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>
#include <map>

#include "core/str.h"
#include "net/http_message.h"

using action_variables = std::map<str, str>;

struct action_url_services {
    // Sends the action URL of that setting text with the variables.
    void (*send_action_url)(int32_t domain, const str& url, const action_variables& variables) = nullptr;
    // The same with the caller's own callback, which gets the context and
    // the answer.
    void (*action_url_request)(int32_t domain, const str& url, const action_variables& variables,
                               webclient_callback callback, const str& context) = nullptr;
    // The room-status code entered at a hotel room's phone, for the
    // domain's PMS link, if any.
    void (*post_room_status)(int32_t domain, const str& room, const str& status) = nullptr;
};
action_url_services& action_url_services_to_install();

// Adds `prefix` (the address text) and its forms "-ani-raw", "-ani",
// "-ani-e164", "-ani-nanpa", "-ani-plus", "-ani-row" and "-display".
void set_ani_variables_for(action_variables& variables, int32_t domain, const str& prefix, const str& address);
// The new-call action URL; nothing when `action_url` is empty.
void set_ani_variables(int32_t call, int32_t leg, int32_t domain, const str& action_url, const str& destination,
                       bool loopback, int32_t trunk, int32_t account);
// The agent connection's action URLs: the extension's "acturl_connect",
// then the domain's.
void send_connect_action_url(int32_t call, int32_t domain, int32_t group, int32_t extension);
