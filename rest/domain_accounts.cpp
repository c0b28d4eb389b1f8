#include "rest/domain_accounts.h"

#include <optional>
#include <set>
#include <vector>

#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "accounts/domain_account_list.h"
#include "accounts/number_form.h"
#include "core/format.h"
#include "core/json.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "rest/kept_pieces.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "rest/rest_services.h"
#include "system/registry.h"
#include "web/classic/account_forms.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

namespace {

// The items of an "ani" text as a JSON array: each cut before its first ':'
// and in the domain's global form.
void append_number_list(str& out, int32_t domain, const str& text) {
    out += '[';
    bool first = true;
    if (!text.empty()) {
        for (const str& item : split_words(text, ' ')) {
            if (!first) out += ',';
            first = false;
            int colon = item.find_char(':');
            append_json_string(out, normalize_number(domain, colon < 0 ? item : item.substr(0, colon)));
        }
    }
    out += ']';
}

// What the list reads of every account, its columns looked up once per
// request: the "users" row, its account name, its aliases,
// the extension's row (names, "eani", "euse") and the domain's pictures.
struct account_list_reader {
    extension_list_columns columns;
    account_name_reader names;
    alias_name_reader aliases;
    str name_format;
    std::set<str> with_icon;  // the "user" of the domain's 150x150 pictures
    int image_user = -1;

    explicit account_list_reader(int32_t domain) : name_format(extension_name_format(domain)) {
        const db_table& images = memory_table(table_id::images);
        int user = image_user = images.column_index(str("user")), category = images.column_index(str("category")),
            resolution = images.column_index(str("resolution"));
        for (int32_t image : images.select(str("domain"), str(domain, 0)))
            if (images.cell_at(image, category) == "picture" && images.cell_at(image, resolution) == "150x150")
                with_icon.insert(images.cell_at(image, user));
    }
};

// One account of the list, appended to `out`; the rows of the followed
// tables it reads go into `reads` (its pictures, whichever domain holds
// them: the rows whose "user" is the account).
void append_account(str& out, int32_t domain, int32_t account, const account_list_reader& r, row_reads& reads) {
    const str number(account, 0);
    reads.row(followed_users, account);
    reads.rows_where(followed_pictures_after_accounts, r.image_user, number);
    const extension_list_columns& c = r.columns;
    const db_row& user = c.users.row(account);
    const str& kind = user.cell(c.type);
    const bool extension = kind == "extensions";
    const int32_t ext_row = extension ? user.cell(c.id).to_int() : 0;
    if (extension) reads.row(followed_extensions, ext_row);
    const db_row& ext = c.ext.row(ext_row);
    const str& name = r.names.name(account);
    out.reserve(256);
    out += "{\"id\":\"";
    out += number;
    append_json_member(out, "\",\"name\":", name);
    out += ",\"alias\":[";
    r.aliases.append_json(out, number);
    out += "],\"ani\":";
    append_number_list(out, domain, user.cell(c.ani));
    out += ",\"eani\":";
    if (!extension)
        out += "[]";
    else if (c.eani >= 0)
        append_number_list(out, domain, ext.cell(c.eani));
    else
        append_number_list(out, domain, get_account_setting(account, str("eani")));
    out += ",\"displayname\":";
    if (extension) {
        append_json_joined_name(out, r.name_format, ext.cell(c.first_name), ext.cell(c.display_name), name);
    } else {
        append_json_string(out, account_display_name(account));
    }
    out += user.cell(c.disabled) == "true" ? ",\"disabled\":true" : ",\"disabled\":false";
    out += user.cell(c.visible) == "false" ? ",\"visible\":false" : ",\"visible\":true";
    append_json_member(out, ",\"usertype\":", kind);
    out += r.with_icon.contains(number) ? ",\"icon\":true" : ",\"icon\":false";
    append_json_member(out, ",\"department\":", user.cell(c.department));
    append_json_member(out, ",\"building\":", user.cell(c.building));
    if (extension) {
        append_json_member(out, ",\"euse\":", ext.cell(c.euse));
    }
    out += '}';
}

// The account list, from the pieces kept for the domain (rest/kept_pieces.h).
void answer_domain_users(http_request& c, int32_t domain) {
    // Read at the first piece made again: after a change of one row, the
    // others' pieces are kept and need none of it.
    std::optional<account_list_reader> reader;
    auto piece = [&](piece_store& store, int32_t account) -> const kept_piece& {
        return store.piece(account, [&](row_reads& reads, str& out) {
            if (!reader) reader.emplace(domain);
            append_account(out, domain, account, *reader, reads);
        });
    };
    answer_kept_pieces(
        c, piece_list_kind::domain_users, domain, str(), account_picture_rows, str(), "application/json",
        [&](piece_store& store, pieced_answer& answer) {
            const id_set accounts = memory_table(table_id::users).select(str("domain"), str(domain, 0));
            std::vector<answer_member> members;
            members.reserve(static_cast<size_t>(accounts.size()));
            for (int32_t account : accounts) members.push_back({account, &piece(store, account)});
            answer.send(c, "application/json", str("["), members, ",", str("]"), store);
        },
        piece);
}

account_form read_form(const json_value& v) {
    return read_account_form([&](const char* name) { return v.get_string(str(name)); });
}

void answer_bad_request(http_request& c, const str& word) {
    c.send_response(400, str("Bad Request"), str("application/json"), str("{\"error\":%j}", format_arg_str(word)));
}

// The lines of a CSV operation that could not be carried out, and the
// warnings on what it could not store; "{}" when every line was carried out
// whole.
str line_errors_json(const std::vector<csv_line_error>& errors) {
    std::vector<str> items, warnings;
    for (const csv_line_error& e : errors) {
        if (e.warning)
            warnings.push_back(str("{\"line\":%d,\"warning\":%j,\"column\":%j}", format_arg_int(e.line),
                                   format_arg_str(e.error), format_arg_str(e.column)));
        else if (e.column.empty())
            items.push_back(str("{\"line\":%d,\"error\":%j}", format_arg_int(e.line), format_arg_str(e.error)));
        else
            items.push_back(str("{\"line\":%d,\"error\":%j,\"column\":%j}", format_arg_int(e.line),
                                format_arg_str(e.error), format_arg_str(e.column)));
    }
    std::vector<str> members;
    if (!items.empty()) members.push_back(str("\"errors\":%j", format_arg_list(items)));
    if (!warnings.empty()) members.push_back(str("\"warnings\":%j", format_arg_list(warnings)));
    return str("{%s}", format_arg_str(join(members, ',')));
}

// The domain's limits hold for every account the form makes: the answer
// names the accounts past a limit, with 403 when nothing was made.
void create_accounts(http_request& c, int32_t domain, const str& body) {
    c.domain_id = domain;
    json_value form(body);
    if (form.type() != json_type::object) return answer_bad_request(c, str("not_an_object"));
    account_form f = read_form(form);
    account_form_result result = add_accounts_from_form(c, f);
    if (result.refused.refused()) return rest_answer_refused(c, result.refused);
    if (!result.over_limit.empty()) {
        std::vector<str> names;
        for (const str& name : result.over_limit) names.push_back(str("%j", format_arg_str(name)));
        str answer("{\"over_limit\":[%s]}", format_arg_str(join(names, ',')));
        return result.created > 0 ? rest_answer_json(c, answer)
                                  : c.send_response(403, str("Permission Denied"), str("application/json"), answer);
    }
    bool csv = f.type.empty() || f.type == "modify";
    if (!csv && result.created == 0)
        return answer_bad_request(c, result.refusal.empty() ? str("no_username") : result.refusal);
    rest_answer_json(c, line_errors_json(result.line_errors));
}

}  // namespace

void rest_domain_users(http_request& c, int32_t domain, const str& method, const str&) {
    int32_t own = c.has_session() ? c.user_id : 0;
    if (!rest_is_domain_admin(c, domain) && !(own != 0 && rest_is_user(c, own) && account_domain(own) == domain))
        return rest_answer_denied(c);
    if (!(method == "GET")) {
        log_domain_message(log_category::webserver, 4, domain, "REST: Unsupported call for domain settings");
        return rest_answer_not_found(c);
    }
    answer_domain_users(c, domain);
}

void rest_domain_addacc(http_request& c, int32_t domain, const str& method, const str& body, const str& name) {
    bool allowed = ctrl_read_registry(setting_ac_dom_admin) == "false" ? rest_is_system_admin(c)
                                                                        : rest_is_domain_admin(c, domain);
    if (!allowed) return rest_answer_denied(c);
    if (method == "GET") return rest_answer_json(c, str("{}"));
    if (method == "POST" || method == "PUT") return create_accounts(c, domain, body);
    if (!(method == "DELETE")) return rest_answer_not_found(c);
    auto delete_account = rest_dispatch_services().delete_account;
    if (!delete_account) return rest_answer_not_implemented(c);
    int32_t account = find_account(domain, name);
    if (account > 0) delete_account(account);
    rest_answer_json(c, str(account > 0 ? "true" : "false"));
}
