/*
 * Prepares at start-up what an administrator needs to get in: a random password when none is set,
 * and a file with the root certificate for clients. The two steps are independent, so the
 * certificate is still written when the password step fails, and only the password step decides
 * the result.
 */
#include "system/first_credentials.h"

#include "core/file.h"
#include "core/log.h"
#include "core/random.h"
#include "crypto/default_certificates.h"
#include "system/registry.h"
#include "system/super_admin_password.h"

namespace {
bool make_admin_password() {
    str digest;
    ctrl_read_registry(setting_pw_pass, digest);
    if (!digest.empty()) return false;
    str user;
    ctrl_read_registry(setting_pw_user, user);
    str password = random_token16();
    // The file comes before set_super_password: when writing fails, pw_pass stays empty and the
    // next start tries again.
    if (!write_file_mode(str("%s:%s\n", format_arg_str(user), format_arg_str(password)), str(admin_password_file),
                         0600)) {
        // Without the file nobody could learn the password: keep none.
        log_message(log_category::general, 0, "Could not write %s; the administrator has no password",
                    format_arg_cstr(admin_password_file));
        return false;
    }
    set_super_password(password, true);
    log_message(log_category::general, 1, "Made a new password for the administrator %s; it is in %s",
                format_arg_str(user), format_arg_cstr(admin_password_file));
    return true;
}

void write_root_certificate() {
    str pem = default_root_certificate_pem();
    // A file with equal content is left as it is, so an ordinary restart neither writes nor logs
    // here.
    if (pem.empty() || read_file(str(root_certificate_file), true) == pem) return;
    if (write_file_mode(pem, str(root_certificate_file), 0644))
        log_message(log_category::general, 5, "Wrote the root certificate to %s",
                    format_arg_cstr(root_certificate_file));
}
}  // namespace

bool write_first_credentials() {
    const bool made = make_admin_password();
    write_root_certificate();
    return made;
}
