// One TLS or DTLS session: `tls`.
//
// A session is a plain value embedded in the connection that owns it (an
// accepted TLS connection, an outbound TLS client, the DTLS endpoint of a
// browser call).  It never touches a socket: the owner feeds it the bytes
// that arrived (`receive`, `receive_dtls`) and writes the bytes it returns
// (`send`, `dtls_flight`).  It speaks TLS 1.0, 1.1 and 1.2 and DTLS 1.0 and
// 1.2 in both roles with the suites of tls_suites.h, resumes sessions by id
// in the server role, appends to the key log, and exports the DTLS-SRTP keys
// of RFC 5764.
//
// The session's layers live in files of their own:
//   tls_session.cpp    construction, settings, the owner's entry points,
//                      logging and the process-wide session cache
//   tls_record.cpp     records: framing, protection and its checks
//   tls_keys.cpp       master secret, key block, key installation, key log,
//                      Finished values, DTLS-SRTP export
//   tls_alert.cpp      alerts
//   tls_handshake.cpp  handshake framing, the dispatcher and its order
//                      check, Change Cipher Spec, Finished
//   tls_server.cpp     the server's handshake
//   tls_client.cpp     the client's handshake
//   tls_signatures.cpp the checks of the peer's handshake signatures
//   dtls_record.cpp    DTLS records, replay rule and flights
//   dtls_handshake.cpp DTLS handshake fragments and the cookie exchange
// The suites and PRFs are in tls_suites.h, the services the sessions call
// upwards (settings, domains, key-log datagram) in tls_services.h.
//
// What the session guarantees against its peer:
//  - Every handshake message must come in the order of RFC 5246 section
//    7.3 for the session's role; any other message ends the session with a
//    fatal unexpected_message alert.  No application data is taken or sent
//    before both Change Cipher Specs and both Finished messages went through
//    and the peer's Finished was verified.
//  - Bounds: a record longer than 16384 + 2048 bytes is refused before it
//    is buffered, a decrypted record longer than 16384 bytes too (both with
//    record_overflow); a handshake message longer than `tls_max_handshake`
//    bytes ends the session with decode_error; the session cache holds at
//    most `tls_session_cache_limit` entries.
//  - Where secrets meet the peer's input the work does not depend on the
//    secret: the CBC padding and MAC check (one answer, bad_record_mac, for
//    both), the GCM tag, the Finished comparison, and the RSA pre-master
//    secret (RFC 5246 section 7.4.7.1: a bad block gives a random secret).
//  - No secret reaches the log: secrets are traced by label and length.
//  - DTLS: a record must lie inside its datagram and belong to the epoch
//    being read; one that fails its check is dropped without an alert; a
//    handshake message above `dtls_max_handshake` bytes ends the session.
//  - A renegotiation is refused: a Client Hello after the handshake is
//    checked as RFC 5746 asks (wrong renegotiation_info: fatal
//    handshake_failure) and otherwise answered with the warning
//    no_renegotiation; the session goes on with its keys.
//
// After a fatal alert (sent: `failed`) or a close-notify (`input_closed`)
// the session takes no more records; `send` still returns what was queued,
// the alert first.
//
// Concurrency: every session lives in the control half and runs under
// `ctrl_run_mutex`; so does the process-wide session cache, whose expiry
// timers run on the control timer queue.  A session is copyable (a copy of an
// armed timer is armed again).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "core/str.h"
#include "core/timer.h"
#include "crypto/aes.h"
#include "crypto/certificate.h"
#include "crypto/p256.h"
#include "crypto/rc4.h"
#include "crypto/rsa.h"

// Bounds on what a peer sends.
constexpr int tls_max_plaintext = 16384;
constexpr int tls_max_record = 16384 + 2048;  // protected fragment
constexpr int tls_max_handshake = 65536;      // one handshake message body
constexpr int tls_session_cache_limit = 20000;

// Content types of records.
constexpr int tls_change_cipher_spec = 20;
constexpr int tls_alert = 21;
constexpr int tls_handshake = 22;
constexpr int tls_application_data = 23;

// Handshake message types (RFC 5246 section 7.4, RFC 6347 section 4.2.1).
// clang-format off
#define CALVORN_TLS_HANDSHAKE_TYPES(X) \
    X(hello_request, 0) \
    X(client_hello, 1) \
    X(server_hello, 2) \
    X(hello_verify_request, 3) \
    X(certificate, 11) \
    X(server_key_exchange, 12) \
    X(certificate_request, 13) \
    X(server_hello_done, 14) \
    X(certificate_verify, 15) \
    X(client_key_exchange, 16) \
    X(finished, 20)
// clang-format on
enum class tls_message : int32_t {
#define CALVORN_TLS_MESSAGE_ENUM(name, value) name = value,
    CALVORN_TLS_HANDSHAKE_TYPES(CALVORN_TLS_MESSAGE_ENUM)
#undef CALVORN_TLS_MESSAGE_ENUM
};
// True when the number is one of the types above.
bool tls_message_known(int32_t type);

// Alert descriptions (RFC 5246 section 7.2) and their names in the log.
// clang-format off
#define CALVORN_TLS_ALERTS(X) \
    X(close_notify, 0, "Close notify (0)") \
    X(unexpected_message, 10, "Unexpected message (10)") \
    X(bad_record_mac, 20, "Bad record MAC (20)") \
    X(decryption_failed, 21, "Decryption failed (21)") \
    X(record_overflow, 22, "Record overflow (22)") \
    X(decompression_failure, 30, "Decompression failure (30)") \
    X(handshake_failure, 40, "Handshake failure (40)") \
    X(no_certificate, 41, "No certificate (41)") \
    X(bad_certificate, 42, "Bad certificate (42)") \
    X(unsupported_certificate, 43, "Unsupported certificate (43)") \
    X(certificate_revoked, 44, "Certificate revoked (44)") \
    X(certificate_expired, 45, "Certificate expired (45)") \
    X(certificate_unknown, 46, "Certificate unknown (46)") \
    X(illegal_parameter, 47, "Illegal parameter (47)") \
    X(unknown_ca, 48, "Unknown CA (48)") \
    X(access_denied, 49, "Access denied (49)") \
    X(decode_error, 50, "Decode error (50)") \
    X(decrypt_error, 51, "Decrypt error (51)") \
    X(export_restriction, 60, "Export restriction (60)") \
    X(protocol_version, 70, "Protocol version (70)") \
    X(insufficient_security, 71, "Insufficient security (71)") \
    X(internal_error, 80, "Internal error (80)") \
    X(user_canceled, 90, "User canceled (90)") \
    X(no_renegotiation, 100, "No renegotiation (100)") \
    X(unsupported_extension, 110, "Unsupported extension (110)")
// clang-format on
enum class tls_alert_code : int32_t {
#define CALVORN_TLS_ALERT_ENUM(name, value, text) name = value,
    CALVORN_TLS_ALERTS(CALVORN_TLS_ALERT_ENUM)
#undef CALVORN_TLS_ALERT_ENUM
};
constexpr int tls_warning = 1;
constexpr int tls_fatal = 2;
// The name of a description ("Unknown (%d)" for others) and of a level
// ("Unknown level (%d)" for others).
str tls_alert_name(int32_t description);
str tls_alert_level_name(int32_t level);

// What the handshake takes next (RFC 5246 section 7.3).  The Change Cipher
// Spec is a record of its own, and `change_cipher_spec` is the only state
// that takes it.
enum class tls_expect : uint8_t {
    idle,                 // a client not started yet
    client_hello,         // server: the first Client Hello
    client_certificate,   // server: the client's Certificate or Client Key Exchange
    client_key_exchange,  // server: the client's Client Key Exchange
    certificate_verify,   // server: the client's Certificate Verify
    server_hello,         // client: Server Hello (DTLS: or Hello Verify Request)
    server_certificate,   // client: the server's Certificate
    server_key_exchange,  // client: Server Key Exchange (ECDHE suites)
    certificate_request,  // client: Certificate Request or Server Hello Done
    server_hello_done,    // client: Server Hello Done
    change_cipher_spec,   // either: the peer's Change Cipher Spec
    finished,             // either: the peer's Finished
    complete,             // the handshake is over
};

// One record of a DTLS flight: the body, its content type and, for handshake
// records, the handshake message type (-1 for other records, so that they
// never count as a Finished).
struct flight_record {
    str body;
    int32_t content_type = 0;
    int32_t handshake_type = -1;
};

// An entry of the process-wide session cache.
struct tls_cached_session {
    timeout expiry;
    str cipher_suite;  // 2 bytes
    str master_secret;
    str client_cert_domain;
    str version;  // the protocol version of the session: resumed only under the same
    int32_t lifetime = 3600;
};

// The process-wide session cache (tls_session.cpp).  An entry is stored when
// a full handshake of a resumable session completes, armed to expire after
// its lifetime; when the cache is full the entry due first makes room.
tls_cached_session* tls_cache_find(const str& id);
void tls_cache_store(const str& id, const str& suite, const str& master, const str& client_domain, const str& version);
// Re-arms the expiry of an entry with its lifetime.
void tls_cache_arm(const str& id, tls_cached_session& entry);
void tls_cache_erase(const str& id);
// A session id in the log: its first and last four bytes.
str tls_session_id_text(const str& id);

class tls {
public:
    tls();
    tls(const tls&) = default;
    tls& operator=(const tls&) = default;

    // Back to the state after construction for a new handshake on the same
    // owner; keeps the settings, the key log file, `srtp_keys`, `fingerprint`,
    // `ec_key` and `retransmit_timer`; clears the log prefix and log domain
    // and makes the session a server again.
    void reset();

    // The settings' texts: tlsc_min_version, tlsc_max_version,
    // tls_min_version, tls_max_version, dtls_min_version, dtls_max_version,
    // tls_rc4, key_log_file.
    void set_parameters(const str& client_min, const str& client_max, const str& server_min, const str& server_max,
                        const str& dtls_min, const str& dtls_max, const str& rc4, const str& key_log);
    void set_domain(const str& name) { domain = name; }
    void set_server_name(const str& name) { server_name = name; }
    void set_log_prefix(const str& prefix);
    void set_log_domain(int32_t id) { log_domain = id; }
    void set_verify_peer(bool on) { verify_peer = on; }
    void set_session_resumption(bool on) { resumption = on; }

    // Client role: builds and queues the Client Hello.
    void start_client();
    // DTLS: starts a handshake in the client or the server role.
    void start_dtls(bool client);

    // TLS input: the application data that these bytes completed.
    str receive(const str& bytes);
    // DTLS input, one datagram.
    str receive_dtls(const str& datagram);
    // Queues application data (sent once the handshake is complete) and gives
    // every byte to write to the peer now.
    str send(const str& data);
    // DTLS: the records of the current flight, protected and framed, by
    // output position from 0.
    std::map<int, str> dtls_flight();
    // DTLS for a browser call: makes the session DTLS and fills `fingerprint`
    // from the built-in EC certificate.
    void prepare_dtls_fingerprint();

    bool client_offers_group(int group) const;
    // The lifetime of this session's cache entry becomes "tls_session_duration".
    void extend_session();
    static int session_count();
    // Timer callback: removes a cache entry.
    static void session_delete(const str& session_id);
    // Empties the cache (tests).
    static void session_cache_clear();

    // Logging in the TLS category, with the session's prefix.
    bool log_wanted(int level) const;
    void log(int level, const str& text) const;
    void log_debug(const str& text) const { log(9, text); }
    // Level 9: the bytes in hexadecimal, whole when fewer than 9, else the
    // first and last four joined by "..".
    void log_value(const char* label, const str& bytes) const;
    // Level 9, for keys and secrets: the label and the length only.
    void log_secret(const char* label, const str& bytes) const;

    // ---- The layers (the files above); public for the tests. ----

    // Records (tls_record.cpp).
    // True when the record passed its protection checks (a DTLS record that
    // fails them is dropped; a TLS one ends the session).
    bool receive_records(int type, const str& header_version, const str& fragment);
    str encrypt_record(int type, const str& data);
    str record_mac(int direction, int type, const str& header_version, const str& sequence, const str& plaintext);
    void send_change_cipher_spec();
    bool is_tls11() const;
    bool is_tls12() const;

    // Keys (tls_keys.cpp).
    void compute_master_secret(const str& pre_master_secret);
    // Sets the cipher parameters of `cipher_suite` and derives the key block
    // (once per handshake); the installs switch one direction to the new keys.
    void perform_change_cipher_spec();
    void install_read_keys();
    void install_write_keys();
    str finished_verify_data(bool own);
    void export_srtp_keys();

    // Alerts (tls_alert.cpp).
    void send_alert(int description, int level);
    void receive_alert(const str& content);

    // Handshake (tls_handshake.cpp).
    void send_handshake(int type, const str& body);
    void handshake_input(const str& data);
    void handle_message(int type, const str& message, const str& body);
    void receive_change_cipher_spec(const str& data);
    void receive_finished(const str& body);
    void send_finished();
    void receive_hello_request(const str& body);
    // The peer's Finished went through and both Finished messages are out:
    // stores a resumable session and drops what only the handshake needed.
    void complete_handshake();
    // Ends the handshake with a fatal unexpected_message alert.
    void unexpected_message(int type);

    // Server (tls_server.cpp).
    void receive_client_hello(const str& body);
    str match_cipher_suite(const str& offered);
    void send_server_hello();
    void send_certificate();
    void send_server_key_exchange();
    void send_certificate_request();
    void send_server_hello_done();
    void receive_certificate(const str& body);
    void receive_client_key_exchange(const str& body);
    void receive_certificate_verify(const str& body);
    void refuse_renegotiation(const str& suites, bool has_info, const str& info);

    // Client (tls_client.cpp).
    void send_client_hello();
    void receive_server_certificate(const str& body);
    void send_client_certificate();
    void receive_server_hello(const str& body);
    void receive_server_key_exchange(const str& body);
    void receive_certificate_request(const str& body);
    void receive_server_hello_done(const str& body);
    void send_client_key_exchange();
    void send_certificate_verify();
    void receive_hello_verify_request(const str& body);

    // DTLS (dtls_record.cpp, dtls_handshake.cpp).
    // Frames one protected fragment with the 13-byte DTLS header at
    // `write_sequence` and advances the sequence number.
    str dtls_record(int type, const str& fragment);
    void dtls_queue_change_cipher_spec();
    void dtls_send_handshake(int type, const str& body);
    void dtls_handshake_input(const str& data);

    // ---- State ----

    // DTLS-SRTP and retransmission (browser calls).
    bool dtls_started = false;
    bool srtp_ready = false;
    str srtp_keys;     // 60 bytes once the handshake is complete
    str srtp_profile;  // 2 bytes
    str srtp_mki;
    bool flight_ready = false;
    uint32_t retransmit_interval = 1;
    timeout retransmit_timer;

    // Buffers.
    str fingerprint;     // SHA-256 of the own certificate, "AB:01:..."
    str input;           // received bytes not yet taken by the record layer
    str pending_output;  // application data waiting for the handshake
    str output;          // records ready for the peer
    str received;        // decrypted application data for the owner

    // DTLS records and messages.
    bool dtls = false;
    str write_epoch;                                     // 2 bytes
    str write_seq;                                       // 6 bytes: next of the current epoch
    str other_epoch_seq;                                 // 6 bytes: next of the other epoch
    str reassembly;                                      // 12-byte header (offset 0, whole length), then the body
    std::vector<std::pair<int, int>> reassembly_ranges;  // body bytes received: [start, end)
    bool reassembly_handled = false;
    int32_t send_message_seq = 0;
    int32_t flight_counter = 0;
    int32_t receive_message_seq = -1;
    std::map<int, flight_record> flight;
    std::map<int, uint32_t> replay;  // epoch: highest accepted sequence number

    // Keys and certificates.
    certificate own_certificate;  // the server's own; a client's view of the server's
    certificate peer_certificate;
    ec_key ec;
    std::vector<int32_t> client_groups;
    rc4_state rc4_read;
    rc4_state rc4_write;
    aes_cipher aes_read;
    aes_cipher aes_write;

    // Security parameters.
    bool is_client = false;
    tls_expect expect = tls_expect::client_hello;
    int32_t cipher = 0;  // tls_bulk
    int32_t block_size = 1;
    bool cbc = false;
    bool gcm = false;
    int32_t mac = 0;  // tls_mac
    str master_secret;
    str client_random;
    str server_random;
    str client_mac_secret;
    str server_mac_secret;
    str key_block;  // until both directions are installed
    bool keys_derived = false;
    str write_sequence;  // 8 bytes
    str read_sequence;   // 8 bytes
    str version;         // 2 bytes once known

    // Settings.
    bool rc4_allowed = false;
    int32_t client_min_version = 0x0303;
    int32_t client_max_version = 0x0303;
    int32_t server_min_version = 0x0303;
    int32_t server_max_version = 0x0303;
    int32_t dtls_min_version = 0xFEFF;
    int32_t dtls_max_version = 0xFEFD;

    // Handshake.
    str offered_version;
    str handshake_input_buffer;
    str transcript;
    str session_id;
    str cookie;
    str log_prefix;
    str client_cert_domain;
    str peer_name;
    str certificate_request;
    str domain;
    str server_name;
    str pending_cert_domain;             // a client certificate's name until its Certificate Verify
    bool peer_sent_certificate = false;  // a non-empty client chain to be proven
    bool verify_peer = true;
    bool resumption = false;
    bool resumed = false;
    bool finish_after_peer = true;
    bool handshake_complete = false;
    bool read_encrypted = false;
    bool write_encrypted = false;
    bool failed = false;
    bool certificate_refused = false;  // the client ended the handshake: the peer's name did not match
    bool input_closed = false;
    bool close_sent = false;

    // Logging and renegotiation.
    int32_t log_domain = 0;
    str cipher_suite;  // 2 bytes
    str key_log_file;
    bool secure_renegotiation = false;
    bool initial_handshake = true;
    str peer_verify_data;
    str own_verify_data;
};

// Checks a signature that a peer made over `data` with the key of `signer`
// (tls_signatures.cpp).  Under TLS 1.2 `algorithm` is the hash byte and the
// signature byte (02, 04, 05 for SHA-1, SHA-256, SHA-384; 01 RSA, 03
// ECDSA); before it, RSA signs the MD5 and SHA-1 digests of the data and
// ECDSA its SHA-1.
bool tls_signature_valid(const certificate& signer, bool tls12, int algorithm, const str& data, const str& signature);

// The version of a settings token: "tls10" 0x0301, "tls11" 0x0302, "tls12"
// 0x0303, "tls13" 0x0304; DTLS: "tls10" 0xFEFF, "tls11" 0xFEFE, "tls12"
// 0xFEFD.  Any other text gives the fallback.
int32_t tls_version_token(const str& text, int32_t fallback);
int32_t dtls_version_token(const str& text, int32_t fallback);

// Whether a certificate name matches a host name: equal ignoring case, or a
// pattern "*.example.org" for example.org and every name below it.
bool tls_name_matches(const str& pattern, const str& host);
// An IP literal of either family ("192.0.2.7", "[2001:db8::1]") as address
// bytes; empty for a host name.
str ip_literal(const str& host);
// n random bytes none of which is 00 or FF (PKCS#1 v1.5 encryption padding).
str tls_nonzero_random(int n);

// DTLS bounds: a received handshake message, and the records of one flight.
constexpr int dtls_max_handshake = 28000;
constexpr int dtls_fragment_size = 1400;
constexpr int dtls_max_flight_records = 64;

// Increments an 8-byte (or any) big-endian counter in place, wrapping to 0.
str seq_increment(const str& counter);

// The reader of a handshake body: fields in order, each advancing the
// position.  A field that runs past the end of the body yields what is there
// and marks the reader `bad`; the handlers answer a bad body (or bytes left
// over where none may be) with decode_error.
class tls_body {
public:
    explicit tls_body(const str& body) : body_(body) {}
    str bytes(int n);
    int u8();
    int u16();
    int u24();
    str vector8();
    str vector16();
    str vector24();
    bool bad() const { return bad_; }
    bool at_end() const { return pos_ >= body_.length(); }
    int position() const { return pos_; }
    int remaining() const { return pos_ < body_.length() ? body_.length() - pos_ : 0; }
    // The bytes read so far.
    str consumed() const { return body_.left(pos_); }

private:
    str body_;
    int pos_ = 0;
    bool bad_ = false;
};

// The certificates of a Certificate message body in order, empty entries
// left out; false for a malformed body (a length past the end, or bytes
// after the list).
bool tls_certificate_list(const str& body, std::vector<str>& chain);
