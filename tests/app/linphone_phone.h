// linphone's console phone (linphonec) as a phone of the call tests: an
// extension of "pbx.example" registering with the server program on
// loopback over UDP, its settings in a directory of its own (HOME too, so
// that its database stays there), driven by the commands of its console
// written into a FIFO ("call sip:41@pbx.example", "transfer 1 --to-call
// 2", "terminate"), with its sounds from files and its whole log (SIP
// messages included) in dir/linphone.log.  Shared by the call tests of this
// folder, so everything is inline.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "../peer_process.h"
#include "case_directory.h"

class linphone_phone {
public:
    ~linphone_phone() { stop(); }

    // Starts extension `user` (password "secret<user>") in `dir` with SIP
    // on `sip_port`, audio RTP on `rtp_port` and the server at
    // 127.0.0.1:`server_port`; `sip_settings` are more lines of the
    // settings' [sip] section ("media_encryption=srtp").  False when the
    // files could not be made.
    bool start(const std::string& dir, const std::string& user, int sip_port, int rtp_port, int server_port,
               const std::string& sip_settings = "") {
        dir_ = dir;
        // Without its database folder linphone never starts its core.
        if (std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "/.local/share/linphone'").c_str()) != 0)
            return false;
        {
            std::ofstream rc(dir + "/linphonerc");
            rc << "[sip]\nsip_port=" << sip_port << "\nsip_tcp_port=-1\nsip_tls_port=-1\nguess_hostname=0\n"
               << "register_only_when_network_is_up=0\ndefault_proxy=0\n"
               << sip_settings << "\n"
               << "[rtp]\naudio_rtp_port=" << rtp_port << "\naudio_rtcp_mux=0\n"
               << "[sound]\necho_cancellation=0\n[video]\nenabled=0\ncapture=0\ndisplay=0\n"
               << "[proxy_0]\nreg_proxy=<sip:127.0.0.1:" << server_port
               << ";transport=udp>\nreg_route=<sip:127.0.0.1:" << server_port
               << ";transport=udp;lr>\nreg_identity=sip:" << user
               << "@pbx.example\nreg_expires=600\nreg_sendregister=1\npublish=0\n"
               << "[auth_info_0]\nusername=" << user << "\npasswd=secret" << user
               << "\nrealm=pbx.example\ndomain=pbx.example\n";
            if (!rc.good()) return false;
        }
        const std::string fifo = dir + "/commands";
        if (mkfifo(fifo.c_str(), 0600) != 0) return false;
        if (!process_.start({"sh", "-c",
                             "HOME='" + dir + "' exec linphonec -c '" + dir + "/linphonerc' -d 6 -l '" + dir +
                                 "/linphone.log' < '" + fifo + "'"},
                            dir + "/console.log"))
            return false;
        // Read-write, so that the open does not wait for the reader.
        commands_ = open(fifo.c_str(), O_RDWR);
        return commands_ >= 0 && command("soundcard use files");
    }
    // Types a console command.
    bool command(const std::string& text) const {
        const std::string line = text + "\n";
        return commands_ >= 0 && write(commands_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    }
    // The log so far: linphone's own and its console's.
    std::string log() const { return case_file_text(dir_ + "/linphone.log") + case_file_text(dir_ + "/console.log"); }
    // Waits (`seconds` at most) until the log holds the text.
    bool log_holds(const std::string& text, int seconds) const {
        for (int n = 0; n < seconds * 10; ++n) {
            if (log().find(text) != std::string::npos) return true;
            usleep(100000);
        }
        return false;
    }
    void stop() {
        if (commands_ >= 0) {
            command("quit");
            usleep(300000);
            close(commands_);
            commands_ = -1;
        }
        process_.stop();
    }

private:
    std::string dir_;
    int commands_ = -1;
    peer_process process_;
};
