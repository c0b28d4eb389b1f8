#include "script/natives/pnp_natives.h"

#include <set>
#include <vector>

#include "accounts/account_lookup.h"
#include "db/schema.h"
#include "net/ip_adr.h"
#include "provisioning/safe_file_name.h"
#include "provisioning/template_expansion.h"
#include "script/js_values.h"
#include "web/files/web_file_store.h"

namespace {

struct pnp_request {
    str file_name;
    str encoding{"ascii"};
    int32_t domain = 0;
    device_parameters attributes;
    std::vector<str> users;
};

// The attribute members of the object on top: "ip" as address bytes,
// "mac" with the device's "rps" cell.
void read_attributes(duk_context* ctx, device_parameters& out) {
    duk_enum(ctx, -1, DUK_ENUM_OWN_PROPERTIES_ONLY);
    while (duk_next(ctx, -1, 1)) {
        str name = js_value_str(ctx, -2), value = js_value_str(ctx, -1);
        if (name == "ip") {
            out[name] = parse_ip_address(value);
        } else if (name == "mac") {
            out[name] = value;
            db_table& macs = memory_table(table_id::macs);
            int32_t row = value.empty() ? 0 : macs.find(str("adr"), value);
            str rps = row != 0 ? macs.get(row, str("rps")) : str();
            if (!rps.empty()) out[str("rps")] = rps;
        } else {
            out[name] = value;
        }
        duk_pop_2(ctx);
    }
    duk_pop(ctx);
}

void read_users(duk_context* ctx, std::vector<str>& out) {
    duk_size_t count = duk_get_length(ctx, -1);
    for (duk_size_t i = 0; i < count; ++i) {
        duk_get_prop_index(ctx, -1, static_cast<duk_uarridx_t>(i));
        out.push_back(js_value_str(ctx, -1));
        duk_pop(ctx);
    }
}

pnp_request read_request(duk_context* ctx) {
    pnp_request r;
    duk_enum(ctx, 0, DUK_ENUM_OWN_PROPERTIES_ONLY);
    while (duk_next(ctx, -1, 1)) {
        str name = js_value_str(ctx, -2);
        if (name == "filename") {
            r.file_name = js_value_str(ctx, -1);
        } else if (name == "encoding") {
            r.encoding = js_value_str(ctx, -1);
        } else if (name == "domain") {
            r.domain = duk_is_number(ctx, -1) ? static_cast<int32_t>(duk_get_int(ctx, -1))
                                              : find_domain(js_value_str(ctx, -1));
        } else if (name == "attributes" && duk_is_object(ctx, -1)) {
            read_attributes(ctx, r.attributes);
        } else if (name == "users" && duk_is_array(ctx, -1)) {
            read_users(ctx, r.users);
        }
        duk_pop_2(ctx);
    }
    duk_pop(ctx);
    return r;
}

}  // namespace

duk_ret_t js_pnp_file(duk_context* ctx) {
    if (!duk_is_object(ctx, 0) || duk_is_function(ctx, 0)) {
        js_push_str(ctx, str());
        return 1;
    }
    pnp_request r = read_request(ctx);
    if (r.file_name.empty() || !is_safe_file_name(r.file_name)) {
        js_push_str(ctx, str());
        return 1;
    }
    std::set<int32_t> found;
    for (const str& user : r.users)
        if (int32_t account = find_account(r.domain, user)) found.insert(account);
    std::vector<int32_t> accounts(found.begin(), found.end());
    str last_modified;
    str text = get_file_nobom(r.file_name, last_modified, r.domain, 0);
    secret_ranges secrets;
    js_push_str(ctx, resolve_template_variable(r.domain, text, r.file_name, r.encoding, accounts, r.attributes, 0,
                                               secrets));
    return 1;
}
