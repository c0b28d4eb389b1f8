// The settings of one baresip phone, shared by the test folders that run
// baresip as a peer (so everything is inline): where Debian put its
// modules, where its SIP and RTP listen, what it sends and where it writes
// what it decodes.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

// The folder of baresip's modules; empty when baresip or its modules are not
// installed.
inline std::string baresip_modules_dir() {
    if (std::system("command -v baresip >/dev/null 2>&1") != 0) return {};
    std::error_code e;
    std::vector<std::filesystem::path> candidates;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib", e))
        candidates.push_back(entry.path() / "baresip/modules");
    candidates.insert(candidates.end(), {"/usr/lib/baresip/modules", "/usr/local/lib/baresip/modules"});
    for (const auto& folder : candidates)
        if (std::filesystem::is_directory(folder, e)) return folder.string();
    return {};
}

// The command line of a baresip of the folder `dir`, `arguments` after
// it, that writes its log line by line: the tests read the log while the
// phone runs, and baresip's output to a file is otherwise written in
// blocks (a line waited for stays in the phone until more output follows).
inline std::vector<std::string> baresip_command(const std::string& dir, const std::vector<std::string>& arguments = {}) {
    std::vector<std::string> argv{"stdbuf", "-oL", "baresip", "-f", dir};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

// The settings of one baresip instance in `dir` (made afresh): SIP on
// 127.0.0.1:`sip_port`, RTP from `rtp_port` (ten ports), the modules of
// `modules`, dir/tone.wav (made by the caller) as the audio source, what it
// decodes written to dir/rec, and the one account of `account` (a baresip
// account line).  False when a file could not be written.
inline bool write_baresip_config(const std::string& dir, int sip_port, int rtp_port, const std::string& account,
                                 const std::string& modules) {
    if (system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "/rec'").c_str()) != 0) return false;
    std::ofstream config(dir + "/config");
    config << "poll_method epoll\nsip_listen 127.0.0.1:" << sip_port << "\ncall_local_timeout 60\naudio_source aufile,"
           << dir << "/tone.wav\nausrc_srate 8000\nausrc_channels 1\naudio_level no\naudio_buffer 20-160\nrtp_ports "
           << rtp_port << "-" << rtp_port + 9
           << "\nrtp_timeout 0\njitter_buffer_delay 1-10\nnet_interface 127.0.0.1\nmodule_path " << modules
           << "\nmodule g711.so\nmodule aufile.so\nmodule sndfile.so\nmodule_tmp account.so\nmodule_app menu.so\n"
              "snd_path "
           << dir << "/rec\nmenu_bell no\nringback_disabled yes\n";
    std::ofstream accounts(dir + "/accounts");
    accounts << account << "\n";
    config.close();
    accounts.close();
    return config.good() && accounts.good();
}

// The settings of a baresip phone in `dir` that only signals (registers,
// sends and takes messages; no audio): SIP on 127.0.0.1:`sip_port` (TLS on
// the port after it), followed by the setting lines of `more`.  The accounts
// file is the caller's.  False when the file could not be written.
inline bool write_baresip_signalling_config(const std::string& dir, int sip_port, const std::string& more = {}) {
    std::error_code e;
    std::filesystem::create_directories(dir, e);
    std::ofstream config(dir + "/config");
    config << "poll_method epoll\nsip_listen 127.0.0.1:" << sip_port
           << "\nnet_interface 127.0.0.1\ndns_server 127.0.0.1:53\nmodule_path " << baresip_modules_dir()
           << "\nmodule g711.so\nmodule_tmp account.so\n"
           << more;
    config.close();
    return config.good();
}
