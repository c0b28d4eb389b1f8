// The browser client's suites against the server program.  A suite is one
// gtest case here (client_NAME_interop.cpp) and one script (client_NAME.py
// on tests/app/client.py): the case starts the server once (HTTPS on a
// claimed loopback port, the domain "pbx.test" with the rows the case
// gives) and runs the script, which drives one headless Chromium through
// all of the suite's cases as a person would and reads back with curl.
// The script prints "ok CASE" or "FAIL CASE: why" per case and exits with
// the number of failed cases.  Its screenshots go to the case directory,
// or, when CALVORN_CLIENT_SHOTS names a folder, to a folder of the suite's
// name there, which outlives the case (to look at them).
//
// Cost (docs/web-client.md, "Adding a screen"): a server start and a
// browser start per suite, so an issue's screens share one suite.
// Everything is inline.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "browser_peer.h"
#include "rest_over_https.h"

class client_suite : public rest_over_https {
protected:
    // How long the phones of a suite run at most: longer than the suite may
    // take (its time-out is 600 s), for the case ends them itself.
    static constexpr int phone_seconds = 700;
    void SetUp() override {
        if (const std::string missing = browser_peer_missing(); !missing.empty()) GTEST_SKIP() << missing;
        server.domain_name = "pbx.test";
    }
    // Runs tests/app/`script` against the started server, in a browser
    // that maps `hosts` (blank-separated, "localhost" first) to loopback;
    // every case of it must pass.  The script finds the server's pid in
    // "server.pid" of its directory, and may ask for a restart by printing
    // "restart the server": the server is stopped and, four seconds later,
    // started again in its directory, and "restarted" appears there once
    // it listens.
    void run_suite(const std::string& script, const std::string& hosts = "localhost", int seconds = 540) {
        const std::string spki = certificate_spki(https_port);
        ASSERT_FALSE(spki.empty()) << "no certificate on the HTTPS port";
        const char* shots = getenv("CALVORN_CLIENT_SHOTS");
        const std::string cases = shots && *shots ? std::string(shots) + "/" + script.substr(0, script.find('.'))
                                                  : server.dir + "/browser";
        std::ofstream(server.dir + "/server.pid") << server.pid << "\n";
        const std::string command = "rm -rf '" + cases + "' && mkdir -p '" + cases + "' && timeout " +
                                    std::to_string(seconds) + " " + std::string(debian_python3) +
                                    " " CALVORN_SOURCE_DIR "/tests/app/" + script + " https://localhost:" +
                                    std::to_string(https_port) + " '" + spki + "' '" + cases + "' '" + server.dir +
                                    "' " + hosts + " 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        char line[8192];
        while (fgets(line, sizeof line, pipe)) {
            out += line;
            if (std::string(line) != "restart the server\n") continue;
            // Down for seconds, as a restart on a busy machine is: the
            // page's reconnections meet no listener first.
            const bool restarted =
                server.restart([] { std::this_thread::sleep_for(std::chrono::seconds(4)); }) &&
                wait_for_listener(server.pid, server.dir, https_port);
            std::ofstream(server.dir + "/server.pid") << server.pid << "\n";
            if (restarted) std::ofstream(server.dir + "/restarted") << "\n";
        }
        const int status = pclose(pipe);
        EXPECT_EQ(status, 0) << out << "\n" << server.lines_with("Web Server");
        EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
        EXPECT_NE(out.find("ok "), std::string::npos) << "the suite ran no case:\n" << out;
        std::cout << out;
    }
};

// A suite with baresip phones of "pbx.test" (start_phone).
class client_phone_suite : public client_suite {
protected:
    void SetUp() override {
        client_suite::SetUp();
        if (IsSkipped()) return;
        if (baresip_modules_dir().empty()) GTEST_SKIP() << "baresip is not installed";
        if (const std::string missing = browser_phone_network_missing(); !missing.empty()) GTEST_SKIP() << missing;
        phone_domain = "pbx.test";
    }
};
