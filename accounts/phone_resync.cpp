/*
 * Picks the registrations of an extension and sends each a check-sync event chosen by its
 * User-Agent, or leaves a mark on the phone's "macs" row. Restart and resync share the sending
 * function and differ in its flag. Resync also matches registrations to "macs" rows, so that the
 * marking pass at the end can leave those phones out.
 */
#include "accounts/phone_resync.h"

#include "accounts/account_change_services.h"
#include "accounts/account_kinds.h"
#include "accounts/account_names.h"
#include "accounts/mac_account_index.h"
#include "accounts/registered_contacts.h"
#include "core/log.h"
#include "db/schema.h"

namespace {

db_table& registrations() { return memory_table(table_id::registrations); }

}  // namespace

void send_registration_check_sync(int32_t domain, int32_t registration, bool reboot) {
    const account_change_services& services = account_change_services_to_install();
    // Both services are needed, one to choose the text and one to send it; with either absent the
    // call does nothing.
    if (!services.js_check_sync || !services.post_to_http_registration) return;
    str event = services.js_check_sync(registrations().get(registration, str("user_agent")), reboot);
    if (event.empty()) return;
    services.post_to_http_registration(domain, registration, event, str(), str());
}

void reboot_account_phones(int32_t account) {
    if (!account_is_extension(account)) return;
    int32_t domain = account_domain(account);
    log_domain_message(log_category::general, 1, domain,
                       "Reboot accounts initiated from the web interface on user id %s",
                       format_arg_str(account_name(account)));
    for (int registration : get_registered_contacts(account).contacts) send_registration_check_sync(domain, registration, true);
}

// Kinds other than extensions skip the first part, so all of their existing bound phones get the
// mark.
void resync_account_phones(int32_t account) {
    if (account <= 0) return;
    db_table& macs = memory_table(table_id::macs);
    id_set notified;
    if (account_is_extension(account)) {
        int32_t domain = account_domain(account);
        log_domain_message(log_category::general, 7, domain,
                           "Resync accounts initiated from the web interface on user id %s",
                           format_arg_str(account_name(account)));
        for (int registration : get_registered_contacts(account).contacts) {
            send_registration_check_sync(domain, registration, false);
            str user = registrations().get(registration, str("un"));
            // The registered user name is looked up as a MAC address. A name with no match yields
            // 0, which must stay out of the set of row ids.
            if (int32_t phone = user.empty() ? 0 : macs.find(str("adr"), user)) notified.insert(phone);
        }
    }
    // The exists test keeps the write off rows that the account's phone list names but the table
    // no longer holds.
    for (int phone : macs_of_account(account))
        if (!notified.contains(phone) && macs.exists(phone))
            macs.set(phone, str("check-sync"), str("false"), db_write::notify);
}
