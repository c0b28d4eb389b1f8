/*
 * Holds the single table of deletion hooks, which is filled through one accessor and read through
 * the other, and checks file names before posting their deletion.
 */
#include "accounts/deletion_services.h"

#include "channel/audio_posters.h"
#include "core/file.h"
#include "core/format.h"
#include "core/log.h"

namespace {
account_deletion_services installed;
}  // namespace

account_deletion_services& account_deletion_services_to_install() { return installed; }
const account_deletion_services& deletion_services() { return installed; }

void post_row_file_deletion(int32_t domain, const str& name) {
    if (name.empty()) return;
    // Two dots anywhere refuse the name, even inside a file name such as "a..b.wav".
    if (safe_join_path(str(), name).empty() || name.find(str("..")) >= 0) {
        log_domain_message(log_category::general, 2, domain, "Not deleting %s: outside the working directory",
                           format_arg_str(name));
        return;
    }
    post_delete_file(domain, name, false);
}
