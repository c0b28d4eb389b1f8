// The README's shell commands that make Chromium trust an installation's
// "root_ca.pem" (certutil of libnss3-tools), taken from the README as they
// stand and run in a new HOME, as on a machine where Chromium has never
// run: they make the certificate store and add the root as an authority
// ("C,,"), and run again on that store they ask nothing and change nothing
// else.  The adding line alone fails there (no store yet), which is why the
// README makes one first.  Skips without certutil.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "../run_command.h"
#include "case_directory.h"

namespace {

// The README's indented command lines that work on Chromium's store.
std::vector<std::string> readme_store_commands() {
    std::ifstream in(CALVORN_SOURCE_DIR "/README.md");
    std::vector<std::string> commands;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("        ", 0) != 0) continue;
        const std::string command = line.substr(line.find_first_not_of(' '));
        if (command.find("/.pki/nssdb") != std::string::npos) commands.push_back(command);
    }
    return commands;
}

// Runs the command in the folder with that HOME, no input and a bound on
// its time; its status and what it printed.
std::pair<int, std::string> run_in(const std::string& folder, const std::string& home, const std::string& command) {
    const std::string script = folder + "/command.sh";
    std::ofstream(script) << command << "\n";
    const std::string out = run_command("cd '" + folder + "' && HOME='" + home + "' timeout 30 sh " + script +
                                        " </dev/null 2>&1; echo \"status $?\"");
    const size_t at = out.rfind("status ");
    return {std::stoi(out.substr(at + 7)), out.substr(0, at)};
}

}  // namespace

TEST(readme_certificate, the_readme_commands_trust_the_root_in_a_browser_profile_that_never_ran) {
    if (run_command("command -v certutil").empty()) GTEST_SKIP() << "certutil (libnss3-tools) is not installed";
    const std::vector<std::string> commands = readme_store_commands();
    ASSERT_GE(commands.size(), 2u) << "the README names no commands for Chromium's certificate store";
    ASSERT_NE(commands.back().find(" -A "), std::string::npos) << commands.back();
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    const std::string folder = std::string(cwd) + "/readme_certificate";
    const std::string home = folder + "/home";
    ASSERT_EQ(system(("rm -rf '" + folder + "' && mkdir -p '" + folder + "/run' '" + home + "'").c_str()), 0);
    ASSERT_EQ(run_command("cd '" + folder + "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out "
                          "run/root_ca.pem -days 2 -subj '/CN=Readme Root' -addext basicConstraints=critical,CA:TRUE "
                          ">/dev/null 2>&1 && echo made"),
              "made\n");

    // Where no store exists the adding line alone is refused.
    auto [refused, said] = run_in(folder, home, commands.back());
    EXPECT_NE(refused, 0) << said;

    for (int round = 1; round <= 2; ++round) {
        for (const std::string& command : commands) {
            auto [status, out] = run_in(folder, home, command);
            EXPECT_EQ(status, 0) << "round " << round << ": " << command << "\n" << out;
        }
        const std::string listed = run_command("certutil -d 'sql:" + home + "/.pki/nssdb' -L 2>&1");
        EXPECT_NE(listed.find("calvorn"), std::string::npos) << listed;
        EXPECT_NE(listed.find("C,,"), std::string::npos) << listed;
    }
}
