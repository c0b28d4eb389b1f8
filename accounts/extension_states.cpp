/*
 * Describes an account's current state as a piece of JSON or XML text for a larger listing.
 * extension_state_list picks the builder by the account's type: extensions report their legs,
 * registration and do-not-disturb state, the group kinds list their calls, and orbits list parked
 * calls. The JSON pieces begin with a comma, so they must follow another member inside an object
 * that the caller opens and closes.
 */
#include "accounts/extension_states.h"

#include <algorithm>
#include <vector>

#include "accounts/account_settings.h"
#include "accounts/listing_services.h"
#include "core/decimal.h"
#include "core/format.h"
#include "db/schema.h"

namespace {
db_table& es_table(table_id id) { return memory_table(id); }

// The position is the priority, with the lowest index winning when an extension has several legs.
constexpr const char* state_ranks[] = {"alerting", "connected", "holding", "onhold", "ringback"};
// Must equal the length of state_ranks: it bounds the search in rank_of and also stands for "no
// ranked state".
constexpr int no_rank = 5;

int rank_of(const str& state) {
    for (int i = 0; i < no_rank; ++i)
        if (state == state_ranks[i]) return i;
    return no_rank;
}

// Reduces all legs to the best rank. Legs in "onhold" (3) and "connected" (1) give 1 and so
// "connected". Without legs, or with none in a ranked state, the rank stays 5 and the code is left
// out, while the registration and do-not-disturb parts are still written.
str extension_state(int32_t account, bool json) {
    const db_table& legs = es_table(table_id::legs);
    int rank = no_rank;
    for (int leg : legs.select(str("ext"), decimal(account))) rank = std::min(rank, rank_of(legs.get(leg, str("state"))));
    str out;
    if (rank < no_rank)
        out += json ? str(",\"code\":\"%s\"", format_arg_cstr(state_ranks[rank]))
                    : str("<code>%s</code>\r\n", format_arg_cstr(state_ranks[rank]));
    // Looks for a registration row with an empty "event"; rows that carry an event do not make the
    // extension registered.
    bool registered = es_table(table_id::registrations).find2(str("tuser"), decimal(account), str("event"), str()) != 0;
    bool dnd = listed_extension_in_dnd(account);
    if (json) {
        out += str(",\"registered\":%j,\"dnd\":%j,\"dnd_reason\":%j,\"dnd_cust_reason\":\"\"",
                   format_arg_bool(registered), format_arg_bool(dnd),
                   format_arg_str(get_account_setting(account, str("dnd_reason"))));
    } else {
        out += str("<registered>%m</registered>\r\n<dnd>%m</dnd>\r\n", format_arg_bool(registered),
                   format_arg_bool(dnd));
    }
    return out;
}

// Whether a call object of the group kind is listed, and with a pickup
// code; false for one that is left out.
bool listed_call(const str& kind, const str& group_state, bool& pickup) {
    // Set first, so the caller gets a defined value on each way out.
    pickup = false;
    if (kind == "acds") {
        if (group_state.empty()) return false;
        // A queue call can be picked up while its group state is "ringing" or "next"; in another
        // non-empty state it is listed without a code.
        pickup = group_state == "ringing" || group_state == "next";
    } else if (kind == "hunts") {
        if (group_state.empty()) return false;
        // For a hunt group each non-empty state but "connected" allows pickup.
        pickup = group_state != "connected";
    }
    // The other group kinds list a call whatever its group state and give no pickup.
    return true;
}

// Selects the call objects that name the account in "iu" and have an empty "nolog"; a call marked
// there stays out of both lists.
id_set logged_calls(int32_t account) {
    return es_table(table_id::cobjs).select2(str("iu"), decimal(account), str("nolog"), str());
}
}  // namespace

// Without selected calls the result is empty text. If there are calls but the filters drop them
// all, JSON still yields an empty "calls" array.
str account_calls_list(int32_t account, const str& kind, bool json) {
    id_set calls = logged_calls(account);
    if (calls.empty()) return str();
    const db_table& cobjs = es_table(table_id::cobjs);
    str out = json ? str(",\"calls\":[") : str();
    bool first = true;
    for (int call : calls) {
        auto cell = [&](const char* column) { return cobjs.get(call, str(column)); };
        if (cell("state").empty()) continue;
        bool pickup = false;
        if (!listed_call(kind, cell("is"), pickup)) continue;
        // The code comes from the call's own domain, and is read just for a call that can be
        // picked up.
        str code = pickup ? es_table(table_id::domains).get(cell("domain").to_int(), str("code_connect")) : str();
        str pickup_text;
        // The leg number follows the code directly: code "*87" and leg 12 give "*8712". With an
        // empty code the pickup part is left out.
        if (!code.empty())
            pickup_text = str(json ? ",\"pickup\":\"%s%d\"" : "<pickup>%s%d</pickup>\r\n", format_arg_str(code),
                              format_arg_int(cell("leg").to_int()));
        if (json) {
            // The flag counts calls really written, not loop rounds, so a skipped first call
            // leaves no stray comma.
            if (!first) out += str(",");
            out += str("{\"from\":%j,\"to\":%j,\"state\":%j%s}", format_arg_str(cell("from")),
                       format_arg_str(cell("to")), format_arg_str(cell("state")), format_arg_str(pickup_text));
        } else {
            out += str("<call>\r\n<from>%m</from>\r\n<to>%m</to>\r\n<state>%m</state>\r\n%s</call>\r\n",
                       format_arg_str(cell("from")), format_arg_str(cell("to")), format_arg_str(cell("state")),
                       format_arg_str(pickup_text));
        }
        first = false;
    }
    if (json) out += str("]");
    return out;
}

// Lists every selected call, with no test of its state, and takes the "parked" value from column
// "i3".
str orbit_parked_calls_list(int32_t account) {
    id_set calls = logged_calls(account);
    if (calls.empty()) return str();
    const db_table& cobjs = es_table(table_id::cobjs);
    std::vector<str> items;
    for (int call : calls) {
        auto cell = [&](const char* column) { return cobjs.get(call, str(column)); };
        items.push_back(str("{\"from\":%j,\"to\":%j,\"parked\":%j,\"state\":%j}", format_arg_str(cell("from")),
                            format_arg_str(cell("to")), format_arg_str(cell("i3")), format_arg_str(cell("state"))));
    }
    return str(",\"calls\":%j", format_arg_list(items));
}

str extension_state_list(int32_t account, bool json) {
    str kind = es_table(table_id::users).get(account, str("type"));
    if (kind == "extensions") return extension_state(account, json);
    for (const char* group : {"hunts", "hoots", "srvflags", "acds", "attendants", "conferences"})
        if (kind == group) return account_calls_list(account, kind, json);
    if (kind == "orbits") return orbit_parked_calls_list(account);
    // A type matched by none of the tests above gives empty text, which adds nothing to the
    // listing.
    return str();
}
