/*
 * Pure wiring: each setter receives a plain function, so the permission groups can call upward
 * without including the headers of those folders.
 */
#include "web/permission_group_services.h"

#include "accounts/permission_groups.h"
#include "apps/account_lists.h"
#include "provisioning/domain_language.h"
#include "trunks/account_domain.h"
#include "web/page_text.h"

void install_permission_group_services() {
    set_group_account_names(account_name);
    set_group_account_lists(account_in_list);
    set_group_domain_languages(domain_language);
    set_group_translations(translate_text);
}
