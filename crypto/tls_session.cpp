// The TLS session's construction, settings, the owner's entry points, its
// logging and the process-wide session cache; see tls.h.
#include <map>

#include "core/clock.h"
#include "core/encoding.h"
#include "core/format.h"
#include "core/log.h"
#include "core/setting_list.h"
#include "crypto/tls.h"
#include "crypto/tls_services.h"

namespace {

str zero_bytes(int n) { return str(static_cast<unsigned char>(0), n); }

}  // namespace

tls::tls()
    : write_epoch(zero_bytes(2)),
      write_seq(zero_bytes(6)),
      other_epoch_seq(zero_bytes(6)),
      write_sequence(zero_bytes(8)),
      read_sequence(zero_bytes(8)) {}

void tls::reset() {
    tls fresh;
    fresh.rc4_allowed = rc4_allowed;
    fresh.client_min_version = client_min_version;
    fresh.client_max_version = client_max_version;
    fresh.server_min_version = server_min_version;
    fresh.server_max_version = server_max_version;
    fresh.dtls_min_version = dtls_min_version;
    fresh.dtls_max_version = dtls_max_version;
    fresh.key_log_file = key_log_file;
    fresh.srtp_keys = srtp_keys;
    fresh.fingerprint = fingerprint;
    fresh.ec = ec;
    // The retransmission timer belongs to the owner and stays armed: a copy
    // keeps it across the assignment.
    timeout kept = retransmit_timer;
    *this = fresh;
    retransmit_timer = kept;
}

int32_t tls_version_token(const str& text, int32_t fallback) {
    if (text == "tls10") return 0x0301;
    if (text == "tls11") return 0x0302;
    if (text == "tls12") return 0x0303;
    if (text == "tls13") return 0x0304;
    return fallback;
}

int32_t dtls_version_token(const str& text, int32_t fallback) {
    if (text == "tls10") return 0xFEFF;
    if (text == "tls11") return 0xFEFE;
    if (text == "tls12") return 0xFEFD;
    return fallback;
}

void tls::set_parameters(const str& client_min, const str& client_max, const str& server_min, const str& server_max,
                         const str& dtls_min, const str& dtls_max, const str& rc4, const str& key_log) {
    client_min_version = tls_version_token(client_min, 0x0301);
    client_max_version = tls_version_token(client_max, 0x0303);
    server_min_version = tls_version_token(server_min, 0x0301);
    server_max_version = tls_version_token(server_max, 0x0303);
    dtls_min_version = dtls_version_token(dtls_min, 0xFEFF);
    dtls_max_version = dtls_version_token(dtls_max, 0xFEFD);
    rc4_allowed = rc4 == "true";
    key_log_file = key_log;
}

void tls::set_log_prefix(const str& prefix) { log_prefix = prefix + ": "; }

str tls::receive(const str& bytes) {
    if (!input_closed) input += bytes;
    while (!failed && !input_closed && input.length() >= 5) {
        int type = input.at(0);
        int length = input.at(3) << 8 | input.at(4);
        // Refused before it is buffered (RFC 5246 section 6.2.3).
        if (length > tls_max_record) {
            if (log_wanted(3)) log(3, str("Record of %d bytes refused", format_arg_int(length)));
            input.clear();
            send_alert(static_cast<int>(tls_alert_code::record_overflow), tls_fatal);
            break;
        }
        if (input.length() < length + 5) break;
        str header_version = input.substr(1, 2);
        str fragment = input.substr(5, length);
        input = input.mid(5 + length);
        receive_records(type, header_version, fragment);
    }
    if (failed || input_closed || input.empty()) input.clear();
    str out = received;
    received.clear();
    return out;
}

str tls::send(const str& data) {
    pending_output += data;
    if (!pending_output.empty() && handshake_complete && write_encrypted && cipher != 0 && !failed && !close_sent) {
        if (dtls) {
            // Datagrams: each piece leaves once with the next flight output.
            for (int at = 0; at < pending_output.length(); at += tls_max_plaintext)
                flight[flight_counter++] =
                    flight_record{pending_output.substr(at, tls_max_plaintext), tls_application_data, -1};
            flight_ready = true;
        } else {
            encrypt_record(tls_application_data, pending_output);
        }
        pending_output.clear();
    }
    str out = output;
    output.clear();
    return out;
}

bool tls::client_offers_group(int group) const {
    for (int32_t g : client_groups) {
        if (g == group) return true;
    }
    return false;
}

// ---- Logging ----

bool tls::log_wanted(int level) const {
    return log_enabled(log_category::tls, level) ||
           (log_domain > 0 && log_enabled_domain(log_category::tls, level, log_domain));
}

void tls::log(int level, const str& text) const {
    bool global = log_enabled(log_category::tls, level);
    bool own = log_domain > 0 && log_enabled_domain(log_category::tls, level, log_domain);
    if (!global && !own) return;
    str line = dtls ? str("DTLS %s%s", format_arg_str(log_prefix), format_arg_str(text))
                    : str("%s%s", format_arg_str(log_prefix), format_arg_str(text));
    if (global) log_add_message_global(log_category::tls, level, 0, line, str());
    if (own) log_add_message_domain(log_category::tls, level, log_domain, line, str());
}

void tls::log_value(const char* label, const str& bytes) const {
    if (!log_wanted(9)) return;
    str value = bytes.length() < 9 ? hex_encode(bytes, false)
                                   : hex_encode(bytes.left(4), true) + str("..") + hex_encode(bytes.right(4), true);
    log(9, str("%s(%s)", format_arg_cstr(label), format_arg_str(value)));
}

void tls::log_secret(const char* label, const str& bytes) const {
    if (!log_wanted(9)) return;
    log(9, str("%s(%d bytes)", format_arg_cstr(label), format_arg_int(bytes.length())));
}

// ---- Session cache ----

namespace {

std::map<str, tls_cached_session>& cache() {
    static auto* sessions = new std::map<str, tls_cached_session>();
    return *sessions;
}

void register_names() {
    static bool done = false;
    if (done) return;
    done = true;
    register_callback_name(&tls::session_delete, "tls::session_delete");
}

}  // namespace

str tls_session_id_text(const str& id) {
    return str("%X..%X", format_arg_str(id.left(4)), format_arg_str(id.right(4)));
}

tls_cached_session* tls_cache_find(const str& id) {
    auto found = cache().find(id);
    return found == cache().end() ? nullptr : &found->second;
}

void tls_cache_store(const str& id, const str& suite, const str& master, const str& client_domain, const str& version) {
    register_names();
    auto& sessions = cache();
    auto found = sessions.find(id);
    if (found == sessions.end()) {
        // Full: the entry that would expire first makes room.
        if (static_cast<int>(sessions.size()) >= tls_session_cache_limit) {
            auto first = sessions.begin();
            for (auto it = sessions.begin(); it != sessions.end(); ++it) {
                if (it->second.expiry.due() < first->second.expiry.due()) first = it;
            }
            sessions.erase(first);
        }
        found = sessions.emplace(id, tls_cached_session()).first;
    }
    tls_cached_session& entry = found->second;
    entry.cipher_suite = suite;
    entry.master_secret = master;
    entry.client_cert_domain = client_domain;
    entry.version = version;
    tls_cache_arm(id, entry);
}

void tls_cache_arm(const str& id, tls_cached_session& entry) {
    register_names();
    entry.expiry.callback(http_thread_queue, static_cast<int64_t>(s_to_ns(entry.lifetime)),
                          callback_argument(&tls::session_delete, id));
}

void tls_cache_erase(const str& id) {
    if (!id.empty()) cache().erase(id);
}

void tls::extend_session() {
    if (session_id.empty()) return;
    tls_cached_session* entry = tls_cache_find(session_id);
    if (!entry) return;
    int32_t seconds = tls_setting(setting_tls_session_duration).to_int();
    if (seconds > 0) entry->lifetime = seconds;
}

int tls::session_count() { return static_cast<int>(cache().size()); }

void tls::session_delete(const str& session_id) { cache().erase(session_id); }

void tls::session_cache_clear() { cache().clear(); }
