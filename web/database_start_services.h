// Fills the services record of the database start-up steps from every
// folder that owns one of them (calls, accounts, trunks, voicemail,
// billing, provisioning).  Called once at start-up, before the first
// `load_database`; installed from here, the lowest folder that sees every
// owner.
#pragma once

void install_database_start_services();
