// The recording import (see the header).
#include "rest/recording_import.h"

#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "calls/leg_recording.h"
#include "core/format.h"
#include "core/json.h"
#include "core/log.h"
#include "core/random.h"
#include "core/time_zone.h"
#include "db/disk_table.h"
#include "db/row_references.h"
#include "db/schema.h"
#include "core/file.h"
#include "media/wav_files.h"
#include "provisioning/number_formats.h"
#include "provisioning/safe_file_name.h"
#include "rest/query_params.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "sip/name_addr.h"
#include "system/registry.h"
#include "web/http_request.h"

namespace {
void refuse(http_request& c, const char* reason) {
    c.send_response(406, str("Not Acceptable"), str("plain/text"), str(reason));
}

// "sip:<number in the domain's dialling form>@<domain>" as a name-addr.
str party(int32_t domain, const str& number) {
    return name_addr::from_uri(sip_uri(str("sip"), to_local_number(domain, number), domain_name(domain), str()))
        .format();
}

int32_t date_field(const str& date, int at, int length) { return date.substr(at, length).to_int(); }

void create_row(http_request& c, int32_t domain, const str& body) {
    const json_value request(body);
    if (!(request.get_string(str("type")) == "recording")) return refuse(c, "Expected valid type");
    for (const char* required : {"date", "from", "to"})
        if (!request.has_string(str(required)))
            return refuse(c, required[0] == 'd' ? "Expected date" : required[0] == 'f' ? "Expected from"
                                                                                       : "Expected to");
    const str date = request.get_string(str("date"));
    const str from = to_global_number(domain, request.get_string(str("from")));
    const str to = to_global_number(domain, request.get_string(str("to")));
    const str zone = domain_timezone(domain);
    const uint32_t start = get_time(zone, date_field(date, 0, 4), date_field(date, 4, 2), date_field(date, 6, 2),
                                    date_field(date, 8, 2), date_field(date, 10, 2), date_field(date, 12, 2));
    const int32_t group = find_account(domain, request.get_string(str("account")));
    int32_t extension = find_account(domain, from);
    str direction("o");
    if (extension == 0) {
        extension = find_account(domain, to);
        direction = str("i");
    }
    str call_id = request.get_string(str("callid"));
    if (call_id.empty()) call_id = random_alnum(8);
    recording_name_parts parts;
    parts.domain = domain;
    parts.account = group;
    parts.direction = direction;
    parts.from = from;
    parts.to = to;
    parts.time_zone = zone;
    parts.cmc = request.get_string(str("cmc"));
    parts.call_id = call_id;
    parts.extension_name = extension == 0 ? str() : str(extension, 0);
    const str file = expand_recording_name(ctrl_read_registry(setting_record_location), parts, true);
    if (!is_safe_file_name(file)) return refuse(c, "Unsupported file name");
    disk_table& recs = disk_table_of(table_id::recs);
    const int32_t row = recs.new_row(false);
    const auto put = [&](const char* column, const str& value, bool write) { recs.set(row, str(column), value, write); };
    put("c", call_id, false);
    put("t", str(static_cast<int32_t>(start), 0), false);
    put("r", date.left(8), false);
    put("f", file, false);
    put("a", group == 0 ? str() : str(group, 0), false);
    put("e", extension == 0 ? str() : str(extension, 0), false);
    put("d", str(domain, 0), false);
    put("F", party(domain, from), false);
    put("T", party(domain, to), false);
    put("n", request.get_string(str("notes")), true);
    rest_answer_json(c, str(row, 0));
}

void store_audio(http_request& c, int32_t domain, const str& body, const str& query) {
    str id;
    get_query_param(query, str("id"), id);
    if (id.empty()) return refuse(c, "Expected id");
    disk_table& recs = disk_table_of(table_id::recs);
    const int32_t row = id.to_int();
    if (!recs.exists(row) || recs.get(row, str("d")).to_int() != domain) return refuse(c, "Row does not match");
    if (!is_wav_linear_mono(body)) return refuse(c, "Unsupported WAV file");
    recs.set(row, str("D"), str(wav_duration(body), 0), true);
    recs.set(row, str("C"), str("linear"), true);
    const str file = recs.get(row, str("f"));
    if (is_safe_file_name(file)) {
        write_file(body, file);
        file_stored_hook(domain, file);
    }
    rest_answer_json(c, str("true"));
}
}  // namespace

void rest_domain_import(http_request& c, int32_t domain, const str& method, const str& body, const str& query) {
    if (!(method == "POST")) {
        log_domain_message(log_category::webserver, 4, domain, "REST: Unsupported call for importing recording");
        return rest_answer_not_found(c);
    }
    if (header_value(c.request, str("Content-Type"), ':', whitespace_str) == "application/json")
        return create_row(c, domain, body);
    store_audio(c, domain, body, query);
}
