// The parameters of an Authorization value are read with get_param_value
// (comma-separated, names ignoring case, commas inside quotes kept, quoted
// values unquoted); everything it gets comes from the wire.
#include "sip/digest_auth.h"

#include "core/clock.h"
#include "core/encoding.h"
#include "core/quoted_text.h"
#include "core/random.h"
#include "crypto/hmac.h"
#include "sip/sip_uri.h"

namespace {

str digest_param(const str& params, const char* name) { return get_param_value(params, str(name), ','); }

// The parameters after the scheme word.
str digest_params(const str& value) {
    str trimmed = value.trim_set(whitespace_str);
    int blank = trimmed.find_char(' ');
    return blank < 0 ? str() : trimmed.substr(blank + 1, trimmed.length() - blank - 1);
}

bool response_matches(const str& params, const str& nonce, const str& user, const str& realm, const str& password,
                      const str& method, const str& uri, const str& qop, const str& nc, const str& cnonce) {
    str expected = digest_response(nonce, user, realm, password, method, uri, qop, nc, cnonce);
    return secret_equals(expected, digest_param(params, "response"));
}

// "Digest realm=...,nonce=...,response=...,username=...,uri=..." with qop,
// nc and cnonce when qop is set, opaque when not empty, and the algorithm.
str authorization_value(const str& realm, const str& nonce, const str& user, const str& password,
                        const str& method, const str& uri, const str& qop, const str& nc, const str& cnonce,
                        const str& opaque) {
    str response = digest_response(nonce, user, realm, password, method, uri, qop, nc, cnonce);
    str value = "Digest realm=" + quote_string(realm) + ",nonce=" + quote_string(nonce) +
                ",response=" + quote_string(response) + ",username=" + quote_string(user) +
                ",uri=" + quote_string(uri);
    if (!qop.empty()) value += ",qop=" + qop + ",nc=" + nc + ",cnonce=" + quote_string(cnonce);
    if (!opaque.empty()) value += ",opaque=" + quote_string(opaque);
    return value + ",algorithm=MD5";
}

// True when the comma list of qop values offers "auth" (runs of commas count
// as one; the list ends at the first empty item).
bool offers_auth(const str& qop_list) {
    for (int i = 0;; ++i) {
        str item = get_list_field(qop_list, i, ',');
        if (item.empty()) {
            // A run of commas: look past it unless the list has ended.
            if (get_list_field(qop_list, i + 1, ',').empty()) return false;
            continue;
        }
        if (item == "auth") return true;
    }
}

str nonce_count_text(uint32_t count) { return hex_encode(ulong_to_bytes(count, 8), false); }

}  // namespace

str make_nonce() { return random_hex(32); }

str make_cnonce() { return random_hex(8); }

str issue_nonce(nonce_table& table) {
    while (table.size() > nonce_table_limit) table.erase(table.begin());
    str nonce = make_nonce();
    table[nonce] = nonce_record{str(), str(), clock_ns()};
    return nonce;
}

bool check_authorization(const str& value, const str& method, const str& request_uri, const str& realm,
                         const str& user, const str& password, nonce_table& table, bool& nonce_known) {
    str params = digest_params(value);
    str username = digest_param(params, "username");
    if (!username.empty() && username != user) return false;
    auto it = table.find(digest_param(params, "nonce"));
    if (it != table.end() && ns_diff_s(clock_ns(), it->second.issued) > nonce_lifetime_s) {
        table.erase(it);
        it = table.end();
    }
    nonce_known = it != table.end();
    if (!nonce_known) return false;
    // The answer must be for this request: a "uri" that names another URI
    // would let an answer captured for one request pass for another.
    str uri = digest_param(params, "uri");
    if (uri.empty()) {
        uri = request_uri;
    } else if (!sip_uri(uri).equals(sip_uri(request_uri))) {
        return false;
    }
    const str& nonce = it->first;
    str qop = digest_param(params, "qop");
    if (qop.empty()) {
        if (!response_matches(params, nonce, user, realm, password, method, uri, str(), str(), str())) return false;
        table.erase(it);
        return true;
    }
    str nc = digest_param(params, "nc");
    str cnonce = digest_param(params, "cnonce");
    nonce_record& record = it->second;
    bool first_use = record.cnonce.empty() && !cnonce.empty() && !nc.empty();
    bool later_use = !record.cnonce.empty() && record.cnonce == cnonce && record.nonce_count < nc;
    if (!first_use && !later_use) {
        nonce_known = false;
        return false;
    }
    if (!response_matches(params, nonce, user, realm, password, method, uri, qop, nc, cnonce)) return false;
    record.cnonce = cnonce;
    record.nonce_count = nc;
    return true;
}

str answer_challenge_header(const str& header_name, const std::vector<str>& challenges, const str& default_realm,
                            const str& method, const str& uri, const str& user, const str& password,
                            digest_state& kept) {
    for (const str& challenge : challenges) {
        str trimmed = challenge.trim_set(whitespace_str);
        int blank = trimmed.find_char(' ');
        str scheme = blank < 0 ? trimmed : trimmed.left(blank);
        if (!scheme.equals_nocase("Digest")) continue;
        str params = digest_params(trimmed);
        str nonce = digest_param(params, "nonce");
        str realm = digest_param(params, "realm");
        if (realm.empty()) realm = default_realm;
        str opaque = digest_param(params, "opaque");
        if (!offers_auth(digest_param(params, "qop")))
            return authorization_value(realm, nonce, user, password, method, uri, str(), str(), str(), opaque);
        kept = digest_state{str("auth"), 1, realm, nonce, user, password, opaque, header_name};
        return authorization_value(realm, nonce, user, password, method, uri, kept.qop, nonce_count_text(1),
                                   make_cnonce(), opaque);
    }
    return str();
}

str next_authorization(digest_state& state, const str& method, const str& uri) {
    if (state.qop.empty()) return str();
    ++state.nonce_count;
    return authorization_value(state.realm, state.nonce, state.user, state.password, method, uri, state.qop,
                               nonce_count_text(state.nonce_count), make_cnonce(), state.opaque);
}
