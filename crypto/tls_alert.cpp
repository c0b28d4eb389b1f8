// Alerts of a TLS session (RFC 5246 section 7.2): the ones it sends when a
// check fails or to answer a close-notify, and the ones the peer sends.
//
// A fatal alert sent marks the session `failed`; a close-notify sent marks
// it `input_closed`; a warning (no_renegotiation) changes nothing.  An alert
// received above the warning level removes the session from the cache and
// closes the input: the peer has ended the session.
#include "core/format.h"
#include "crypto/tls.h"

str tls_alert_name(int32_t description) {
    switch (description) {
#define CALVORN_TLS_ALERT_NAME(name, value, text) \
    case value:                                   \
        return str(text);
        CALVORN_TLS_ALERTS(CALVORN_TLS_ALERT_NAME)
#undef CALVORN_TLS_ALERT_NAME
        default:
            return str("Unknown (%d)", format_arg_int(description));
    }
}

str tls_alert_level_name(int32_t level) {
    if (level == tls_warning) return str("Warning (1)");
    if (level == tls_fatal) return str("Fatal (2)");
    return str("Unknown level (%d)", format_arg_int(level));
}

void tls::send_alert(int description, int level) {
    if (version.empty()) version = dtls ? str("\xFE\xFD", 2) : str("\x03\x03", 2);
    str body(static_cast<char>(level), static_cast<char>(description));
    log_value("Send Alert", body);
    if (dtls) {
        flight[flight_counter++] = flight_record{body, tls_alert, -1};
        flight_ready = true;
    } else {
        encrypt_record(tls_alert, body);
    }
    if (description == static_cast<int>(tls_alert_code::close_notify) && level == tls_warning) {
        input_closed = true;
        close_sent = true;
    } else if (level != tls_warning) {
        failed = true;
        tls_cache_erase(session_id);
    }
}

void tls::receive_alert(const str& content) {
    if (content.length() < 2) return;
    int level = content.at(0);
    int description = content.at(1);
    if (level == tls_warning && description == static_cast<int>(tls_alert_code::close_notify)) {
        log(8, str("Received closure alert"));
        if (!input_closed) send_alert(description, tls_warning);
        return;
    }
    int log_level = description == 0 ? 8 : 5;
    if (log_wanted(log_level))
        log(log_level, str("Alert %s: %s", format_arg_str(tls_alert_level_name(level)),
                           format_arg_str(tls_alert_name(description))));
    if (level > tls_warning) {
        tls_cache_erase(session_id);
        input_closed = true;
    }
}
