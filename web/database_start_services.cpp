#include "web/database_start_services.h"

#include "accounts/account_removal.h"
#include "apps/voicemail_files.h"
#include "billing/cdr_date.h"
#include "calls/coline_release.h"
#include "provisioning/number_display.h"
#include "trunks/account_domain.h"

void install_database_start_services() {
    install_call_start_services();
    install_account_start_services();
    install_trunk_start_services();
    install_voicemail_start_services();
    install_billing_start_services();
    install_provisioning_start_services();
}
