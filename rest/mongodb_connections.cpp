#include "rest/mongodb_connections.h"

#include "core/address_text.h"
#include "core/encoding.h"
#include "core/json.h"
#include "core/log.h"
#include "core/no_destroy.h"
#include "core/split_join.h"
#include "rest/query_params.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/http/access_tiers.h"
#include "web/http_request.h"

namespace {

const mongodb_admin_services& mc_services() { return mongodb_admin_services_to_install(); }

// "<database>.<collection>" with both parts non-empty.
bool full_collection_name(const str& name) {
    int dot = name.find_char('.');
    return dot > 0 && dot + 1 < name.length();
}

// Base64 of one BSON document: its int32 length equals its size and its
// last byte is the terminating 0.  The bytes in `document`.
bool bson_document_text(const str& text, str& document) {
    if (!is_base64(text)) return false;
    document = base64_decode(text);
    int n = document.length();
    if (n < 5 || document.at(n - 1) != 0) return false;
    uint32_t length = 0;
    for (int i = 3; i >= 0; --i) length = (length << 8) | static_cast<uint8_t>(document.at(i));
    return length == static_cast<uint32_t>(n);
}

// The action of a POST; false for anything that is not one.  A server
// named below the super administrator is guarded.
bool act(const json_value& request, bool guarded) {
    const mongodb_admin_services& s = mc_services();
    str key = request.get_string(str("id")), action = request.get_string(str("action"));
    if (action == "connect") {
        str server = request.get_string(str("server"));
        int32_t port = request.get_int(str("port"));
        return s.connect && !is_host_name(server) && port >= 1 && port <= 65535 &&
               s.connect(key, server, port, guarded);
    }
    if (action == "close") return s.close && s.close(key);
    if (action == "insert") {
        str collection = request.get_string(str("collection")), document;
        return s.insert && full_collection_name(collection) &&
               bson_document_text(request.get_string(str("document")), document) && s.insert(key, collection, document);
    }
    return false;
}

}  // namespace

mongodb_admin_services& mongodb_admin_services_to_install() {
    static no_destroy<mongodb_admin_services> s;
    return s.value;
}

void rest_system_mongodb(http_request& c, const str& method, const str& body, const str& query) {
    const mongodb_admin_services& s = mc_services();
    if (method == "GET")
        return rest_answer_json(c, str("[%s]", format_arg_str(s.status_list ? join(s.status_list(), ',') : str())));
    bool done = false;
    if (method == "POST") {
        done = act(json_value(body), caller_tier(c, 0) != access_tier::super_admin);
    } else if (method == "DELETE") {
        str key;
        bool found = false;
        get_query_param_found(query, str("id"), key, found);
        done = found && s.remove && s.remove(key);
    }
    if (done) return rest_answer_json(c, str("true"));
    log_message(log_category::webserver, 4, "REST: Unsupported call for mongodb");
    rest_answer_not_found(c);
}
