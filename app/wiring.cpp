/*
 * Runs one install function per folder in a fixed sequence, so that lower folders have filled
 * their slots before higher ones are installed. The second entry point runs that same sequence
 * first and adds the host-changing actions on top. Neither function guards against a repeated call
 * or reports a result.
 */
#include "app/wiring.h"

#include "accounts/installs.h"
#include "apps/installs.h"
#include "billing/installs.h"
#include "calls/installs.h"
#include "channel/installs.h"
#include "db/installs.h"
#include "interfaces/installs.h"
#include "media/installs.h"
#include "net/installs.h"
#include "presence/installs.h"
#include "provisioning/installs.h"
#include "rest/installs.h"
#include "script/installs.h"
#include "sip/installs.h"
#include "system/installs.h"
#include "trunks/installs.h"
#include "web/installs.h"

// In the order of the libraries, lowest folder first.
void install_wiring() {
    install_db();
    install_net();
    install_system();
    install_channel();
    install_sip();
    install_media();
    install_calls();
    install_accounts();
    install_trunks();
    install_apps();
    install_billing();
    install_presence();
    install_provisioning();
    install_web();
    install_rest();
    install_script();
    install_interfaces();
}

void install_program_wiring() {
    install_wiring();
    install_host_changes();
}
