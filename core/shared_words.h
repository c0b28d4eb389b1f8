// The words that many subsystems compare against or copy into messages:
// transport names, SIP header names and reason phrases, content types,
// call-object types, call states, prompt file names, form field names.
//
// Each exists once in the process as a constant `str`; a copy shares its
// buffer, so using one costs neither an allocation nor a byte copy.  They are
// built before any other static initialiser of the program runs (after the
// string constants of str.h) and are never changed or destroyed.  A word that
// two groups use exists once for each group.
#pragma once

#include "core/str.h"

// X(name, text) for every word, in the order in which they are built.
#define CALVORN_SHARED_WORDS(X)                                                          \
    /* transports and schemes */                                                         \
    X(udp_str, "udp")                                                                    \
    X(tcp_str, "tcp")                                                                    \
    X(tls_str, "tls")                                                                    \
    X(ws_str, "ws")                                                                      \
    X(sip_str, "sip")                                                                    \
    X(sips_str, "sips")                                                                  \
    X(http_str, "http")                                                                  \
    X(https_str, "https")                                                                \
    X(http_upper_str, "HTTP")                                                            \
    X(soap_str, "soap")                                                                  \
    X(soaps_str, "soaps")                                                                \
    X(ip_str, "ip")                                                                      \
    X(sip_colon_str, "sip:")                                                             \
    X(transport_str, "transport")                                                        \
    X(transport_param_str, ";transport=")                                                \
    X(http_url_str, "http://")                                                           \
    X(https_url_str, "https://")                                                         \
    /* language and country codes */                                                     \
    X(lang_en_str, "en")                                                                 \
    X(lang_uk_str, "uk")                                                                 \
    X(lang_au_str, "au")                                                                 \
    /* request methods */                                                                \
    X(method_register_str, "REGISTER")                                                   \
    X(method_post_str, "POST")                                                           \
    X(method_get_str, "GET")                                                             \
    /* host and directory names */                                                       \
    X(localhost_str, "localhost")                                                        \
    X(tftp_dir_str, "tftp/")                                                             \
    X(recordings_dir_str, "recordings")                                                  \
    X(images_dir_str, "images")                                                          \
    /* file names and suffixes */                                                        \
    X(message_wav_str, "message.wav")                                                    \
    X(playback_wav_str, "playback.wav")                                                  \
    X(playpage_wav_str, "playpage.wav")                                                  \
    X(playrec_wav_str, "playrec.wav")                                                    \
    X(certificate_cert_str, "certificate.cert")                                          \
    X(moh_wav_str, "moh.wav")                                                            \
    X(wav_suffix_str, ".wav")                                                            \
    X(bmp_suffix_str, ".bmp")                                                            \
    X(x_cgi_str, "x.cgi")                                                                \
    X(remote_call_htm_str, "remote_call.htm")                                            \
    X(call_state_htm_str, "call_state.htm")                                              \
    /* audio prompts: the first two characters name the prompt directory */              \
    X(prompt_ringback_str, "$t/ringback.wav")                                            \
    X(prompt_pb_hold_redirect_str, "$a/pb_hold_redirect.wav")                            \
    X(prompt_noise_str, "$m/noise.wav")                                                  \
    X(prompt_dingdong_str, "$m/dingdong.wav")                                            \
    X(prompt_dongding_str, "$m/dongding.wav")                                            \
    X(prompt_mb_beep_str, "$m/mb_beep.wav")                                              \
    X(prompt_bi_charge1_str, "$m/bi_charge1.wav")                                        \
    X(prompt_bi_charge3_str, "$m/bi_charge3.wav")                                        \
    X(prompt_bi_from_str, "$a/bi_from.wav")                                              \
    X(prompt_bi_press_0_str, "$a/bi_press_0.wav")                                        \
    X(prompt_bi_press_1_str, "$a/bi_press_1.wav")                                        \
    X(prompt_bi_press_2_str, "$a/bi_press_2.wav")                                        \
    X(prompt_bi_press_3_str, "$a/bi_press_3.wav")                                        \
    X(prompt_bi_press_4_str, "$a/bi_press_4.wav")                                        \
    X(prompt_bi_press_5_str, "$a/bi_press_5.wav")                                        \
    X(prompt_bi_press_6_str, "$a/bi_press_6.wav")                                        \
    X(prompt_bi_press_7_str, "$a/bi_press_7.wav")                                        \
    X(prompt_bi_press_8_str, "$a/bi_press_8.wav")                                        \
    X(prompt_bi_press_9_str, "$a/bi_press_9.wav")                                        \
    X(prompt_bi_press_star_str, "$a/bi_press_star.wav")                                  \
    X(prompt_bi_minus_str, "$a/bi_minus.wav")                                            \
    X(prompt_ex_your_credit_str, "$a/ex_your_credit.wav")                                \
    X(prompt_ex_hangup_str, "$a/ex_hangup.wav")                                          \
    X(prompt_mb_callback_number_str, "$a/mb_callback_number.wav")                        \
    /* field, parameter and column names of forms and tables */                          \
    X(field_trunk_str, "trunk")                                                          \
    X(field_dialplan_str, "dialplan")                                                    \
    X(field_domain_str, "domain")                                                        \
    X(field_search_str, "search")                                                        \
    X(field_maxlen_str, "maxlen")                                                        \
    X(field_user_str, "user")                                                            \
    X(field_login_name_str, "login_name")                                                \
    X(field_phone_str, "phone")                                                          \
    X(field_lang_str, "lang")                                                            \
    X(field_date_str, "date")                                                            \
    X(field_id_str, "id")                                                                \
    X(field_login_id_str, "login_id")                                                    \
    X(field_login_admin_str, "login_admin")                                              \
    X(field_login_domain_str, "login_domain")                                            \
    X(field_queue_str, "queue")                                                          \
    X(field_orbit_str, "orbit")                                                          \
    X(field_filename_str, "filename")                                                    \
    X(field_host_str, "host")                                                            \
    X(field_scheme_str, "scheme")                                                        \
    X(field_name_str, "name")                                                            \
    X(field_reject_str, "reject")                                                        \
    X(field_display_str, "display")                                                      \
    X(field_max_accounts_str, "max_accounts")                                            \
    X(field_max_extensions_str, "max_extensions")                                        \
    X(field_max_calls_str, "max_calls")                                                  \
    X(field_max_regs_str, "max_regs")                                                    \
    X(field_tcp_socket_str, "tcp_socket")                                                \
    X(field_personal_str, "personal")                                                    \
    X(field_dest_str, "dest")                                                            \
    X(field_src_str, "src")                                                              \
    X(field_auth_str, "auth")                                                            \
    X(field_file_str, "file")                                                            \
    /* call-object types */                                                              \
    X(type_mailbox_str, "mailbox")                                                       \
    X(type_attendant_str, "attendant")                                                   \
    X(type_caller_str, "caller")                                                         \
    X(type_extcall_str, "extcall")                                                       \
    X(type_hunt_str, "hunt")                                                             \
    X(type_acd_str, "acd")                                                               \
    X(type_hoot_str, "hoot")                                                             \
    X(type_orbit_str, "orbit")                                                           \
    X(type_conference_str, "conference")                                                 \
    X(type_starcode_str, "starcode")                                                     \
    X(type_srvflag_str, "srvflag")                                                       \
    X(type_ivrnode_str, "ivrnode")                                                       \
    X(type_alert_str, "alert")                                                           \
    /* SIP reason phrases */                                                             \
    X(reason_ok_str, "Ok")                                                               \
    X(reason_request_terminated_str, "Request Terminated")                               \
    X(reason_call_completed_elsewhere_str, "Call Completed Elsewhere")                   \
    X(reason_busy_here_str, "Busy Here")                                                 \
    X(reason_permission_denied_str, "Permission Denied")                                 \
    X(reason_authentication_required_str, "Authentication Required")                     \
    X(reason_not_found_str, "Not Found")                                                 \
    X(reason_not_available_str, "Not Available")                                         \
    X(reason_too_many_registrations_str, "Too Many Registrations")                       \
    X(reason_bad_event_str, "Bad Event")                                                 \
    X(reason_registration_not_possible_str, "Registration Not Possible")                 \
    X(reason_line_unavailable_str, "Line Unavailable")                                   \
    X(reason_service_unavailable_str, "Service Unavailable")                             \
    X(reason_forbidden_str, "Forbidden")                                                 \
    X(reason_temporarily_unavailable_str, "Temporarily Unavailable")                     \
    X(reason_request_timeout_str, "Request Timeout")                                     \
    X(reason_session_progress_str, "Session Progress")                                   \
    X(reason_ringing_str, "Ringing")                                                     \
    X(reason_accepted_str, "Accepted")                                                   \
    X(reason_not_implemented_str, "Not Implemented")                                     \
    X(reason_transaction_does_not_exist_str, "Call/Transaction Does Not Exist")          \
    X(reason_trying_str, "Trying")                                                       \
    X(reason_loop_detected_str, "Loop Detected")                                         \
    X(reason_unsupported_media_type_str, "Unsupported Media Type")                       \
    X(reason_already_exists_str, "Already Exists")                                       \
    /* dial and path characters */                                                       \
    X(dial_star_str, "*")                                                                \
    X(dial_hash_str, "#")                                                                \
    X(dial_plus_str, "+")                                                                \
    X(dial_plus_second_str, "+")                                                         \
    X(dial_minus_str, "-")                                                               \
    X(path_slash_str, "/")                                                               \
    /* forwarding conditions */                                                          \
    X(forward_always_str, "always")                                                      \
    X(forward_unreg_str, "unreg")                                                        \
    X(forward_only_5xx_str, "only_5xx")                                                  \
    X(forward_except_busy_str, "except_busy")                                            \
    /* media */                                                                          \
    X(media_wavein_str, "wavein")                                                        \
    X(media_rtp_str, "rtp")                                                              \
    X(media_tape_str, "tape")                                                            \
    X(media_sendrecv_str, "sendrecv")                                                    \
    X(media_recvonly_str, "recvonly")                                                    \
    X(media_sendonly_str, "sendonly")                                                    \
    X(media_inactive_str, "inactive")                                                    \
    X(media_multicast_str, "multicast")                                                  \
    X(sdp_attribute_str, "a=")                                                           \
    X(sdp_rtpmap_str, "rtpmap")                                                          \
    X(sdp_ptime_str, "ptime")                                                            \
    X(sdp_rtcp_str, "rtcp")                                                              \
    X(sdp_rtcp_xr_str, "rtcp-xr")                                                        \
    X(srtp_aes_cm_128_hmac_sha1_0_str, "AES_CM_128_HMAC_SHA1_0")                         \
    X(srtp_aes_cm_128_hmac_sha1_32_str, "AES_CM_128_HMAC_SHA1_32")                       \
    X(srtp_aes_cm_128_hmac_sha1_80_str, "AES_CM_128_HMAC_SHA1_80")                       \
    /* call and dialog states */                                                         \
    X(state_idle_str, "idle")                                                            \
    X(state_ringback_str, "ringback")                                                    \
    X(state_alerting_str, "alerting")                                                    \
    X(state_connected_str, "connected")                                                  \
    X(state_terminated_str, "terminated")                                                \
    X(state_onhold_str, "onhold")                                                        \
    X(state_holding_str, "holding")                                                      \
    X(state_seized_str, "seized")                                                        \
    X(state_confirmed_str, "confirmed")                                                  \
    X(state_barge_str, "barge")                                                          \
    X(state_teach_str, "teach")                                                          \
    X(state_mixin_str, "mixin")                                                          \
    X(state_listen_str, "listen")                                                        \
    X(state_redirected_str, "redirected")                                                \
    X(state_normal_str, "normal")                                                        \
    /* content types and event packages */                                               \
    X(content_text_xml_str, "text/xml")                                                  \
    X(event_message_summary_str, "message-summary")                                      \
    X(event_dialog_str, "dialog")                                                        \
    X(event_as_feature_event_str, "as-feature-event")                                    \
    X(content_dialog_info_str, "application/dialog-info+xml")                            \
    X(content_simple_message_summary_str, "application/simple-message-summary")          \
    X(content_form_urlencoded_str, "application/x-www-form-urlencoded")                  \
    X(content_text_plain_str, "text/plain")                                              \
    X(content_image_png_str, "image/png")                                                \
    X(content_multipart_mixed_str, "multipart/mixed")                                    \
    X(content_sdp_str, "application/sdp")                                                \
    X(content_multipart_str, "multipart")                                                \
    X(content_sipfrag_str, "message/sipfrag")                                            \
    X(content_dtmf_relay_str, "application/dtmf-relay")                                  \
    X(event_refer_str, "refer")                                                          \
    X(event_eventlist_str, "eventlist")                                                  \
    X(event_pbx_config_str, "x-pbx-config")                                              \
    /* mailbox and e-mail options */                                                     \
    X(option_msg_str, "msg")                                                             \
    X(option_on_str, "on")                                                               \
    X(option_off_str, "off")                                                             \
    X(option_attach_str, "attach")                                                       \
    X(option_none_str, "none")                                                           \
    X(option_read_str, "read")                                                           \
    X(option_delete_str, "delete")                                                       \
    X(option_keep_str, "keep")                                                           \
    /* SIP header names */                                                               \
    X(header_user_agent_str, "User-Agent")                                               \
    X(header_server_str, "Server")                                                       \
    X(header_alert_info_str, "Alert-Info")                                               \
    X(header_call_info_str, "Call-Info")                                                 \
    X(header_answer_mode_str, "Answer-Mode")                                             \
    X(header_subscription_state_str, "Subscription-State")                               \
    X(header_remote_party_id_str, "Remote-Party-ID")                                     \
    X(header_privacy_str, "Privacy")                                                     \
    X(header_reason_str, "Reason")                                                       \
    X(header_p_preferred_identity_str, "P-Preferred-Identity")                           \
    X(header_p_asserted_identity_str, "P-Asserted-Identity")                             \
    X(header_p_charging_vector_str, "P-Charging-Vector")                                 \
    X(header_sip_etag_str, "SIP-ETag")                                                   \
    X(header_www_authenticate_str, "WWW-Authenticate")                                   \
    X(header_authorization_str, "Authorization")                                         \
    X(header_proxy_authenticate_str, "Proxy-Authenticate")                               \
    X(header_proxy_authorization_str, "Proxy-Authorization")                             \
    X(header_authentication_info_str, "Authentication-Info")                             \
    X(header_refer_to_str, "Refer-To")                                                   \
    X(header_proxy_require_str, "Proxy-Require")                                         \
    X(header_warning_str, "Warning")                                                     \
    X(header_event_str, "Event")                                                         \
    X(header_supported_str, "Supported")                                                 \
    X(header_require_str, "Require")                                                     \
    X(header_rack_str, "RAck")                                                           \
    X(header_rseq_str, "RSeq")                                                           \
    X(header_allow_events_str, "Allow-Events")                                           \
    X(header_retry_after_str, "Retry-After")                                             \
    X(header_diversion_str, "Diversion")                                                 \
    X(header_in_reply_to_str, "In-Reply-To")                                             \
    X(header_allow_str, "Allow")                                                         \
    X(header_accept_str, "Accept")                                                       \
    X(header_replaces_str, "Replaces")                                                   \
    X(header_from_str, "From")                                                           \
    X(header_to_str, "To")                                                               \
    X(header_call_id_str, "Call-Id")                                                     \
    X(header_cseq_str, "CSeq")                                                           \
    X(header_content_type_str, "Content-Type")                                           \
    X(header_subject_str, "Subject")                                                     \
    X(header_content_length_str, "Content-Length")                                       \
    X(header_contact_str, "Contact")                                                     \
    X(header_expires_str, "Expires")                                                     \
    X(header_route_str, "Route")                                                         \
    X(header_record_route_str, "Record-Route")                                           \
    X(header_history_info_str, "History-Info")                                           \
    X(header_via_str, "Via")                                                             \
    X(header_max_forwards_str, "Max-Forwards")                                           \
    X(compact_from_str, "f")                                                             \
    X(compact_to_str, "t")                                                               \
    X(compact_call_id_str, "i")                                                          \
    X(compact_content_type_str, "c")                                                     \
    X(compact_content_length_str, "l")                                                   \
    X(compact_contact_str, "m")                                                          \
    X(compact_via_str, "v")                                                              \
    /* SIP header values and parameters */                                               \
    X(active_expires_str, "active;expires=")                                             \
    X(terminated_noresource_str, "terminated;reason=noresource")                         \
    X(param_privacy_str, "privacy")                                                      \
    X(param_reg_id_str, "reg-id")                                                        \
    X(param_received_str, "received")                                                    \
    X(param_maddr_str, "maddr")                                                          \
    X(param_rport_str, "rport")                                                          \
    X(param_branch_str, "branch")                                                        \
    X(param_expires_str, "expires")                                                      \
    X(param_lr_str, "lr")                                                                \
    X(param_path_str, "path")                                                            \
    X(option_100rel_str, "100rel")                                                       \
    X(nortel_firewall_str, "com.nortelnetworks.firewall")                                \
    X(anonymous_name_addr_str, "\"Anonymous\" <sip:anonymous@anonymous.invalid>")        \
    /* digest authentication */                                                          \
    X(digest_str, "Digest")                                                              \
    X(digest_response_str, "response")                                                   \
    X(digest_nonce_str, "nonce")                                                         \
    X(digest_username_str, "username")                                                   \
    X(digest_realm_str, "realm")                                                         \
    X(digest_uri_str, "uri")                                                             \
    X(digest_qop_str, "qop")                                                             \
    X(digest_opaque_str, "opaque")                                                       \
    X(digest_nextnonce_str, "nextnonce")                                                 \
    /* web page output */                                                                \
    X(space5_str, "space5")                                                              \
    X(space10_str, "space10")                                                            \
    X(space20_str, "space20")                                                            \
    X(space50_str, "space50")                                                            \
    X(selected_attribute_str, " selected=\"selected\"")                                  \
    /* call directions, feature and call-type names, hang-up reasons, record types */    \
    X(call_lo_str, "lo")                                                                 \
    X(call_in_str, "in")                                                                 \
    X(call_out_str, "out")                                                               \
    X(call_tftp_str, "tftp")                                                             \
    X(call_specify_str, "specify")                                                       \
    X(call_dnd_str, "dnd")                                                               \
    X(call_dnd_second_str, "dnd")                                                        \
    X(call_login_str, "login")                                                           \
    X(call_login_second_str, "login")                                                    \
    X(call_record_str, "record")                                                         \
    X(call_page_str, "page")                                                             \
    X(call_wakeup_str, "wakeup")                                                         \
    X(call_callback_str, "callback")                                                     \
    X(call_cell_callback_str, "cell_callback")                                           \
    X(call_conf_join_str, "conf_join")                                                   \
    X(call_outbound_str, "outbound")                                                     \
    X(call_cancel_str, "cancel")                                                         \
    X(call_bye_str, "bye")                                                               \
    X(call_reject_str, "reject")                                                         \
    X(call_busy_str, "busy")                                                             \
    X(call_oneway_str, "oneway")                                                         \
    X(call_nomedia_str, "nomedia")                                                       \
    X(call_duration_str, "duration")                                                     \
    X(call_timeout_str, "timeout")                                                       \
    X(call_resource_str, "resource")                                                     \
    X(call_rg_str, "RG")                                                                 \
    X(call_nr_str, "NR")                                                                 \
    X(call_incoming_record_str, "i")                                                     \
    X(call_outgoing_record_str, "o")

#define CALVORN_DECLARE_WORD(name, text) extern const str& name;
CALVORN_SHARED_WORDS(CALVORN_DECLARE_WORD)
#undef CALVORN_DECLARE_WORD

// Raw address bytes for `ip_adr` values.
extern const str& ipv4_any_bytes;       // 0.0.0.0
extern const str& ipv6_any_bytes;       // ::
extern const str& ipv4_loopback_bytes;  // 127.0.0.1
// The destination towards which the local address that faces the outside is
// looked up (a connected UDP socket; no packet is sent): 192.0.2.1, a
// documentation address that the default route covers like any public one.
extern const str& public_probe_ipv4_bytes;

// The number of words in the table (for checks).
int shared_word_count();
