// The aliases of an account (see the header).
#include "rest/account_aliases.h"

#include <set>
#include <vector>

#include "accounts/account_names.h"
#include "accounts/number_form.h"
#include "accounts/user_creation.h"
#include "channel/audio_posters.h"
#include "core/file.h"
#include "core/format.h"
#include "core/json.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "media/wav_files.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/http_request.h"

namespace {

db_table& aliases() { return memory_table(table_id::user_alias); }
db_table& users() { return memory_table(table_id::users); }

void unsupported(http_request& c) {
    log_domain_message(log_category::webserver, 4, c.domain_id, "REST: Unsupported call");
    rest_answer_not_found(c);
}

void answer_list(http_request& c, int32_t account) {
    const int32_t primary = users().get(account, str("alias")).to_int();
    std::vector<str> members;
    for (int32_t row : aliases().select(str("user"), str(account, 0))) {
        auto cell = [&](const char* column) { return format_arg_str(aliases().get(row, str(column))); };
        members.push_back(str("\"%j\":{\"user\":%j,\"primary\":%j,\"name\":%j,\"display\":%j,\"text\":%j,\"wav\":%j,"
                              "\"comment\":%j}",
                              format_arg_int(row), format_arg_int(account), format_arg_bool(row == primary),
                              cell("name"), cell("display"), cell("text"), cell("wav"), cell("comment")));
    }
    rest_answer_json(c, str("{") + join(members, ',') + str("}"));
}

// "primary", "text" and "comment" of the body onto the row (not written).
void apply_members(int32_t account, int32_t row, const json_value& request) {
    if (request.has_bool(str("primary")) && request.get_bool(str("primary")))
        users().set(account, str("alias"), str(row, 0), db_write::notify);
    for (const char* column : {"text", "comment"})
        if (request.has_string(str(column)))
            aliases().set(row, str(column), request.get_string(str(column)), db_write::none);
}

void write_alias(int32_t domain, int32_t row, const std::set<str>& global_before) {
    aliases().write_row(row, true);
    if (domain_global_numbers(domain) == global_before) return;
    log_domain_message(log_category::config, 5, domain, "Global numbers changed, setting up the trunks again");
    setup_domain_trunks(domain);
}

void change_announcement(int32_t domain, int32_t row, const str& body) {
    const str file = str("recordings/alias%d.wav", format_arg_int(row));
    if (is_wav_data(body) && write_file(body, file)) {
        aliases().set(row, str("wav"), file, db_write::none);
    } else {
        post_delete_file(domain, file, true);
        aliases().set(row, str("wav"), str(), db_write::none);
    }
    post_audio_flush(file);
    aliases().write_row(row, true);
}

void change_alias(http_request& c, int32_t account, int32_t domain, int32_t row, const str& body,
                  const str& content_type) {
    if (content_type == "audio/wav") {
        change_announcement(domain, row, body);
    } else {
        const json_value request(body);
        const std::set<str> before = domain_global_numbers(domain);
        apply_members(account, row, request);
        if (request.has_string(str("display"))) {
            const str display = request.get_string(str("display"));
            const str name = normalize_number(domain, display);
            if (!name.empty() && find_alias(domain, name) == 0) {
                aliases().set(row, str("name"), name, db_write::none);
                aliases().set(row, str("display"), display, db_write::none);
            }
        }
        write_alias(domain, row, before);
    }
    rest_answer_json(c, str(row, 0));
}

void create_alias(http_request& c, int32_t account, int32_t domain, const str& body) {
    const json_value request(body);
    const str display = request.has_string(str("display")) ? request.get_string(str("display")) : str();
    const str name = normalize_number(domain, display);
    if (name.empty() || find_alias(domain, name) != 0) return unsupported(c);
    const std::set<str> before = domain_global_numbers(domain);
    const int32_t row = aliases().new_row(false);
    aliases().set(row, str("user"), str(account, 0), db_write::none);
    aliases().set(row, str("domain"), str(domain, 0), db_write::none);
    aliases().set(row, str("name"), name, db_write::none);
    aliases().set(row, str("type"), str(name.left(1) == "+" ? "did" : "acc"), db_write::none);
    aliases().set(row, str("display"), display, db_write::none);
    apply_members(account, row, request);
    write_alias(domain, row, before);
    rest_answer_json(c, str(row, 0));
}

void delete_alias(http_request& c, int32_t account, int32_t row) {
    const id_set own = aliases().select(str("user"), str(account, 0));
    if (own.size() <= 1 || !own.contains(row)) return unsupported(c);
    const bool was_primary = users().get(account, str("alias")).to_int() == row;
    aliases().delete_row(row);
    if (was_primary) {
        const id_set rest = aliases().select(str("user"), str(account, 0));
        users().set(account, str("alias"), str(*rest.begin(), 0), db_write::notify);
    }
    rest_answer_json(c, str("true"));
}

}  // namespace

void rest_account_alias(http_request& c, int32_t account, const str& method, const str& body,
                        const str& content_type, const str& segment) {
    const int32_t domain = account_domain(account);
    if (!rest_is_domain_admin(c, domain)) return rest_answer_denied(c);
    const int32_t row = segment.to_int();
    if (method == "GET") return answer_list(c, account);
    if (method == "DELETE") return delete_alias(c, account, row);
    if (method != "POST" && method != "PUT") return unsupported(c);
    if (row > 0 && aliases().exists(row)) {
        if (aliases().get(row, str("user")).to_int() != account) return unsupported(c);
        return change_alias(c, account, domain, row, body, content_type);
    }
    create_alias(c, account, domain, body);
}
