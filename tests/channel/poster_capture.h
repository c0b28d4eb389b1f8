// What the control side's posters sent: each command's tag and its items,
// taken from the server half's dispatch.  `poster_capture::install` puts a
// recording handler on every command the call, audio and recording posters
// use; `drain` hands over what was posted.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "channel/queues.h"
#include "channel/srv_commands.h"
#include "test_support.h"

struct posted_command {
    int command;
    std::vector<std::pair<int, std::string>> items;
    std::vector<int> tags() const {
        std::vector<int> out;
        for (const auto& [tag, payload] : items) out.push_back(tag);
        return out;
    }
    // The payload of the first item of the tag; "<absent>" when none.
    std::string at(int tag) const {
        for (const auto& [t, payload] : items)
            if (t == tag) return payload;
        return "<absent>";
    }
};

struct poster_capture {
    static std::vector<posted_command>& commands() {
        static std::vector<posted_command> c;
        return c;
    }
    template <srv_command C>
    static void keep(const str& payload) {
        commands().push_back({static_cast<int>(C), items_of(payload)});
    }
    template <srv_command... C>
    static void capture() {
        (set_srv_command_handler(C, keep<C>), ...);
    }
    static void install() {
        capture<srv_command::soap_start_dialog_set, srv_command::soap_dialog_state_set,
                srv_command::soap_release_held_invites, srv_command::soap_set_dialog_credentials,
                srv_command::soap_set_codecs, srv_command::soap_connect_calls, srv_command::soap_change_rtp_dest,
                srv_command::soap_clear_rtp_dest, srv_command::soap_set_listener, srv_command::soap_dialog_cid_set,
                srv_command::soap_send_reinvite, srv_command::soap_send_refer, srv_command::soap_move_ivr,
                srv_command::soap_call_mute, srv_command::soap_conf_mute, srv_command::soap_update_socket,
                srv_command::soap_delete_callport, srv_command::soap_set_playfile, srv_command::soap_set_mohfile,
                srv_command::soap_set_playback_speed, srv_command::soap_play_conference_annoucement,
                srv_command::soap_audio_flush, srv_command::soap_delete_file, srv_command::soap_set_recording,
                srv_command::soap_set_conf_recording, srv_command::soap_end_conf_recording,
                srv_command::soap_set_mute_recording, srv_command::soap_change_record_filename,
                srv_command::soap_set_pcap, srv_command::soap_fax_detection, srv_command::ssoap_start_t38,
                srv_command::soap_add_fax_page>();
        drain();
    }
    // Delivers what was posted and returns it, forgetting it here.
    static std::vector<posted_command> drain() {
        pbxsrv_flush();
        pbxsrv_soap();
        std::vector<posted_command> out;
        out.swap(commands());
        return out;
    }
};
