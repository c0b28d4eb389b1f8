#include "rest/domain_account_lists.h"

#include <optional>
#include <vector>

#include "accounts/domain_account_list.h"
#include "core/clock.h"
#include "core/log.h"
#include "db/schema.h"
#include "rest/kept_pieces.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "system/registry.h"
#include "web/http_request.h"

namespace {

// GET answers; POST and PUT "{}"; anything else is logged and 404.
bool answer_other_methods(http_request& c, int32_t domain, const str& method) {
    if (method == "GET") return false;
    if (method == "POST" || method == "PUT") {
        rest_answer_json(c, str("{}"));
    } else {
        log_domain_message(log_category::webserver, 4, domain, "REST: Unsupported call for domain userlist");
        rest_answer_not_found(c);
    }
    return true;
}

}  // namespace

void rest_domain_userlist(http_request& c, int32_t domain, const str& method, const str&, const str& kind) {
    if (!rest_is_domain_admin(c, domain)) return rest_answer_denied(c);
    if (answer_other_methods(c, domain, method)) return;
    const uint64_t now = clock_ns();
    // Read at the first piece made again.
    std::optional<domain_list_reader> reader;
    std::optional<int32_t> default_plan;
    auto piece = [&](piece_store& store, int32_t account) -> const kept_piece& {
        return store.piece(account, [&](row_reads& reads, str& out) {
            if (!reader) reader.emplace();
            if (!default_plan)
                default_plan = memory_table(table_id::domains).get(domain, str("default_dialplan")).to_int();
            append_domain_list_account(out, *reader, account, kind, now, *default_plan, reads);
        });
    };
    answer_kept_pieces(
        c, piece_list_kind::domain_list, domain, kind, account_state_rows, str(), "application/json",
        [&](piece_store& store, pieced_answer& answer) {
            std::vector<answer_member> members;
            for (int32_t account : domain_account_list_members(domain, kind))
                members.push_back({account, &piece(store, account)});
            answer.send(c, "application/json", domain_account_list_head(), members, domain_account_list_separator,
                        domain_account_list_tail(), store);
        },
        piece);
}

void rest_domain_system_setting(http_request& c, int32_t domain, const str& method, const str&, const str& name) {
    if (!rest_is_domain_admin(c, domain)) return rest_answer_denied(c);
    if (answer_other_methods(c, domain, method)) return;
    if (name == "password_policy" || name == "allow_empty_passwords") {
        str value = ctrl_read_registry(name == "password_policy" ? setting_password_policy
                                                                 : setting_allow_empty_passwords);
        return rest_answer_json(c, str("{%j:%j}", format_arg_str(name), format_arg_str(value)));
    }
    rest_answer_json(c, str("{}"));
}
