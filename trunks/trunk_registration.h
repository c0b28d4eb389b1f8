// A trunk's registration with its provider's registrar (or its OPTIONS
// ping), and the discovery run that resolves its addresses first.
//
// A registration goes discovery (an internal DISCOVER that the SIP stack
// routes but never sends), then `finish_trusted_address` adopts the
// resolved addresses and sends the REGISTER; the final answer arms the
// refresh at a fraction of the granted expiry, or a retry after 60 s, and
// reports the trunk's state to the control half (message 80).  Once a
// registration succeeded, refreshes go straight to the flow the answer came
// from, without a new discovery.  All REGISTER and OPTIONS requests of a
// trunk share one dialog, so their CSeq numbers keep increasing and an
// answer to an older request is recognised and ignored.
//
// The password never reaches a log line or a status report.
//
// Server timer thread, under srv_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "sip/name_addr.h"

struct trunk;
class sip_message;

// Gives the trunk its registration dialog (Call-ID, From tag, line token)
// once; later calls change nothing.
void reset_trunk_registration_dialog(trunk& t);
// Starts a registration, discovery first; a disabled trunk logs that it
// sends nothing.
void start_trunk_registration(trunk& t);
// Starts a discovery run; without outbound proxy and extra addresses it ends
// at once.
void discover_trunk(trunk& t);
// The trunk's address of record: reg_display and sip:reg_account@ the host
// and port of reg_registrar.
name_addr trunk_aor(const trunk& t);
// Builds the REGISTER (OPTIONS for type "options") and sends it.
void send_trunk_register(trunk& t);
// A final answer to the trunk's REGISTER or OPTIONS; provisional ones are
// ignored.
void handle_trunk_register_response(trunk& t, const sip_message& response);
// The end of a discovery run: adopts the addresses, whitelists them, reports
// them and sends the REGISTER when the trunk has an account.
void finish_trusted_address(const str& id);
// Command 41: restarts the trunks whose discovery timed out.
void refresh_trunk_registration(const str& payload);
// The SIP stack's note that a DISCOVER timed out; false for an unknown id.
bool set_trunk_registration_state_timed_out(const str& id);

// The delay before a refresh, in seconds, for a granted interval `granted`
// and the trunk's fraction and minimum texts (an empty fraction halves);
// never below 1, so a small fraction cannot make a refresh loop.
int32_t trunk_refresh_delay(int32_t granted, const str& fraction, const str& minimum);

// The slots of the SIP folder that reach the trunks.
void install_trunk_registration();
