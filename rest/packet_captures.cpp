#include "rest/packet_captures.h"

#include "core/file.h"
#include "core/log.h"
#include "db/schema.h"
#include "provisioning/safe_file_name.h"
#include "rest/query_params.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/http_request.h"

namespace {

// The capture of the record, empty when there is none to hand out.
str capture_of(const str& id) {
    const str name = disk_table_of(table_id::cdr).get(id.to_int(), str("p"));
    return is_safe_file_name(name) ? read_file(name, true) : str();
}

}  // namespace

void rest_system_pcap(http_request& c, const str& method, const str&, const str& query) {
    str id;
    get_query_param(query, str("id"), id);
    const str capture = method == "GET" ? capture_of(id) : str();
    if (capture.empty()) {
        log_domain_message(log_category::webserver, 4, 0, "REST: Unsupported call for admins");
        return rest_answer_not_found(c);
    }
    c.send_response(200, str("Ok"), str("application/vnd.tcpdump.pcap"), capture);
}
