// One browser call of a WebSocket client: `webrtc_call`.
//
// A browser client that registered over its WebSocket connection takes part
// in calls through that connection.  Each such call is one record in the
// connection's `webrtc_calls` map, keyed by the SIP Call-ID of the dialog.
// The record is shared by both directions: the client's commands turned
// into SIP (web/browser_clients/websocket_webrtc_commands.cpp) and the SIP
// messages turned into JSON for the client; the DTLS session of the call's
// media lives here too.
//
// Lifetime: created on the first INVITE to the client or by the client's
// own call; removed by the client's commands that end the call, or with the
// connection.  Control half only, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "crypto/tls.h"

struct webrtc_call {
    str call_id;
    str browser_sdp;    // the SDP the client sent with its own call
    str ice_ufrag;      // announced to the client
    str ice_password;   // announced to the client
    str remote_party;   // the far end's name-addr, as name_addr::format prints it
    str local_party;    // the client's own side, with its tag
    str branch;         // Via branch suffix of the client's 180, repeated in its 200
    str state = str("idle");  // "idle", "seized", "ringback" or "connected"
    bool proxy_mode = false;
    uint32_t cseq = 0;  // for requests sent on the client's behalf; +1 per INVITE either way
    ::tls dtls;         // the media's DTLS session

    // Back to a fresh record; the DTLS session is reset for a new handshake.
    void reset() {
        call_id = browser_sdp = ice_ufrag = ice_password = remote_party = local_party = branch = str();
        state = str("idle");
        proxy_mode = false;
        cseq = 0;
        dtls.reset();
    }
};
