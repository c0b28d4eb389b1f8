#include "rest/query_params.h"

#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "core/form_text.h"
#include "rest/name_order.h"

namespace {
// The n-th field of a piece split at runs of "=" (leading ones skipped),
// cut at a CR or LF.
str piece_field(const str& piece, int n) {
    str field = piece.field(n, '=');
    for (int i = 0; i < field.length(); ++i)
        if (field.at(i) == '\r' || field.at(i) == '\n') return field.left(i);
    return field;
}
}  // namespace

void get_query_params(const str& query, const query_param_request (&requests)[query_param_slots]) {
    for (const query_param_request& r : requests)
        if (r.found) *r.found = false;
    if (query.empty()) return;
    for (int at = 0; at <= query.length();) {
        int end = at;
        while (end < query.length() && query.at(end) != '&') ++end;
        str piece = query.substr(at, end - at);
        at = end + 1;
        if (piece.empty()) continue;
        str name = url_decode_form(piece_field(piece, 0), true);
        if (name.empty()) continue;
        for (const query_param_request& r : requests) {
            if (r.name.empty() || !(r.name == name)) continue;
            if (r.found) *r.found = true;
            if (r.value) *r.value = url_decode_form(piece_field(piece, 1), true);
            break;
        }
    }
}

void get_query_param(const str& query, const str& name, str& value) {
    get_query_params(query, {{name, &value}, {}, {}, {}, {}, {}});
}
void get_query_params2(const str& query, const str& name1, str& value1, const str& name2, str& value2) {
    get_query_params(query, {{name1, &value1}, {name2, &value2}, {}, {}, {}, {}});
}
void get_query_params3(const str& query, const str& name1, str& value1, const str& name2, str& value2, const str& name3,
                       str& value3) {
    get_query_params(query, {{name1, &value1}, {name2, &value2}, {name3, &value3}, {}, {}, {}});
}
void get_query_params4(const str& query, const str& name1, str& value1, const str& name2, str& value2, const str& name3,
                       str& value3, const str& name4, str& value4) {
    get_query_params(query, {{name1, &value1}, {name2, &value2}, {name3, &value3}, {name4, &value4}, {}, {}});
}
void get_query_params5(const str& query, const str& name1, str& value1, const str& name2, str& value2, const str& name3,
                       str& value3, const str& name4, str& value4, const str& name5, str& value5) {
    get_query_params(query,
                     {{name1, &value1}, {name2, &value2}, {name3, &value3}, {name4, &value4}, {name5, &value5}, {}});
}
void get_query_params6(const str& query, const str& name1, str& value1, const str& name2, str& value2, const str& name3,
                       str& value3, const str& name4, str& value4, const str& name5, str& value5, const str& name6,
                       str& value6) {
    get_query_params(
        query,
        {{name1, &value1}, {name2, &value2}, {name3, &value3}, {name4, &value4}, {name5, &value5}, {name6, &value6}});
}
void get_query_param_found(const str& query, const str& name, str& value, bool& found) {
    get_query_params(query, {{name, &value, &found}, {}, {}, {}, {}, {}});
}
void get_query_params2_found(const str& query, const str& name1, str& value1, bool& found1, const str& name2,
                             str& value2, bool& found2) {
    get_query_params(query, {{name1, &value1, &found1}, {name2, &value2, &found2}, {}, {}, {}, {}});
}
void get_query_params3_found(const str& query, const str& name1, str& value1, bool& found1, const str& name2,
                             str& value2, bool& found2, const str& name3, str& value3, bool& found3) {
    get_query_params(query,
                     {{name1, &value1, &found1}, {name2, &value2, &found2}, {name3, &value3, &found3}, {}, {}, {}});
}

bool rest_list_page(const str& query, const id_set& ids, rest_page_names& names, int32_t& page, int32_t& size) {
    str page_text, size_text, account;
    get_query_params3(query, str("page"), page_text, str("size"), size_text, str("account"), account);
    if (size_text == "0") {
        page = 0;
        size = static_cast<int32_t>(ids.size());
        return true;
    }
    if (account.empty()) {
        names = accounts_by_name(ids);
        page = page_text.empty() ? 0 : page_text.to_int() - 1;
        size = size_text.empty() ? static_cast<int32_t>(ids.size()) : size_text.to_int();
        return false;
    }
    if (ids.empty()) return false;
    int32_t wanted = find_account(account_domain(*ids.begin()), account);
    if (wanted != 0 && ids.contains(wanted)) names.assign(1, {&account_name_reader().name(wanted), wanted});
    page = 0;
    size = static_cast<int32_t>(names.size());
    return false;
}
