// Debian's mariadb-server for a test: a data directory of its own (made
// once), a temporary directory of its own (a starting server removes the
// temporary tables it finds there, another server's included), a loopback
// port, root over the socket for the set-up SQL.
#pragma once

#include <signal.h>

#include <filesystem>
#include <string>

#include "tests/crypto/peer_util.h"
#include "tests/loopback_ports.h"
#include "tests/net/peer_wait.h"
#include "tests/peer_process.h"
#include "tests/run_command.h"

class mariadb_server {
public:
    explicit mariadb_server(const std::string& dir) : dir_(std::filesystem::absolute(dir).string()) {}
    // Creates the data directory (once) and starts the server; the port.
    bool start() {
        if (!std::filesystem::exists(dir_ + "/data")) {
            std::filesystem::create_directories(dir_ + "/tmp");
            int status = 0;
            run_command("mariadb-install-db --no-defaults --user=root --datadir=" + dir_ + "/data --tmpdir=" + dir_ +
                            "/tmp --auth-root-authentication-method=socket --skip-test-db > " + dir_ +
                            "/install.log 2>&1",
                        &status);
            if (status != 0) return false;
        }
        if (port_ == 0) port_ = claimed_loopback_port();
        std::filesystem::remove(dir_ + "/sock");
        return server_.start({"/usr/sbin/mariadbd", "--no-defaults", "--user=root", "--datadir=" + dir_ + "/data",
                              "--tmpdir=" + dir_ + "/tmp",
                              "--port=" + std::to_string(port_), "--bind-address=127.0.0.1",
                              "--socket=" + dir_ + "/sock", "--pid-file=" + dir_ + "/pid", "--skip-name-resolve",
                              "--skip-log-bin", "--innodb-buffer-pool-size=16M"},
                             dir_ + "/server.log") &&
               wait_for_listening(port_, server_);
    }
    void kill_now() {
        server_.signal(SIGKILL);
        server_.stop();
    }
    // Runs SQL as root over the socket; the output.
    std::string sql(const std::string& text) {
        return run_command("mariadb --no-defaults -uroot -S " + dir_ + "/sock -e \"" + text + "\" 2>&1");
    }
    int port() const { return port_; }
    // What the installation and the server printed.
    std::string log() const { return read_file(dir_ + "/install.log") + read_file(dir_ + "/server.log"); }

private:
    std::string dir_;
    int port_ = 0;
    peer_process server_;
};
