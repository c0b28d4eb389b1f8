// Signed caller identity of outgoing trunk calls: certificate choice, the
// expiry warning, the PASSporT and its ES256 signature.
#include "trunks/stir_shaken.h"

#include "accounts/account_names.h"
#include "accounts/click_to_dial_links.h"
#include "accounts/web_links.h"
#include "calls/call_account_services.h"
#include "channel/ctrl_posters.h"
#include "core/clock.h"
#include "core/encoding.h"
#include "core/format.h"
#include "core/log.h"
#include "crypto/certificate.h"
#include "crypto/digest.h"
#include "crypto/p256.h"
#include "db/schema.h"
#include "sip/name_addr.h"

namespace {

constexpr int seconds_per_day = 86400;
// A certificate this close to its end is reported on every signed call.
constexpr int expiry_warning_days = 27;
constexpr int es256_half_bytes = 32;

db_table& certificate_rows() { return memory_table(table_id::certificates); }

// The domain's own signing certificate, else the system-wide one; 0 when
// neither exists.
int signing_certificate_row(int32_t domain) {
    int row = certificate_rows().find2(str("subject"), domain_name(domain), str("type"), str("ss-domain"));
    return row != 0 ? row : certificate_rows().find(str("type"), str("ss-default"));
}

// Where the domain's pages are reached; empty when the domain has no host.
str signer_base_url(int32_t domain) {
    str scheme, host, port;
    if (!domain_https_host(domain, scheme, host, port) || host.empty()) return str();
    return format_base_url(scheme, host, port);
}

// The user part of a SIP address as a global number without "+".
str claim_number(int32_t trunk, const str& address) {
    int32_t trunk_domain = memory_table(table_id::trunks).get(trunk, str("domain")).to_int();
    str number = call_to_global_number_trunk(trunk_domain, trunk, name_addr(address).uri().get_user());
    return number.at(0) == '+' ? number.mid(1) : number;
}

// Whole days from now to the end of validity, truncated towards zero, so a
// certificate that ended less than a day ago has 0 days.
int64_t days_left(const certificate& signer) {
    int64_t seconds = (signer.not_after() - static_cast<int64_t>(now_ms())) / 1000;
    return seconds / seconds_per_day;
}

// A number as exactly `width` big-endian bytes: ES256 wants r and s at a
// fixed width, leading zero bytes kept.
str fixed_width(const str& number, int width) {
    if (number.length() >= width) return number.right(width);
    return str(static_cast<unsigned char>(0), width - number.length()) + number;
}

}  // namespace

str sign_passport(const str& originating, const str& destination, const str& certificate_url, int64_t issue_time,
                  const certificate& signer, const str& origination_id) {
    if (signer.ec_private_key().empty()) return str();
    str header("{\"alg\":\"ES256\",\"ppt\":\"shaken\",\"typ\":\"passport\",\"x5u\":%j}", format_arg_str(certificate_url));
    str claims("{\"attest\":\"A\",\"dest\":{\"tn\":[%j]},\"iat\":%d,\"orig\":{\"tn\":%j},\"origid\":%j}",
               format_arg_str(destination), format_arg_int64(issue_time), format_arg_str(originating),
               format_arg_str(origination_id));
    str signing_input = base64url_encode(header, -1) + str(".") + base64url_encode(claims, -1);
    ec_key key;
    key.set_curve(0);
    key.set_private_key(signer.ec_private_key());
    ecdsa_signature signature = key.sign(sha256_raw(signing_input));
    if (signature.r.empty() || signature.s.empty()) return str();
    str raw = fixed_width(signature.r, es256_half_bytes) + fixed_width(signature.s, es256_half_bytes);
    return str("%s.%s;info=<%s>;alg=ES256;ppt=shaken", format_arg_str(signing_input),
               format_arg_str(base64url_encode(raw, -1)), format_arg_str(certificate_url));
}

void stir_shaken_identity(int32_t domain, int32_t trunk, const str& request_uri, const str& from, str& identity,
                          int64_t& issue_time) {
    int row = signing_certificate_row(domain);
    if (row == 0) {
        log_domain_message(log_category::trunk, 4, domain, "No certificate found for STIR/SHAKEN");
        return;
    }
    str base_url = signer_base_url(domain);
    if (base_url.empty()) {
        log_domain_message(log_category::trunk, 4, domain, "Cannot generate certificate path for STIR/SHAKEN certificate");
        return;
    }
    db_table& rows = certificate_rows();
    certificate signer;
    bool key_matches =
        signer.read_pem(rows.get(row, str("type")), rows.get(row, str("public")), rows.get(row, str("private")));
    if (signer.chain_empty()) {
        log_domain_message(log_category::trunk, 4, domain, "Certificate for STIR/SHAKEN missing");
        return;
    }
    // An RSA key, or a key that does not belong to the certificate, would
    // give a signature no verifier accepts.
    if (!key_matches || signer.ec_private_key().empty()) {
        log_domain_message(log_category::trunk, 4, domain, "Certificate for STIR/SHAKEN has no P-256 private key");
        return;
    }
    int64_t days = days_left(signer);
    if (days <= expiry_warning_days)
        log_domain_message(log_category::trunk, 2, domain, "STIR/SHAKEN Certificate for %s will expire in %d days",
                           format_arg_str(rows.get(row, str("subject"))), format_arg_int64(days));
    str url = rows.get(row, str("url"));
    if (url.empty()) url = str("%s/rest/system/certs?id=%d", format_arg_str(base_url), format_arg_int(row));
    // The same key always gives the same identifier, without revealing it.
    str origination_id = make_uuid(sha1_raw(signer.private_key_der()).left(16));
    int64_t now = static_cast<int64_t>(now_ms() / 1000);
    str value = sign_passport(claim_number(trunk, from), claim_number(trunk, request_uri), url, now, signer,
                              origination_id);
    if (value.empty()) {
        log_domain_message(log_category::trunk, 4, domain, "Cannot sign the STIR/SHAKEN identity");
        return;
    }
    identity = value;
    issue_time = now;
}
