// The template values that carry secrets, certificates and pictures: the
// account's SIP, web, LDAP and mailbox passwords, the domain's
// provisioning credentials, the web-login hash, the device's own
// password, the root certificate a phone must trust to reach the system
// over TLS, and pictures.  Every secret goes in through `append_secret`,
// so its range is recorded and every stored or shown copy is masked.
//
// "require-credentials" makes a file refuse a device that has not proven
// its identity: its MAC and device password as Basic credentials (compared
// in constant time; a device row without a password never matches), or an
// open pairing window.  Otherwise the whole file is empty and the request
// is answered with a challenge.
//
// "mac-hash" prolongs a pairing window only while it is still open: an
// ended window stays closed, so a device that merely fetches its file
// cannot reopen it.
//
// Control half, under `ctrl_run_mutex`; these tags write account settings
// ("ldap_pass", "pnp_open") and the caller's account list.
#include <algorithm>
#include <iterator>
#include <list>

#include "accounts/account_names.h"
#include "accounts/account_setting_store.h"
#include "accounts/account_settings.h"
#include "core/clock.h"
#include "core/encoding.h"
#include "core/format.h"
#include "core/log.h"
#include "core/random.h"
#include "core/split_join.h"
#include "crypto/certificate.h"
#include "crypto/certificate_store.h"
#include "crypto/certificate_verify.h"
#include "crypto/digest.h"
#include "crypto/hmac.h"
#include "db/schema.h"
#include "provisioning/pnp_files.h"
#include "provisioning/pnp_users.h"
#include "provisioning/safe_file_name.h"
#include "provisioning/template_value_tags.h"
#include "system/builtin_certificates.h"
#include "system/registry.h"

namespace {

constexpr int ldap_password_length = 16;
constexpr int certificate_groups_per_line = 65536;

void account_secret(template_state& t, const char* setting) {
    t.append_secret(get_account_setting(t.account, str(setting)));
}
void tag_password(template_state& t) { account_secret(t, "password"); }
void tag_web_pass(template_state& t) { account_secret(t, "web_pass"); }
void tag_pin(template_state& t) { account_secret(t, "mb_pin"); }

// Made once from the kernel's random source when the account has none (or
// a damaged one), stored, and the same from then on.
void tag_ldap_pass(template_state& t) {
    str password = get_account_setting(t.account, str("ldap_pass"));
    if (password.empty() || !password.is_valid_utf8()) {
        password = random_alnum(ldap_password_length);
        set_account_settings(t.account, str("ldap_pass"), password);
    }
    t.append_secret(password);
}

void tag_webhash(template_state& t) {
    str web_pass = get_account_setting(t.account, str("web_pass"));
    t.append_secret(md5_hex(account_name(t.account) + str(":") + web_pass));
}

void tag_admin_user(template_state& t) {
    t.append_escaped(memory_table(table_id::domains).get(t.current_domain(), str("prov_user")));
}

// The column holds a two-character kind ("a:", "m:") before the secret.
void prefixed_domain_secret(template_state& t, const char* column) {
    str value = memory_table(table_id::domains).get(t.current_domain(), str(column));
    if (value.length() > 2) t.append_secret(value.mid(2));
}
void tag_admin_pass(template_state& t) { prefixed_domain_secret(t, "prov_pass"); }
void tag_admin_pin(template_state& t) { prefixed_domain_secret(t, "prov_pin"); }

void tag_mac_hash(template_state& t) {
    const db_table& macs = memory_table(table_id::macs);
    int32_t row = macs.find(str("adr"), t.request_value(str("mac")).to_upper());
    if (row == 0) return;
    t.append_secret(macs.get(row, str("pass")));
    str open = get_account_setting(t.account, str("pnp_open"));
    if (open.empty()) return;
    uint64_t now = clock_ns();
    if (hex_to_u64(open) < now) return;
    int32_t seconds = t.words.size() > 1 ? t.word(1).to_int() : ctrl_read_registry(setting_pnp_machash).to_int();
    set_account_settings(t.account, str("pnp_open"), u64_to_hex(now + s_to_ns(std::max(seconds, 0))));
}

// Basic credentials of the device: user the MAC exactly, password the
// device row's.  Both are compared in constant time.
bool device_credentials_match(template_state& t, int32_t domain, const str& mac, const str& password) {
    std::list<str> words = split_words(t.request_value(str("authorization")), ' ');
    if (words.size() < 2 || words.front().to_lower() != "basic") return false;
    str decoded = base64_decode(*std::next(words.begin()));
    int colon = decoded.find_char(':');
    bool user_ok = colon >= 0 && secret_equals(decoded.left(std::max(colon, 0)), mac);
    bool password_ok = colon >= 0 && secret_equals(decoded.mid(colon + 1), password);
    bool match = user_ok && password_ok && !password.empty();
    if (match)
        log_domain_message(log_category::prov, 8, domain, "Device %s provided the right credentials",
                           format_arg_str(mac));
    else
        log_domain_message(log_category::prov, 6, domain, "Device %s did not provide the right credentials",
                           format_arg_str(mac));
    return match;
}

void tag_require_credentials(template_state& t) {
    str mac = t.request_value(str("mac"));
    const db_table& macs = memory_table(table_id::macs);
    int32_t row = mac.empty() ? 0 : macs.find(str("adr"), mac);
    bool through = false;
    if (row != 0) through = device_credentials_match(t, t.domain, mac, macs.get(row, str("pass"))) || pairing_open(row);
    if (!through) {
        t.parameters[str("challenge")] = str("true");
        return t.refuse();
    }
    t.accounts =
        pnp_users_for_mac(macs.get(row, str("domain")).to_int(), mac, t.request_value(str("ip")), true, str());
    t.account = t.accounts.empty() ? 0 : t.accounts.front();
    t.domain = account_domain(t.account);
}

// True when the DER certificate's subject is the name: the top of a chain
// walk is its root only when the walk found the issuer itself.
bool has_subject(const str& der, const str& name) {
    x509_certificate c;
    return c.parse(der) && x509_name_cn_ou(c.subject) == name;
}

// The certificate a device must trust: the self-signed end of the chain of
// the host's certificate, else the root the chain leads to (this
// installation's own root is put into the store first when missing).
void tag_certificate(template_state& t) {
    str host = t.request_value(str("host"));
    const str role("domain");
    certificate cert = certificate_store_get(role, certificate_store_has(role, host) ? host : str(), false);
    int32_t groups = t.words.size() > 1 ? t.word(1).to_int() : certificate_groups_per_line;
    if (groups <= 0) groups = certificate_groups_per_line;
    std::vector<str> chain = cert.chain();
    str text;
    if (chain.size() >= 2 && verify_self_signature(chain.back())) {
        log_domain_message(log_category::prov, 7, t.domain, "Provision self-signed certificate from chain for %s",
                           format_arg_str(host));
        text = base64_encode(chain.back(), groups);
    } else if (!chain.empty()) {
        str top, name = chain_top(chain, top);
        if (name == own_root_subject() && !has_subject(top, name)) {
            install_root_ca();
            name = chain_top(chain, top);
        }
        log_domain_message(log_category::prov, 7, t.domain, "Provision trusted certificate for chain %s",
                           format_arg_str(host));
        if (has_subject(top, name)) text = base64_encode(top, groups);
    }
    if (text.empty()) {
        log_domain_message(log_category::prov, 5, t.domain, "Could not find a root CA for provisioning for %s",
                           format_arg_str(host));
        return;
    }
    t.out += text;
}

void tag_image(template_state& t) {
    int32_t domain = t.current_domain();
    str content;
    if (t.word(1) == "own" && t.account != 0) {
        const db_table& images = memory_table(table_id::images);
        int32_t row = images.find3(str("user"), str(t.account, 0), str("category"), str("picture"), str("resolution"),
                                   str("150x150"));
        content = row ? images.get(row, str("content")) : pnp_file_text(str("img/nophoto.png"), domain, t.account);
    } else if (is_safe_file_name(t.word(1))) {
        content = pnp_file_text(str("img/") + t.word(1), domain, t.account);
    }
    if (!content.empty() && t.word(2) == "base64") t.out += base64_encode(content, certificate_groups_per_line);
}

constexpr value_tag_row rows[] = {
    {"password", tag_gate::output_account, tag_password},
    {"sip-pass", tag_gate::output_account, tag_password},
    {"web-pass", tag_gate::output_account, tag_web_pass},
    {"ldap-pass", tag_gate::output_account, tag_ldap_pass},
    {"pin", tag_gate::output_account, tag_pin},
    {"webhash", tag_gate::output_account, tag_webhash},
    {"admin-user", tag_gate::output_account, tag_admin_user},
    {"admin-pass", tag_gate::output_account, tag_admin_pass},
    {"admin-pin", tag_gate::output_account, tag_admin_pin},
    {"mac-hash", tag_gate::output_account, tag_mac_hash},
    {"require-credentials", tag_gate::output_no_account, tag_require_credentials},
    {"certificate", tag_gate::output, tag_certificate},
    {"image", tag_gate::output, tag_image},
};

}  // namespace

std::span<const value_tag_row> credential_value_tags() { return rows; }
