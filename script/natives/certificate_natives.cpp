/*
 * Gives scripts access to keys, certificates and the system's own addresses. Arguments arrive as
 * PEM or plain text, are parsed into a temporary certificate object or passed to the certificate
 * store, and go back as byte arrays, booleans or small objects. Unusable input mostly shows as an
 * empty or false result. Imported certificates live in the store and in a table, so removal has to
 * touch both.
 */
#include "script/natives/certificate_natives.h"

#include <map>
#include <vector>

#include "accounts/web_links.h"
#include "core/clock.h"
#include "crypto/certificate.h"
#include "crypto/certificate_store.h"
#include "crypto/default_certificates.h"
#include "db/schema.h"
#include "net/host_address.h"
#include "net/ip_adr.h"
#include "net/listening_ports.h"
#include "script/js_values.h"
#include "script/natives/account_arguments.h"
#include "system/builtin_certificates.h"

namespace {

db_table& certificate_rows() { return memory_table(table_id::certificates); }

// Reads a key without a certificate chain. The outcome of the parse is not reported; callers judge
// by the key parts, as the request generator does with an empty "d".
certificate read_key(const str& key_pem) {
    certificate key;
    key.read_pem(str("default"), str(), key_pem);
    return key;
}

std::vector<str> host_names(duk_context* ctx, duk_idx_t index) {
    std::vector<str> names;
    if (!duk_is_array(ctx, index)) {
        // A value that is no array counts as a single name, so the list is empty only for an empty
        // array.
        names.push_back(js_value_str(ctx, index));
        return names;
    }
    duk_size_t count = duk_get_length(ctx, index);
    for (duk_size_t i = 0; i < count; ++i) {
        duk_get_prop_index(ctx, index, static_cast<duk_uarridx_t>(i));
        names.push_back(js_value_str(ctx, -1));
        // Popping the element keeps the stack level through the loop, however long the array is.
        duk_pop(ctx);
    }
    return names;
}

// The subject members; state and locality are left out unless given.
std::map<str, str> subject_fields(duk_context* ctx, duk_idx_t index) {
    // These are defaults: a member of the script's object with the same name replaces the value,
    // and any other member is added. Giving {O: "Example"} changes the organization and keeps the
    // default e-mail address.
    std::map<str, str> fields{{str("ST"), str()},
                              {str("L"), str()},
                              {str("O"), str(csr_default_organization)},
                              {str("emailAddress"), str(csr_default_email)}};
    if (!duk_is_object(ctx, index)) return fields;
    duk_enum(ctx, index, DUK_ENUM_OWN_PROPERTIES_ONLY);
    while (duk_next(ctx, -1, 1)) {
        // duk_next has pushed the key and then the value, so the key is at -2. Both are popped to
        // bring the enumerator back to the top for the next round.
        fields[js_value_str(ctx, -2)] = js_value_str(ctx, -1);
        duk_pop_2(ctx);
    }
    duk_pop(ctx);
    return fields;
}

}  // namespace

duk_ret_t js_generate_csr(duk_context* ctx) {
    certificate key = read_key(js_value_str(ctx, 2));
    std::vector<str> names = host_names(ctx, 0);
    // Checked before generating, so a script recognises the failure by a length of 0 and needs no
    // exception handling.
    if (names.empty() || key.rsa_d().empty()) {
        js_push_bytes(ctx, "", 0);
        return 1;
    }
    js_push_str_bytes(ctx, generate_csr(key, names, subject_fields(ctx, 1)));
    return 1;
}

duk_ret_t js_parse_key(duk_context* ctx) {
    certificate key = read_key(js_value_str(ctx, 0));
    duk_push_object(ctx);
    // The order of this list is the order of the properties in the result; each part becomes a
    // byte array of its own.
    for (auto [name, part] : {std::pair{"e", key.rsa_e()}, std::pair{"d", key.rsa_d()}, std::pair{"p", key.rsa_p()},
                              std::pair{"q", key.rsa_q()}, std::pair{"n", key.rsa_n()}}) {
        js_push_str_bytes(ctx, part);
        duk_put_prop_string(ctx, -2, name);
    }
    return 1;
}

duk_ret_t js_import_certificate(duk_context* ctx) {
    str chain = js_value_str(ctx, 0), key = js_value_str(ctx, 1), type = js_value_str(ctx, 2);
    certificate read;
    // The order matters: the private key and the chain can be judged only after the texts have
    // been read, and the subject below is taken from the result.
    bool matching = read.read_pem(str("default"), chain, key) && read.has_private_key() && !read.chain_empty();
    str subject = matching ? x509_name_cn_ou(read.subject_der()) : str();
    if (!subject.empty()) save_certificate_row(type, subject, chain, key);
    duk_push_boolean(ctx, matching);
    return 1;
}

duk_ret_t js_certificate_validity(duk_context* ctx) {
    str name = js_value_str(ctx, 0), type = js_value_str(ctx, 1);
    // An omitted type means a domain certificate; the other natives here have no such default.
    if (type.empty()) type = str("domain");
    int64_t left_ms = 0;
    if (certificate_store_has(type, name)) left_ms = certificate_store_get(type, name, false).not_after() - static_cast<int64_t>(now_ms());
    // Division drops the fraction: 1999 ms left gives 1, 999 ms gives 0. An expired certificate
    // has a negative remainder and also gives 0.
    duk_push_int(ctx, left_ms > 0 ? static_cast<int32_t>(left_ms / 1000) : 0);
    return 1;
}

duk_ret_t js_default_certificate(duk_context* ctx) {
    duk_push_boolean(ctx, default_certificate_in_use());
    return 1;
}

duk_ret_t js_has_certificate(duk_context* ctx) {
    duk_push_boolean(ctx, certificate_store_has(js_value_str(ctx, 0), js_value_str(ctx, 1)));
    return 1;
}

duk_ret_t js_delete_certificate(duk_context* ctx) {
    // The type comes first here, while the validity query takes the name first.
    str type = js_value_str(ctx, 0), name = js_value_str(ctx, 1);
    certificate_store_delete(type, name);
    db_table& rows = certificate_rows();
    // Rows must match in both subject and type, so a certificate of the same name under another
    // type stays.
    for (int32_t row : rows.select2(str("subject"), name, str("type"), type)) rows.delete_row(row);
    return 0;
}

duk_ret_t js_get_ip(duk_context* ctx) {
    js_push_str(ctx, ip_bytes_to_string(get_ip_adr(parse_ip_address(js_value_str(ctx, 0))), true));
    return 1;
}

duk_ret_t js_http_representation(duk_context* ctx) {
    int32_t domain = js_domain_argument(ctx, 0);
    str scheme, address, port;
    domain_https_host(domain, scheme, address, port);
    duk_push_object(ctx);
    js_set_prop_str(ctx, -1, "scheme", scheme);
    js_set_prop_str(ctx, -1, "address", address);
    js_set_prop_str(ctx, -1, "port", port);
    // A port that is not above 0 leaves its member out, so scripts must test for presence and not
    // for 0.
    if (http_port_number() > 0) js_set_prop_int(ctx, -1, "http-port", http_port_number());
    if (https_port_number() > 0) js_set_prop_int(ctx, -1, "https-port", https_port_number());
    return 1;
}
