// The peers of the notices that calls through the server program send.
// Shared by the call tests of this folder, so everything is inline.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "../net/peer_wait.h"
#include "../peer_process.h"
#include "../run_command.h"
#include "case_directory.h"
#include "core/json.h"

// The peers that the notices of a call reach: aiosmtpd for the e-mails and
// a python3 web service for the action URLs, both from tests/interfaces;
// their ports go into the server's rows and settings.
struct notice_peers {
    static inline std::string mail_port, web_port;

    // With `starttls` the mail server offers and requires STARTTLS, with a
    // certificate made here (the server's e-mail client must not check it).
    bool start(bool starttls = false) {
        for (const char* dir : {"mail", "web"}) mkdir(dir, 0755);
        const std::string scripts = std::string(CALVORN_SOURCE_DIR) + "/tests/interfaces/";
        std::vector<std::string> sink = {debian_python3, scripts + "aiosmtpd_sink.py", "plain", "mail/port", "mail"};
        if (starttls) {
            run_command("openssl req -x509 -newkey rsa:2048 -nodes -keyout mail/key.pem -out mail/cert.pem -days 1 "
                        "-subj /CN=localhost 2>&1");
            sink[2] = "starttls";
            sink.insert(sink.end(), {"mail/cert.pem", "mail/key.pem"});
        }
        if (!mail.start(sink, "mail/sink.out") ||
            !web.start({debian_python3, scripts + "action_url_server.py", "web/port", "web"}, "web/out.txt"))
            return false;
        mail_port = wait_for_file("mail/port", mail);
        web_port = wait_for_file("web/port", web);
        return !mail_port.empty() && !web_port.empty();
    }
    // Waits (10 s at most) for the file the peer writes.
    static bool arrived(const std::string& file) {
        for (int n = 0; n < 100 && access(file.c_str(), F_OK) != 0; ++n) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return access(file.c_str(), F_OK) == 0;
    }
    // Request n of the web service: method, path and body.
    static json_value request(int n) {
        return json_value(str(case_file_text("web/" + std::to_string(n) + ".json").c_str()));
    }
    // Message n of the SMTP server taken apart by Python's email package:
    // its headers, and the body of its first part into `body`.
    static json_value message(int n, std::string& body) {
        std::string out = "mail/m" + std::to_string(n);
        mkdir(out.c_str(), 0755);
        run_command(std::string(debian_python3) + " " + CALVORN_SOURCE_DIR + "/tests/interfaces/read_message.py mail/" +
                    std::to_string(n) + ".eml " + out);
        body = case_file_text(out + "/part-0.bin");
        return json_value(str(case_file_text(out + "/headers.json").c_str()));
    }

    peer_process mail, web;
};
