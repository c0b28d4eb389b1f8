#include "web/streams/ftp_server.h"

#include <poll.h>

#include <vector>

#include "core/log.h"
#include "core/split_join.h"
#include "provisioning/tftp_device_lookup.h"
#include "web/connection_lifetime.h"
#include "web/http_request.h"

namespace {
// Seconds of the idle timer after PWD and PASV (it is never lowered).
constexpr int32_t ftp_step_timeout_s = 3;

void reply(http_request& c, const str& line) {
    log_message(log_category::prov, 8, "FTP: > %s", format_arg_str(line));
    c.send(line + "\r\n");
}

str ftp_param(http_request& c, const char* key) {
    auto it = c.params.find(str(key));
    return it == c.params.end() ? str() : it->second;
}

void open_passive_listener(http_request& c) {
    close_ftp_passive_listener(ftp_param(c, "socket").to_int());
    c.params.erase(str("socket"));
    // The reply names an IPv4 address; a client on IPv6 gets a refusal.
    if (c.local.address.length() != 4) {
        reply(c, str("425 Passive mode needs IPv4."));
        return;
    }
    // The data port opens on the address the client reached, never on the
    // host's other addresses.
    listener_entry entry;
    entry.type = listener_protocol::ftp_data;
    if (!entry.listener.listen(0, c.local.address) || entry.fd() < 0) {
        reply(c, str("425 Cannot open data connection."));
        return;
    }
    int32_t port = entry.port();
    listener_list().push_back(entry);
    c.params[str("socket")] = str(port, 0);
    const str& a = c.local.address;
    reply(c, str("227 Entering Passive Mode (%d,%d,%d,%d,%d,%d).", format_arg_int(a.at(0)), format_arg_int(a.at(1)),
                 format_arg_int(a.at(2)), format_arg_int(a.at(3)), format_arg_int(port / 256),
                 format_arg_int(port % 256)));
    c.set_timeout(ftp_step_timeout_s);
}

// The generated file for the name in the current directory, kept for the
// next SIZE or RETR of the same name.
const str& generated_file(http_request& c, const str& name) {
    str full = ftp_param(c, "cwd") + name;
    str& content = c.params[str("content")];
    if (ftp_param(c, "filename") != full) {
        c.params[str("filename")] = full;
        content = generate_device_file(full, ftp_param(c, "username"), c.peer.address);
    }
    return content;
}

// Connections accepted from one passive listener on one RETR.
constexpr int32_t ftp_accepts_per_retr = 8;

// Accepts the data connections waiting on the passive listener, so that
// one that arrived together with RETR is found.
void accept_waiting_data_connections(int32_t port) {
    for (const listener_entry& l : listener_list()) {
        if (l.type != listener_protocol::ftp_data || l.port() != port) continue;
        for (int32_t n = 0; n < ftp_accepts_per_retr && l.fd() >= 0; ++n) {
            pollfd p{l.fd(), POLLIN, 0};
            if (poll(&p, 1, 0) != 1 || !(p.revents & POLLIN)) break;
            accept_connection(l);
        }
        return;
    }
}

// The data connection accepted on the client's passive listener from the
// control connection's peer address; null for none.
http_request* data_connection(http_request& c) {
    int32_t port = ftp_param(c, "socket").to_int();
    if (port == 0) return nullptr;
    accept_waiting_data_connections(port);
    for (auto& [id, d] : connection_map()) {
        if (d.protocol == listener_protocol::ftp_data && d.local.port == port && !d.closed &&
            d.peer.address == c.peer.address)
            return &d;
    }
    return nullptr;
}

void retrieve(http_request& c, const str& name) {
    const str& content = generated_file(c, name);
    if (content.empty()) {
        reply(c, str("450 File %s not found.", format_arg_str(ftp_param(c, "filename"))));
        return;
    }
    if (http_request* d = data_connection(c)) {
        reply(c, str("150 Transfer started."));
        d->send(content);
        d->closed = true;
        d->flush();
    }
    reply(c, str("226 Transfer complete."));
}

void user(http_request& c, const str& name) {
    c.params[str("username")] = name;
    reply(c, str("331 Password required."));
}

void pass(http_request& c, const str&) { reply(c, str("230 Logged in.")); }

void pwd(http_request& c, const str&) {
    c.params[str("cwd")] = str();
    c.set_timeout(ftp_step_timeout_s);
    reply(c, str("257 \"/\""));
}

// A folder path longer than this is refused, so that one connection's CWDs
// cannot grow it without end.
constexpr int32_t ftp_cwd_max = 1024;

void cwd(http_request& c, const str& folder) {
    str path = ftp_param(c, "cwd") + folder + "/";
    if (path.length() > ftp_cwd_max) {
        reply(c, str("550 Path too long."));
        return;
    }
    c.params[str("cwd")] = path;
    reply(c, str("250 Command successful."));
}

void pasv(http_request& c, const str&) { open_passive_listener(c); }
void port(http_request& c, const str&) { reply(c, str("200 PORT command successful.")); }
void type(http_request& c, const str&) { reply(c, str("200 TYPE command successful.")); }

void quit(http_request& c, const str&) {
    close_ftp_passive_listener(ftp_param(c, "socket").to_int());
    reply(c, str("221 Goodbye."));
}

void size(http_request& c, const str& name) {
    const str& content = generated_file(c, name);
    if (content.empty())
        reply(c, str("450 File %s not found.", format_arg_str(ftp_param(c, "filename"))));
    else
        reply(c, str("213 %d", format_arg_int(content.length())));
}

struct ftp_command {
    const char* verb;  // compared case-sensitively
    bool needs_argument;
    void (*run)(http_request& c, const str& argument);
};

constexpr ftp_command ftp_commands[] = {
    {"USER", true, user},  {"PASS", false, pass}, {"PWD", false, pwd},   {"CWD", true, cwd},   {"PASV", false, pasv},
    {"PORT", false, port}, {"TYPE", false, type}, {"QUIT", false, quit}, {"SIZE", true, size}, {"RETR", true, retrieve},
};

void command(http_request& c, const str& line) {
    std::vector<str> words = split(line, ' ');
    if (words.empty()) words.emplace_back();
    for (const ftp_command& k : ftp_commands) {
        if (words[0] != k.verb) continue;
        if (k.needs_argument && words.size() < 2) break;
        k.run(c, words.size() < 2 ? str() : words[1]);
        return;
    }
    reply(c, str("450 File not found."));
}
}  // namespace

void process_ftp(http_request& c) {
    while (!c.closed) {
        int lf = c.input.find_char('\n');
        if (lf < 0) {
            if (c.input.length() > ftp_line_limit) {
                log_message(log_category::prov, 4, "FTP: Command line from %s longer than %d bytes, closing",
                            format_arg_ip_adr(c.peer), format_arg_int(ftp_line_limit));
                c.input.clear();
                c.closed = true;
                c.flush();
            }
            return;
        }
        str text = c.input.left(lf);
        c.input = c.input.mid(lf + 1);
        str line = text.trim_right('\r');
        // The password is not written to the log.
        if (line.field(0, ' ') == "PASS")
            log_message(log_category::prov, 8, "FTP: < PASS ****");
        else
            log_message(log_category::prov, 8, "FTP: < %s", format_arg_str(text));
        command(c, line);
    }
}
