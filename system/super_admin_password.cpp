/*
 * Turns the super administrator's password into a stored salted record and checks login proofs
 * against what is stored. Writing runs from the password through md5_hex and super_password_record
 * into the setting. Checking reads the setting, picks one of two comparisons by the shape of the
 * text, and fails for a shape it does not know. renew_super_password joins the two paths: it
 * writes a record only after the same check has passed.
 */
#include "system/super_admin_password.h"

#include "core/file.h"
#include "core/log.h"
#include "core/random.h"
#include "crypto/digest.h"
#include "crypto/hmac.h"
#include "crypto/sha512_crypt.h"
#include "system/first_credentials.h"
#include "system/registry.h"

namespace {
constexpr int proof_length = 32;

bool is_proof(const str& text) {
    if (text.length() != proof_length) return false;
    for (int i = 0; i < text.length(); ++i) {
        const int c = text.at(i);
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

// The form of older versions: the proof itself.
bool is_md5_form(const str& stored) { return is_proof(stored); }

// Our own record: "$6$", a salt of 16, "$" and 86 characters of digest, so
// that a stored text naming more rounds never makes a login expensive.
constexpr int salt_length = 16;
// 3 + 16 + 1 + 86 makes 106 characters, with the closing "$" of the salt at index 19.
constexpr int record_length = 3 + salt_length + 1 + 86;
bool is_record_form(const str& stored) {
    return stored.length() == record_length && stored.left(3) == "$6$" && stored.at(3 + salt_length) == '$';
}
}  // namespace

// The proof is lowered before hashing because the digest depends on letter case.
// super_password_matches lowers it too, so the two must change together.
str super_password_record(const str& proof) {
    // 16 characters of [0-9a-zA-Z], a salt of the crypt alphabet.
    return sha512_crypt(proof.to_lower(), str("$6$%s$", format_arg_str(random_token16())));
}

void set_super_password(const str& password, bool save) {
    ctrl_write_registry(setting_pw_pass, password.empty() ? str() : super_password_record(md5_hex(password)), save);
}

void replace_super_password(const str& password) {
    set_super_password(password, false);
    if (!path_exists(str(admin_password_file))) return;
    remove_file(str(admin_password_file), true);
    log_message(log_category::general, 5, "The administrator's password changed: removed %s, which held the first one",
                format_arg_cstr(admin_password_file));
}

bool super_password_matches(const str& proof) {
    if (!is_proof(proof)) return false;
    const str stored = ctrl_read_registry(setting_pw_pass);
    if (stored.empty()) return false;
    if (is_md5_form(stored)) return secret_equals(stored.to_lower(), proof.to_lower());
    // The whole record is passed as the salt argument: crypt takes the salt from its front, so the
    // right proof yields the identical record.
    return is_record_form(stored) && secret_equals(sha512_crypt(proof.to_lower(), stored), stored);
}

void renew_super_password(const str& proof) {
    // The form is tested first, so once a record is stored this returns without hashing anything.
    if (!is_md5_form(ctrl_read_registry(setting_pw_pass)) || !super_password_matches(proof)) return;
    ctrl_write_registry(setting_pw_pass, super_password_record(proof), true);
    log_message(log_category::general, 4, "The administrator's password is now kept as a salted hash");
}
