// Gives the permission groups of the accounts their services from the
// folders above them: account names (trunks), account lists (apps), domain
// languages (provisioning) and translations (web interface).  Called once at
// start-up; installed from here, the lowest folder that sees every owner.
#pragma once

void install_permission_group_services();
