/*
 * Fills the function tables and command slots through which the folders below reach the media
 * code, so their calls arrive here without naming a media function themselves. install_media
 * stores addresses and runs none of the media functions it names; the RTP thread, the media file
 * thread, the SIP paths and the command dispatch call them later. The two thread entries and the
 * count texts at the top are small adapters that give existing functions the shape a table
 * expects. The tables are shared objects filled without a lock, so the installation has to be over
 * before another thread reads them.
 */
#include "media/installs.h"

#include "channel/rtp_thread.h"
#include "channel/server_settings.h"
#include "channel/server_threads.h"
#include "channel/srv_commands.h"
#include "core/callback.h"
#include "crypto/aes.h"
#include "media/call_port/call_port_sip_hooks.h"
#include "media/dialog_commands.h"
#include "media/call_port/call_port_table.h"
#include "media/codec_registry.h"
#include "media/codec_preference.h"
#include "media/conference_mixer.h"
#include "media/dtls_output.h"
#include "media/fax_commands.h"
#include "media/in_dialog_commands.h"
#include "media/ivr_move.h"
#include "media/audio_file_queue.h"
#include "media/media_file_thread.h"
#include "media/media_ports.h"
#include "media/moh_source.h"
#include "media/rtp_loop_media.h"
#include "media/rtp_sending.h"
#include "media/sip_capture.h"
#include "media/vq_report.h"
#include "sip/call_admission.h"
#include "sip/inbound_processing.h"
#include "sip/invite_guards.h"
#include "sip/receive_path.h"
#include "sip/digest_gates.h"
#include "sip/send_packet.h"
#include "system/memory_report.h"
#include "system/threads.h"

namespace {
// Entry of the RTP thread. The order matters: AES tables, then preparation, then the loop, which
// takes over the thread for good.
[[noreturn]] void rtp_thread_main() {
    // Runs first, so the tables are complete before the preparation and the loop on this thread
    // can need them. Code that runs before this thread starts cannot count on this call.
    aes_build_tables();
    prepare_rtp_thread();
    // Must not return: leaving a [[noreturn]] function is undefined behaviour. Work for this
    // thread belongs above this line.
    run_pbxsrv_rtp();
}

// The loop behind this entry has no exit; it sleeps between jobs and lives as long as the process.
[[noreturn]] void media_file_thread_main() { run_media_file_thread(); }

// The report stores this function, not its result, so the figure is counted anew at each call:
// with three conferences the text is "3".
str conference_count_text() { return str("%d", format_arg_int(confmix_count())); }
// The memory report takes srv_run_mutex around this read.
str call_port_index_size() { return str("%d", format_arg_int(call_port_map_size())); }
str moh_stream_count() { return str("%d", format_arg_int(rtp_audio_stream_count())); }
}  // namespace

// Each assignment sets one field and leaves the others of its table as they were, so a hook added
// to one of these tables needs its own line here.
void install_media() {
    // Has to be a reference. A copy would take the two entries and vanish at the end of the
    // function, leaving the shared table unfilled.
    thread_entries& threads = thread_entries_to_install();
    threads.rtp = rtp_thread_main;
    threads.media_file = media_file_thread_main;
    sip_receive_services& receive = sip_receive_services_to_install();
    receive.find_port = find_port;
    receive.port_domain = call_port_domain;
    receive.capture = call_port_capture_sip;
    receive.port_holds_call_id = call_port_holds_call_id;
    // The handlers shown in the media folder take the raw payload text and return nothing; each
    // unpacks its own items. A new command needs its srv_command value and a registration like
    // this one.
    set_srv_command_handler(srv_command::soap_pcap_sip, soap_pcap_sip);
    set_srv_command_handler(srv_command::soap_set_pcap, soap_set_pcap);
    set_srv_command_handler(srv_command::soap_audio_flush, soap_audio_flush);
    set_srv_command_handler(srv_command::soap_delete_file, soap_delete_file);
    set_srv_command_handler(srv_command::soap_set_codecs, soap_set_codecs);
    set_srv_command_handler(srv_command::soap_send_reinvite, soap_send_reinvite);
    set_srv_command_handler(srv_command::soap_send_refer, soap_send_refer);
    set_srv_command_handler(srv_command::soap_refer_response, soap_refer_response);
    set_srv_command_handler(srv_command::soap_refer_notify, soap_refer_notify);
    set_srv_command_handler(srv_command::soap_send_info, soap_send_info);
    set_srv_command_handler(srv_command::soap_send_aoc, soap_send_aoc);
    set_srv_command_handler(srv_command::soap_send_notify_talk, soap_send_notify_talk);
    sip_send_services& send = sip_send_services_to_install();
    // Named without an object, which works only for a static member: a plain function pointer
    // carries no call_port, so the function has to find its port itself.
    send.ack_missing = call_port::final_response_unacknowledged;
    send.port_on_websocket = port_on_websocket;
    send.port_media = port_media;
    send.port_for_call = port_for_call;
    sip_inbound_services& inbound = sip_inbound_services_to_install();
    // The port_ functions in this table are free functions for the same reason: the caller holds
    // no call_port object, and a member function would not fit the pointer.
    inbound.vq_session_report = port_vq_session_report;
    inbound.port_local_tag = port_local_tag;
    inbound.ports_of_call = ports_of_call;
    inbound.port_in_use = port_in_use;
    inbound.set_proxy_mode = port_set_proxy_mode;
    inbound.set_webrtc = port_set_webrtc;
    inbound.process_response = port_process_response;
    inbound.port_ice = port_ice;
    inbound.set_port_ice = port_set_ice;
    inbound.port_connected = port_connected;
    inbound.hangup_reason = port_hangup_reason;
    inbound.record_bye_delay = port_record_bye_delay;
    inbound.erase_port = port_erase;
    sip_auth_services_to_install().keep_port_digest = port_keep_digest;
    sip_print_port_hooks& print = sip_print_port_hooks_to_install();
    print.sdp_source = port_sdp_source;
    print.set_video_payloads = port_set_video_payloads;
    set_srv_command_handler(srv_command::soap_play_conference_annoucement, soap_play_conference_annoucement);
    set_srv_command_handler(srv_command::soap_conf_mute, soap_conf_mute);
    set_srv_command_handler(srv_command::soap_set_conf_recording, soap_set_conf_recording);
    set_srv_command_handler(srv_command::soap_end_conf_recording, soap_end_conf_recording);
    // The three sources return text, so the counts are wrapped in the small functions above
    // instead of being installed directly.
    set_meminfo_source(meminfo_member::confmixs, conference_count_text);
    set_meminfo_source(meminfo_member::call_port_index, call_port_index_size);
    set_meminfo_source(meminfo_member::moh_rtps, moh_stream_count);
    // The name is a hand-written text that the compiler does not tie to the function, so a rename
    // has to change both. The same holds for the registrations at the end.
    register_callback_name(confmix::on_tick, "confmix::on_tick");
    overload_guard_hooks& guard = overload_guard_hooks_to_install();
    // call_port_map_size serves three users: this guard, the call_legs count of the invite guards
    // and the call port figure of the memory report. A change to what it counts reaches all three.
    guard.call_count = call_port_map_size;
    guard.first_sending_port = first_sending_port;
    guard.drop_call = resource_hangup;
    // Unlike the handlers in media_commands.cpp, this one does not check srv_run_mutex itself and
    // relies on the dispatcher for that.
    set_srv_command_handler(srv_command::soap_move_ivr, soap_move_ivr);
    set_srv_command_handler(srv_command::soap_wrtc_dtls_output, soap_wrtc_dtls_output);
    set_srv_command_handler(srv_command::soap_start_dialog_set, soap_start_dialog_set);
    set_srv_command_handler(srv_command::soap_dialog_state_set, soap_dialog_state_set);
    set_srv_command_handler(srv_command::soap_release_held_invites, soap_release_held_invites);
    set_srv_command_handler(srv_command::soap_set_dialog_credentials, soap_set_dialog_credentials);
    set_srv_command_handler(srv_command::soap_dialog_cid_set, soap_dialog_cid_set);
    set_srv_command_handler(srv_command::soap_update_socket, soap_update_socket);
    call_port_services& ports = call_port_services_to_install();
    ports.allocate_port = allocate_call_port;
    ports.prepare_incoming = port_prepare_incoming;
    ports.set_outbound_proxy = port_set_outbound_proxy;
    ports.clear_trying = port_clear_trying;
    ports.process_request = port_process_request;
    ports.final_invite_status = port_final_invite_status;
    ports.is_webrtc = port_is_webrtc;
    ports.ice_restart = port_ice_restart;
    invite_guard_services_to_install().call_legs = call_port_map_size;
    rtp_loop_services& loop = rtp_loop_services_to_install();
    loop.prepare = fd_audio_prepare;
    loop.serve = serve_media_sockets;
    // The accessor is called twice, and both stores have to land in the same table, so it must
    // hand out one shared object and not a fresh one.
    server_settings_hooks_to_install().setup_multicast_ports = setup_multicast_ports;
    server_settings_hooks_to_install().build_codec_list = build_codec_list;
    set_srv_command_handler(srv_command::soap_change_rtp_dest, soap_change_rtp_dest);
    set_srv_command_handler(srv_command::soap_clear_rtp_dest, soap_clear_rtp_dest);
    set_srv_command_handler(srv_command::soap_connect_calls, soap_connect_calls);
    set_srv_command_handler(srv_command::soap_set_listener, soap_set_listener);
    set_srv_command_handler(srv_command::soap_set_playfile, soap_set_playfile);
    // The double s is part of both the command value and the function name.
    set_srv_command_handler(srv_command::ssoap_start_t38, ssoap_start_t38);
    set_srv_command_handler(srv_command::soap_add_fax_page, soap_add_fax_page);
    set_srv_command_handler(srv_command::soap_set_playback_speed, soap_set_playback_speed);
    set_srv_command_handler(srv_command::soap_set_mohfile, soap_set_mohfile);
    set_srv_command_handler(srv_command::soap_set_recording, soap_set_recording);
    set_srv_command_handler(srv_command::soap_change_record_filename, soap_change_record_filename);
    set_srv_command_handler(srv_command::soap_call_mute, soap_call_mute);
    set_srv_command_handler(srv_command::soap_set_mute_recording, soap_set_mute_recording);
    set_srv_command_handler(srv_command::soap_fax_detection, soap_fax_detection);
    // This handler takes the port as a plain number, while the other handlers of
    // media_commands.cpp find theirs through lookup_index.
    set_srv_command_handler(srv_command::soap_delete_callport, soap_delete_callport);
    register_callback_name(next_rtp_batch, "call_port::next_rtp_batch");
    register_callback_name(call_port::send_rtcp_update, "call_port::send_rtcp_update");
    register_callback_name(call_port::rtp_hangup, "call_port::rtp_hangup");
    register_callback_name(call_port::abs_hangup, "call_port::abs_hangup");
    register_callback_name(call_port::cleanup_hangup, "call_port::cleanup_hangup");
}
