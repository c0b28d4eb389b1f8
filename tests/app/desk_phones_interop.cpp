// Desk phones as docs/desk-phones.md sets them up (desk_phones.py): in a
// network namespace of its own (a user namespace too where the test is not
// root), scripts/serve.sh starts this build's server on the README's ports
// at a lab address, and from a second namespace without a name for the
// domain curl fetches the generated files as a Yealink and a Snom phone,
// follows the provisioning URLs they name, reads each line's name and the
// time zone (the extension's, then the domain's) from a Yealink's, a Snom's
// and a Polycom's file, and baresip registers with the
// user, password and proxy each file names.  Skips without baresip,
// namespaces or veth pairs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <iostream>
#include <string>

#include "../run_command.h"
#include "case_directory.h"
#include "road_case.h"

TEST(desk_phones, a_yealink_and_a_snom_are_provisioned_and_register_on_a_lab_network_without_dns) {
    if (run_command("command -v baresip").empty()) GTEST_SKIP() << "baresip is not installed";
    const std::string unshare = namespace_command("ip link add lan0 type veth peer name lan1");
    if (unshare.empty()) GTEST_SKIP() << "no network namespace with a veth pair here (unshare or ip refused)";
    char home[PATH_MAX];
    ASSERT_TRUE(getcwd(home, sizeof home));
    const std::string dir = std::string(home) + "/desk_phones";
    ASSERT_EQ(system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str()), 0);
    const std::string command = "timeout 200 " + unshare + " sh -c 'ip link set lo up && exec " +
                                std::string(debian_python3) + " " CALVORN_SOURCE_DIR "/tests/app/desk_phones.py " +
                                CALVORN_SOURCE_DIR " " + serve_build_dir() + " " + dir + "' 2>&1";
    int status = -1;
    const std::string out = run_command(command, &status);
    const std::string server_log = case_file_text(dir + "/server.log");
    EXPECT_EQ(status, 0) << out << "\nserver: " << server_log.substr(server_log.size() > 6000 ? server_log.size() - 6000 : 0);
    EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
    EXPECT_NE(out.find("ok no script error"), std::string::npos) << "the steps did not all run:\n" << out;
    std::cout << out;
}
