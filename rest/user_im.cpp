// The instant-message resource (see the header).
#include "rest/user_im.h"

#include <vector>

#include "accounts/account_kinds.h"
#include "accounts/account_names.h"
#include "accounts/instant_messages.h"
#include "core/json.h"
#include "core/number_pattern.h"
#include "core/random.h"
#include "db/db_table.h"
#include "db/schema.h"
#include "rest/query_params.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"

namespace {

// Sends a text from one extension to others of its domain, and reads out two texts stored for the
// domain. Destinations are not addressed directly: send_to_destinations walks the domain's enabled
// extensions and keeps those that chosen accepts, so a destination fitting none of them has no
// effect. The answer sums up what the single sends return.
constexpr int im_subject_random_length = 8;

bool chosen(const str& name, const std::vector<str>& destinations) {
    for (const str& destination : destinations)
        if (name == destination || match_number_pattern(name, destination)) return true;
    return false;
}

int32_t send_to_destinations(int32_t account, const str& body) {
    const json_value request(body);
    if (!request.has_array(str("destination"))) return 0;
    std::vector<str> destinations;
    // Items that are not JSON strings are passed over, so 101 without quotes selects nobody.
    for (const json_value& item : request.get_array(str("destination")).items())
        if (item.type() == json_type::string) destinations.push_back(item.string_ref());
    const str text = request.get_string(str("message"));
    int32_t registrations = 0;
    for (int32_t other :
         select_enabled_accounts2(str("domain"), str(account_domain(account), 0), str("type"), str("extensions"))) {
        // Each extension is tested once against the whole list, so one that fits both its own name
        // and a pattern gets a single message. The sender is left out even when a pattern covers
        // it.
        if (other == account || !chosen(account_name(other), destinations)) continue;
        registrations += send_instant_message(account, other, text, str("text/plain"),
                                              str("IM") + random_alnum(im_subject_random_length));
    }
    return registrations;
}

}  // namespace

void rest_user_im(http_request& c, int32_t account, const str& method, const str& query, const str& body) {
    if (!rest_is_user(c, account)) return rest_answer_denied(c);
    if (method == "GET") {
        str type;
        get_query_param(query, str("type"), type);
        const char* column = type == "groups" ? "msggrp" : type == "messages" ? "msgpre" : nullptr;
        // Any other "type" leaves the chain and gets the unsupported answer below.
        if (column != nullptr)
            return rest_answer_json(c, memory_table(table_id::domains).get(account_domain(account), str(column)));
    } else if (method == "POST") {
        return rest_answer_json(c, str(send_to_destinations(account, body), 0));
    }
    rest_answer_unsupported(c, "REST: Unsupported call for token");
}
