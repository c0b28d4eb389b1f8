// The newcomer's road of the README, from a new working directory to a
// first call in the browser (client_road.py): in a network namespace of its
// own (a user namespace too where the test is not root) with loopback and
// one LAN address, as on a machine with one network card, so that the
// README's ports 5060, 8080 and 8443 are free, scripts/serve.sh starts this
// build's server in a new directory, certutil puts its "root_ca.pem" into
// the browser's certificate store, and headless Chromium at the README's
// https://localhost:8443/ makes everything else: the domain, two
// extensions, a trunk to a baresip that answers, a dial plan over it, the
// plan of 101; then 101's browser phone calls the desk phone 102 (baresip)
// and is called by it with audio both ways and keys that reach 102, says
// so when a call's audio cannot reach the server (iptables drops it), and
// calls an outside number over the trunk.  "localhost" resolves to ::1 in
// that browser and to 127.0.0.1 and to the LAN address in two more, which
// make both calls again.  After the script, what 102 recorded of the last
// call decodes to the browser's 1000 Hz.
// Skips without Chromium, Selenium, baresip, certutil or namespaces.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "../run_command.h"
#include "browser_peer.h"
#include "call_server.h"
#include "road_case.h"

TEST(client_road, a_newcomer_goes_from_a_new_directory_to_a_first_call_in_the_browser) {
    if (const std::string missing = browser_peer_missing(); !missing.empty()) GTEST_SKIP() << missing;
    if (baresip_modules_dir().empty()) GTEST_SKIP() << "baresip is not installed";
    if (run_command("command -v certutil").empty()) GTEST_SKIP() << "certutil (libnss3-tools) is not installed";
    const std::string unshare = namespace_command("true");
    if (unshare.empty()) GTEST_SKIP() << "no network namespace here (unshare refused)";
    char home[PATH_MAX];
    ASSERT_TRUE(getcwd(home, sizeof home));
    const std::string dir = std::string(home) + "/client_road";
    const char* shots = getenv("CALVORN_CLIENT_SHOTS");
    const std::string browser = shots && *shots ? std::string(shots) + "/client_road" : dir + "/browser";
    ASSERT_EQ(system(("rm -rf '" + dir + "' '" + browser + "' && mkdir -p '" + dir + "' '" + browser + "'").c_str()), 0);
    const std::string command = "timeout 540 " + unshare + " sh -c '" + lan_up + " && exec " +
                                std::string(debian_python3) + " " CALVORN_SOURCE_DIR "/tests/app/client_road.py " +
                                CALVORN_SOURCE_DIR " " + serve_build_dir() + " " + dir + " " + browser + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char line[8192];
    while (fgets(line, sizeof line, pipe)) out += line;
    const int status = pclose(pipe);
    const std::string server_log = case_file_text(dir + "/server.log");
    EXPECT_EQ(status, 0) << out << "\nserver: " << server_log.substr(server_log.size() > 6000 ? server_log.size() - 6000 : 0);
    EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
    EXPECT_NE(out.find("ok "), std::string::npos) << "the road ran no step:\n" << out;
    const std::string heard = baresip_heard(dir + "/phone_102", 1000);
    EXPECT_EQ(heard.substr(0, 5), "1000 ") << "102 decoded " << heard;
    std::cout << out;
}

// The ready line names only the addresses that the certificate in use
// names (ready_addresses.py): a first start in a namespace with a LAN
// address names localhost and that address, which the installation's own
// certificate then carries, and curl and headless Chromium with
// "root_ca.pem" open the sign-in page at each without a certificate
// error; an address the host gets later is left out, with a pointer to
// the README.
TEST(client_road, the_ready_line_names_only_addresses_the_certificate_names) {
    if (const std::string missing = browser_peer_missing(); !missing.empty()) GTEST_SKIP() << missing;
    if (run_command("command -v certutil").empty()) GTEST_SKIP() << "certutil (libnss3-tools) is not installed";
    const std::string unshare = namespace_command("true");
    if (unshare.empty()) GTEST_SKIP() << "no network namespace here (unshare refused)";
    char home[PATH_MAX];
    ASSERT_TRUE(getcwd(home, sizeof home));
    const std::string dir = std::string(home) + "/ready_addresses";
    const std::string browser = dir + "/browser";
    ASSERT_EQ(system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "' '" + browser + "'").c_str()), 0);
    const std::string command = "timeout 400 " + unshare + " sh -c '" + lan_up + " && exec " +
                                std::string(debian_python3) + " " CALVORN_SOURCE_DIR "/tests/app/ready_addresses.py " +
                                CALVORN_SOURCE_DIR " " + serve_build_dir() + " " + dir + " " + browser + "' 2>&1";
    const std::string out = run_command(command + "; echo exit $?");
    EXPECT_NE(out.find("exit 0\n"), std::string::npos)
        << out << "\nserver: " << case_file_text(dir + "/run/server.log").substr(0, 6000);
    EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
    EXPECT_NE(out.find("ok Chromium opens https://10.77.0.1:8443/"), std::string::npos) << out;
    std::cout << out;
}
