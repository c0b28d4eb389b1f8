// The server commands that set up call ports' dialogs and move their state
// (78, 65, 64) and adjust one aspect of a port's dialog (37, 62, 84).
// Installed in the command table by install_media; each runs on the server
// timer thread under srv_run_mutex.
#pragma once

#include "core/str.h"

void soap_start_dialog_set(const str& payload);
void soap_dialog_state_set(const str& payload);
void soap_release_held_invites(const str& payload);
void soap_set_dialog_credentials(const str& payload);
void soap_dialog_cid_set(const str& payload);
void soap_update_socket(const str& payload);
