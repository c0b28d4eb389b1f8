// The server program reached over verified HTTPS by curl, for the REST
// checks of this folder: the program started with its HTTPS port on a
// claimed loopback port, cookie jars by caller ("who"), the login of a
// caller, and the answers, statuses and bodies of requests; the desk phones
// of phone_set.h register with it where a check needs them.  Everything is
// inline.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "../baresip_config.h"
#include "../baresip_console.h"
#include "../loopback_ports.h"
#include "../peer_process.h"
#include "../run_command.h"
#include "call_server.h"
#include "case_directory.h"
#include "phone_set.h"
#include "core/escape.h"
#include "core/json.h"
#include "crypto/digest.h"

// An "admins" row: a system administrator for domain 0, else an
// administrator of that domain.
inline void add_admin_row(const char* name, int32_t domain, const char* password) {
    db_table& admins = memory_table(table_id::admins);
    int32_t row = admins.new_row(false);
    admins.set(row, str("name"), str(name), db_write::none);
    admins.set(row, str("domain"), domain == 0 ? str() : str(domain, 0), db_write::none);
    admins.set(row, str("password"), str(password), db_write::notify);
}

// The items of a JSON array answer (none for any other text).
inline std::vector<json_value> json_items(const std::string& answer) { return json_value(str(answer.c_str())).items(); }
// A string member of a JSON object as text ("" when missing or no string).
inline std::string json_text(const json_value& value, const char* name) {
    return std::string(value.get_string(str(name)).view());
}

class rest_over_https : public phone_set {
protected:
    // Starts the server (its SIP port the harness case's) with HTTPS on a
    // free port; `rows` and `settings` as for call_server::start.
    void start_server(const std::string& name, void (*rows)(int32_t, int32_t, int32_t),
                      const std::string& settings = "") {
        if (run_command("command -v curl").empty()) GTEST_SKIP() << "curl is not installed";
        https_port = claimed_loopback_port();
        ASSERT_NE(https_port, 0) << "no free local port for the web server";
        ASSERT_TRUE(server.start(name, real_call_server_port(0), rows,
                                 "<ip_https_port>" + std::to_string(https_port) + "</ip_https_port>" + settings))
            << case_file_text(server.dir + "/server.log");
        ASSERT_TRUE(wait_for_listener(server.pid, server.dir, https_port))
            << case_file_text(server.dir + "/server.log");
    }
    // curl over verified HTTPS with the cookie jar of `who`.
    std::string curl(const std::string& who) const {
        std::string port = std::to_string(https_port);
        return "timeout 120 curl -s --cacert " + server.dir + "/root_ca.pem --resolve localhost:" + port +
               ":127.0.0.1 -b " + server.dir + "/" + who + ".jar -c " + server.dir + "/" + who + ".jar ";
    }
    std::string url(const std::string& path) const {
        return "'https://localhost:" + std::to_string(https_port) + path + "'";
    }
    static std::string md5_text(const std::string& text) {
        return std::string(md5_hex(str(text.data(), static_cast<int>(text.size()))).view());
    }
    // Logs `who` in with the name and the password; the answer's body.
    std::string log_in(const std::string& who, const std::string& name, const std::string& password) const {
        return run_command(curl(who) + "-H 'Content-Type: application/json' -d '{\"name\":\"auth\",\"value\":\"" +
                           name + " " + md5_text(password) + "\"}' " + url("/rest/system/session"));
    }
    // "name:password" of the super administrator: the first password of the
    // working directory ("admin_password.txt").
    std::string super_credentials() const {
        std::string line = case_file_text(server.dir + "/admin_password.txt");
        return line.substr(0, line.find_first_of("\r\n"));
    }
    // Logs the super administrator in with that password.
    std::string log_in_super(const std::string& who) const {
        std::string credentials = super_credentials();
        size_t colon = credentials.find(':');
        return log_in(who, credentials.substr(0, colon),
                      colon == std::string::npos ? std::string() : credentials.substr(colon + 1));
    }
    // The body of a request of `who` (the body sent as it is, none when
    // empty).
    std::string as(const std::string& who, const std::string& method, const std::string& path,
                   const std::string& body = "") const {
        return run_command(curl(who) + "-X " + method + (body.empty() ? "" : " --data-binary @" + body_file(body)) +
                           " " + url(path));
    }
    // "STATUS BYTES" of such a request.
    std::string status(const std::string& who, const std::string& method, const std::string& path,
                       const std::string& body = "") const {
        return run_command(curl(who) + "-o /dev/null -w '%{http_code} %{size_download}' -X " + method +
                           (body.empty() ? "" : " --data-binary @" + body_file(body)) + " " + url(path));
    }
    // One line "STATUS BYTES PATH" per path, in one connection.
    std::vector<std::string> statuses(const std::string& who, const std::string& method,
                                      const std::vector<std::string>& paths) const {
        std::string command = curl(who) + "-X " + method + (method == "GET" ? "" : " -d '{}'") +
                              " -w '%{http_code} %{size_download} %{url_effective}\\n'";
        for (const std::string& path : paths) command += " -o /dev/null " + url(path);
        std::vector<std::string> lines;
        std::string out = run_command(command);
        for (size_t at = 0, end; at < out.size(); at = end + 1) {
            end = out.find('\n', at);
            if (end == std::string::npos) end = out.size();
            lines.push_back(out.substr(at, end - at));
        }
        return lines;
    }

    // A browser's WebSocket of the session (the id without quotes) on the
    // plain web port: tests/rest/websocket_client.py "listen" sends the
    // messages, then writes every frame to `frames` for the seconds given;
    // true once it listens.
    static bool listen_on_websocket(peer_process& browser, int web_port, const std::string& session, int seconds,
                                    const std::string& frames, const std::vector<std::string>& messages = {}) {
        std::vector<std::string> argv{debian_python3,
                                      CALVORN_SOURCE_DIR "/tests/rest/websocket_client.py",
                                      std::to_string(web_port),
                                      "listen",
                                      session,
                                      std::to_string(seconds)};
        argv.insert(argv.end(), messages.begin(), messages.end());
        return browser.start(argv, frames) && file_holds(frames, "listening", 30);
    }

    // The value of a setting in the settings file the server wrote.
    std::string setting(const std::string& name) const {
        const std::string text = case_file_text(server.dir + "/pbx.xml");
        const size_t at = text.find("<" + name + ">");
        if (at == std::string::npos) return "<absent>";
        const size_t start = at + name.size() + 2;
        return text.substr(start, text.find("</" + name + ">", start) - start);
    }

    // Stores a web file copy at a scope ("/rest/system", "/rest/domain/D",
    // "/rest/user/U"): the answer.
    std::string store(const std::string& who, const std::string& scope, const std::string& name,
                      const std::string& content) const {
        return as(who, "POST", scope + "/webtempl?name=" + name,
                  "{\"content\":\"" + std::string(json_escape(str(content.c_str())).view()) + "\"}");
    }
    // The super administrator's first password ("admin_password.txt"
    // holds "admin:PASSWORD").
    std::string first_password() const {
        const std::string line = case_file_text(server.dir + "/admin_password.txt");
        return line.substr(6, line.find_last_not_of("\r\n") - 5);
    }

    int https_port = 0;

protected:
    // The body in a file of the server's directory, so that any bytes reach
    // curl unchanged.
    std::string body_file(const std::string& body) const {
        std::string file = server.dir + "/request-body";
        FILE* f = fopen(file.c_str(), "wb");
        if (f) {
            fwrite(body.data(), 1, body.size(), f);
            fclose(f);
        }
        return file;
    }
};
