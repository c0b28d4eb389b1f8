/*
 * Builds read-only JSON lists of audio files and dial-plan templates. Each handler settles access
 * and method before it collects ready-made JSON objects and sends them as one list; both audio
 * lists share audio_file_json.
 */
#include "rest/audio_file_lists.h"

#include <vector>

#include "db/schema.h"
#include "provisioning/dialplans.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/http_request.h"

namespace {

db_table& audio_files() { return memory_table(table_id::audiofiles); }

// One file; with `domain` its "domain" member too.
str audio_file_json(int32_t row, bool domain) {
    const db_table& files = audio_files();
    // The object stays open here so that the optional member can follow; the closing brace is
    // added on return.
    str out("{\"id\":%j,\"name\":%j,\"type\":%j,\"description\":%j", format_arg_int(row),
            format_arg_str(files.get(row, str("name"))), format_arg_str(files.get(row, str("atype"))),
            format_arg_str(files.get(row, str("desc"))));
    if (domain) out += str(",\"domain\":%j", format_arg_str(files.get(row, str("domain"))));
    return out + str("}");
}

}  // namespace

void rest_system_audiofiles(http_request& c, const str& method, const str&) {
    if (method != "GET") return rest_answer_not_found(c);
    std::vector<str> items;
    for (int32_t row : audio_files().all_rows()) items.push_back(audio_file_json(row, true));
    rest_answer_json(c, str("%j", format_arg_list(items)));
}

void rest_domain_audiofiles(http_request& c, int32_t domain, const str& method, const str&) {
    if (!rest_is_domain_admin(c, domain)) return rest_answer_denied(c);
    if (method != "GET") return rest_answer_not_found(c);
    std::vector<str> items;
    // Two selects fix the order: for domain 7 the rows marked "7" come first, then those with no
    // domain, which are shared.
    for (const str& owner : {str(domain, 0), str()})
        for (int32_t row : audio_files().select(str("domain"), owner)) items.push_back(audio_file_json(row, false));
    rest_answer_json(c, str("%j", format_arg_list(items)));
}

// The domain matters only for the access check; the templates depend on the language alone.
void rest_domain_pnp_dialplans(http_request& c, int32_t domain, const str& method, const str& language) {
    if (!rest_is_domain_admin(c, domain)) return rest_answer_denied(c);
    if (method != "GET") return rest_answer_not_found(c);
    std::vector<str> items;
    dialplan_list_json(items, language);
    rest_answer_json(c, str("%j", format_arg_list(items)));
}
