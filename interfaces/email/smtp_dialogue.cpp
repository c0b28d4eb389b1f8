// The reply-driven side of the SMTP client (RFC 5321): each complete reply
// moves the client one step from "connected" to "quit" (EHLO or HELO,
// STARTTLS and EHLO again inside TLS, AUTH PLAIN or LOGIN, MAIL FROM and one
// RCPT TO per recipient, DATA, the message text, QUIT).  One e-mail per
// connection; every refusal is a failed attempt (email_client::retry).
#include "core/clock.h"
#include "core/encoding.h"
#include "core/format.h"
#include "core/setting_list.h"
#include "db/disk_table.h"
#include "db/schema.h"
#include "interfaces/email/email_addresses.h"
#include "interfaces/email/email_client.h"
#include "interfaces/email/smtp_commands.h"
#include "interfaces/email/smtp_reply.h"
#include "system/location_scope.h"
#include "system/registry.h"

namespace {

bool accepted(int32_t code) { return code >= 200 && code <= 299; }
bool intermediate(int32_t code) { return code >= 300 && code <= 399; }
bool permanent(int32_t code) { return code >= 500 && code <= 599; }

}  // namespace

void email_client::on_input(const str& bytes) {
    location_scope scope("Email", bytes);
    log(9, str("Received %d SMTP bytes", format_arg_int(bytes.length())));
    // Data before the write readiness was seen: the connection is up.
    if (state == email_state::connect) on_connected();
    if (state == email_state::connected) {
        str seen = input + bytes;
        if (tls_active && looks_like_plain_text(seen))
            log(4, str("Email server responded to TLS connection with plain text, please change email settings"));
        else if (!tls_active && holds_binary_byte(seen))
            log(4, str("Email server responded to plain text connection with binary data, please change email "
                       "settings"));
    }
    if (tls_active) {
        str data = tls_session.receive(bytes);
        str records = tls_session.send(str());
        if (!records.empty()) socket.send(records);
        if (data.empty()) return;
        input += data;
    } else {
        input += bytes;
    }
    str prompt = input.field(1, ' ');
    str reply = input;
    smtp_capabilities caps;
    caps.auth_mechanism = auth_mechanism;
    int32_t code = parse_smtp_reply(input, caps, ctrl_read_registry(setting_smtp_starttls) == "true");
    auth_mechanism = caps.auth_mechanism;
    // Noted even when the reply is still incomplete: a server that writes
    // its EHLO lines one by one must not lose the offer.
    if (caps.starttls_noted) starttls_offered = true;
    if (code == 0) {
        if (input.length() > smtp_input_limit) fail_oversized_input();
        return;
    }
    log(8, str("Received SMTP traffic"), reply);
    act_on_reply(code, reply, prompt);
}

void email_client::act_on_reply(int32_t code, const str& reply, const str& prompt) {
    switch (state) {
        case email_state::connect:
        case email_state::connected:
            if (!accepted(code)) return refuse(code);
            send(ehlo_command(ctrl_read_registry(setting_email_domain)));
            load_credentials(current.domain);
            state = email_state::ehlo;
            return;
        case email_state::ehlo:
            if (accepted(code)) {
                if (!tls_active && starttls_offered) {
                    send(str("STARTTLS\r\n"));
                    state = email_state::starttls;
                    return;
                }
                return authenticate_or_start_envelope();
            }
            if (!permanent(code)) return refuse(code);
            send(helo_command(ctrl_read_registry(setting_email_domain)));
            state = email_state::helo;
            return;
        case email_state::helo:
            // No authentication after HELO.
            if (!accepted(code)) return refuse(code);
            return start_envelope();
        case email_state::starttls:
            // The reply is not examined: a refused STARTTLS ends by the
            // time-out, as the handshake gets no answer.
            tls_active = true;
            auth_mechanism.clear();
            tls_session.start_client();
            tls_session.set_verify_peer(ctrl_read_registry(setting_email_certs) != "false");
            send(ehlo_command(ctrl_read_registry(setting_email_domain)));
            state = email_state::ehlo2;
            return;
        case email_state::ehlo2:
            return authenticate_or_start_envelope();
        case email_state::auth_login:
            if (accepted(code)) return start_envelope();
            if (intermediate(code) && auth_mechanism == "LOGIN") return answer_login_prompt(prompt);
            if (intermediate(code) && auth_mechanism == "PLAIN") {
                log(5, str("SMTP Server returned unexpected authentication result %d", format_arg_int(code)));
                return retry();
            }
            return refuse(code);
        case email_state::from_to:
            if (!accepted(code)) return refuse(code);
            if (current.has_address_left()) return send_next_address();
            send(str("DATA\r\n"));
            data_sent = true;
            state = email_state::data;
            return;
        case email_state::data:
            if (!intermediate(code)) return refuse(code);
            return send_message_text();
        case email_state::body:
            if (!accepted(code)) return refuse(code);
            return delivered();
        case email_state::quit:
            return;
        case email_state::idle:
        case email_state::dns:
            log(0,
                str("SMTP: Illegal state %d (%s)", format_arg_int(static_cast<int32_t>(state)), format_arg_str(reply)));
            return retry();
    }
}

void email_client::refuse(int32_t code) {
    log(5, str("SMTP Server returned %d", format_arg_int(code)));
    retry();
}

void email_client::authenticate_or_start_envelope() {
    if (auth_mechanism.empty() || user.empty()) return start_envelope();
    // The administrator asked for STARTTLS and the server did not offer it:
    // the credentials do not go out in clear text.
    if (!tls_active && ctrl_read_registry(setting_smtp_starttls) == "true") {
        log(4, str("%s: Server did not offer STARTTLS, not sending credentials in clear text", format_arg_str(name)));
        return retry();
    }
    if (auth_mechanism == "PLAIN")
        send(str("AUTH PLAIN %s\r\n", format_arg_str(auth_plain_argument(user, password))), str("AUTH PLAIN ****\r\n"));
    else
        send(str("AUTH %s\r\n", format_arg_str(auth_mechanism)));
    state = email_state::auth_login;
}

void email_client::answer_login_prompt(const str& prompt) {
    // The prompts are Base64 text: "Username:" and "Password:" as most
    // servers word them, "User Name" and "Password" elsewhere; the first
    // letters of the decoded prompt decide.  Any other prompt gets no
    // answer: the time-out ends the attempt.
    str asked = base64_decode(prompt).left(4).to_lower();
    if (asked == "user")
        send(base64_encode(user, user.length() + 1) + str("\r\n"), str("****\r\n"));
    else if (asked == "pass")
        send(base64_encode(password, password.length() + 1) + str("\r\n"), str("****\r\n"));
}

void email_client::start_envelope() {
    if (!current.has_address_left()) return retry();
    send_next_address();
    state = email_state::from_to;
}

void email_client::send_next_address() {
    str_pair entry;
    current.take_address(entry);
    str address = envelope_address(entry.value);
    // A stored row is outside input too: nothing may follow the address.
    if (holds_control_byte(address)) {
        log(3, str("%s: Envelope address with a control byte", format_arg_str(name)));
        return retry();
    }
    const char* command = entry.name.to_lower() == "from" ? "MAIL FROM:" : "RCPT TO:";
    send(str("%s%s\r\n", format_arg_cstr(command), format_arg_str(address)));
}

void email_client::send_message_text() {
    send(smtp_data_text(smtp_message_text(current, static_cast<uint32_t>(now_ms() / 1000))));
    state = email_state::body;
}

void email_client::delivered() {
    send(str("QUIT\r\n"));
    state = email_state::quit;
    str to;
    for (const str& t : current.to) {
        if (!to.empty()) to += ' ';
        to += t;
    }
    log(7, str("Sent email to %s", format_arg_str(to)));
    count_email_sent();
    disk_table_of(table_id::emails).delete_row(current.id);
    current.clear();
}

void email_client::fail_oversized_input() {
    log(3,
        str("%s: Server sent %d bytes without a complete reply", format_arg_str(name), format_arg_int(input.length())));
    input.clear();
    retry();
    close();
}
