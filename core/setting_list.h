// The system settings: every name in registry order with its default.
//
// This is the one list of the settings.  The registry (system/registry.h)
// builds its name and default tables from it, and every folder refers to a
// setting by the constant it generates here, `setting_` followed by the
// name (`setting_log_keep`, `setting_ip_http_port`), never by a number.
// The list sits in core so that the folders below the registry (the logging
// here, the table database, the network layer) can name the settings that
// they read through their reader hooks.
//
// The index of a setting is its position in the list.  The settings file,
// the server half's copy, scripts, REST, remote configuration and
// provisioning templates address a setting by its name; indexes never leave
// the process except as the position in the server half's copy.
//
// Each entry is one of:
//   S(name, default)  a setting;
//   E(name, default)  a setting whose value holds a password or key: the
//                     settings file keeps it enciphered with the column
//                     cipher (in memory it is always plain);
//   A(name, default)  a setting that only the super administrator writes,
//                     by any road that acts for an administrator (REST,
//                     the classic settings form); the other system
//                     administrators read it.  These are the key of the
//                     enciphered values, the networks the super
//                     administrator signs in from, and the places the
//                     server writes its log, the TLS session keys and the
//                     recordings, which may be any path and hold what
//                     callers send;
//   R(index)          a reserved position without a name.  Nothing reads or
//                     writes it by name and the settings file does not hold
//                     it; it keeps the indexes of the settings after it where
//                     the installed base has them.
// A setting without a default starts as the empty text.  The defaults that
// name the maker's own addresses are this system's choice.
#pragma once

#include <cstdint>

// clang-format off
#define CALVORN_SETTINGS(S, E, A, R) \
    A(random, "") \
    A(log_filename, "") \
    S(log_length, "100") \
    S(log_duration, "") \
    S(log_keep, "3") \
    S(log_sip_register, "false") \
    S(log_sip_subnot, "false") \
    S(log_sip_other, "false") \
    S(log_sip_dialog, "false") \
    S(log_sip_watchlist, "") \
    S(log_sip_routing, "false") \
    S(log_event_general, "5") \
    S(log_event_sip, "5") \
    S(log_event_media, "5") \
    S(log_event_app, "5") \
    S(log_event_email, "5") \
    S(log_event_webserver, "5") \
    S(log_event_register, "5") \
    S(log_event_snmp, "5") \
    S(log_event_ldap, "5") \
    S(log_event_config, "5") \
    S(log_event_trunk, "5") \
    S(log_event_soap, "5") \
    S(log_event_tftp, "5") \
    S(log_event_webclient, "5") \
    S(log_event_pstn, "5") \
    S(log_event_tls, "5") \
    S(log_event_acme, "5") \
    S(log_event_rps, "5") \
    S(log_event_dns, "5") \
    S(log_event_billing, "5") \
    S(log_event_script, "5") \
    S(log_event_csta, "5") \
    S(log_event_crm, "5") \
    A(key_log_file, "") \
    S(reboot_event, "") \
    S(reboot_action, "") \
    S(dtmf_gain, "512") \
    S(terminate_dtmf, "false") \
    S(time_before_dtmf, "330") \
    S(tone_gain, "256") \
    S(tone_thres, "50") \
    S(tone_repeat, "5") \
    S(affinity_mask, "") \
    S(mos_threshold, "30") \
    S(email_cpu_limit, "true") \
    S(email_trunk_change, "true") \
    R(47) \
    S(email_regstatus, "true") \
    S(email_restart_system, "true") \
    S(email_new_recording, "true") \
    S(email_coline_allocation, "true") \
    S(email_trunk_failover, "true") \
    S(email_emergency_call, "true") \
    S(email_rtp_timeout, "true") \
    S(email_call_timeout, "true") \
    S(email_address_change, "true") \
    S(email_bye_no_media, "true") \
    S(email_cpu_report, "true") \
    S(email_blacklist_ip, "true") \
    S(email_page_failure, "true") \
    S(email_low_credit, "true") \
    S(email_trunk_calls, "true") \
    S(email_rec_del, "true") \
    S(blacklist_expires, "3600") \
    S(blacklist_attempts, "10") \
    S(blacklist_period, "1000") \
    S(ignore_wrong_domain, "false") \
    S(ignore_wrong_domain_sip_ldap, "true") \
    S(blacklist_user_agent, "sipcli sipvicious sip-scan sipsak sundayddr friendly-scanner iWar CSipSimple SIVuS Gulp sipv smap friendly-request VaxIPUserAgent VaxSIPUserAgent siparmyknife PortSIP pplsip") \
    S(blacklist_conthres, "100") \
    S(blacklist_contdur, "10") \
    S(version, "") \
    S(code_ipadr, "") \
    S(code_restore, "") \
    S(code_fabtest, "") \
    S(code_version, "*#2590318#") \
    S(sys_name, "") \
    S(sys_adr, "") \
    S(max_loop, "10") \
    S(extended_status, "") \
    S(trunk_reinvite, "false") \
    S(ip_http_port, "80") \
    S(ip_https_port, "443") \
    S(ip_sip_udp_port, "5060") \
    S(ip_sip_udp_filter, "false") \
    S(ip_sip_tcp_port, "5060") \
    S(ip_sip_tls_port, "5061") \
    S(ip_snmp_port, "161") \
    S(ip_snmp_community, "marlow") \
    S(ip_tftp_port, "") \
    S(ip_ftp_port, "") \
    S(ip_ldap_port, "2345") \
    S(ip_ldaps_port, "2346") \
    S(ip_replacement_list, "") \
    S(ip_routing_list, "") \
    S(ip_public_ip_service_url, "") \
    S(ip_public_ip_interval, "300") \
    S(ip_dhcp_monitor, "67") \
    S(tls_rc4, "false") \
    S(tls_min_version, "tls10") \
    S(tls_max_version, "max") \
    S(tlsc_min_version, "tls10") \
    S(tlsc_max_version, "max") \
    S(dtls_min_version, "tls10") \
    S(dtls_max_version, "max") \
    S(siptrans, "") \
    S(c2d_root, "") \
    S(max_udp_invite, "10") \
    S(tftp_write, "false") \
    S(tftp_log, "false") \
    S(port_begin, "49152") \
    S(port_end, "64512") \
    S(port_bind4, "") \
    S(port_bind6, "") \
    S(ip_manual_ip1, "") \
    S(ip_manual_ip2, "") \
    S(http_tls_web, "") \
    S(hsts, "") \
    S(http_content, "none") \
    S(http_rate, "5") \
    S(http_threads, "1000") \
    S(pw_user, "admin") \
    S(pw_pass, "") \
    A(pw_adr, "") \
    S(password_policy, "medium") \
    S(password_history, "4") \
    S(password_duration, "") \
    S(recovery_duration, "3600") \
    S(allow_empty_passwords, "false") \
    S(rest_show_passwords, "false") \
    S(session_timeout, "3600") \
    S(timeout_connected, "120") \
    S(timeout_hold, "3600") \
    S(timeout_conference, "3600") \
    S(allow_pass_through, "true") \
    S(cookie_duration, "2592000") \
    S(seize_timeout, "60") \
    S(location_provider, "") \
    S(location_username, "") \
    E(location_password, "") \
    S(tcpcon_web, "10") \
    S(tcpcon_sip, "256") \
    S(soap_trusted_ip, "localhost") \
    S(csta_trusted_ip, "") \
    S(snmp_trusted_ip, "") \
    S(cdr_keep, "4w") \
    S(rec_keep, "4w") \
    S(login_keep, "4w") \
    S(cdr_list_size, "30") \
    S(max_cdr_num, "25000") \
    S(max_rec_num, "25000") \
    S(conf_terminate, "*9") \
    S(conf_list, "*0") \
    S(conf_mute, "*1") \
    S(conf_unmute, "*2") \
    S(conf_muteall, "*7") \
    S(conf_unmuteall, "*8") \
    S(min_expires, "30") \
    S(max_expires, "360") \
    S(sub_expires, "3600") \
    S(save_registration, "false") \
    S(cdr_email_size, "1000") \
    S(symmetrical_rtp, "true") \
    S(keep_alive_threshold, "500") \
    S(ring180, "false") \
    S(packet_size, "20") \
    S(rtcp_loss_rle, "false") \
    S(rtcp_dup_rle, "false") \
    S(rtcp_rcpt_times, "false") \
    S(rtcp_rcvr_rtt, "true") \
    S(rtcp_stat_summary, "false") \
    S(rtcp_voip_metrics, "true") \
    S(always_send_ptime, "false") \
    S(max_regs, "5") \
    S(max_web_requests, "500") \
    S(short_header, "false") \
    S(support_update, "false") \
    S(search_audio, "false") \
    S(ext_field, "") \
    S(codec_preference, "0 8 9 18") \
    S(codec_lock, "true") \
    S(mcast_addresses, "") \
    S(mcast_ttl, "") \
    S(max_calls, "") \
    S(max_tar, "2097152") \
    S(nat_udp, "30") \
    S(nat_tcp2, "60") \
    S(web_timeout, "60") \
    S(soap_cdr_adr, "") \
    S(soap_cdr_username, "") \
    E(soap_cdr_password, "") \
    S(soap_mailbox_file, "") \
    R(193) \
    S(language_audio, "en") \
    S(language_tones, "en") \
    S(language_web, "en") \
    R(197) \
    S(ccdef, "") \
    S(pnp_description, "pnp.xml") \
    S(pnp_duration, "30") \
    S(pnp_after, "5") \
    S(pnp_machash, "15") \
    S(pnp_open_on_creation, "true") \
    S(list_new_macs, "true") \
    S(ring_description, "ringtones.xml") \
    S(dialplan_description, "dialplans.xml") \
    S(loop_detection, "true") \
    S(offer_sdes, "true") \
    S(mwi_notify, "false") \
    S(max_call_duration, "7200") \
    S(max_rec_duration, "3600") \
    S(ani_dom_admin, "true") \
    S(trunk_dom_admin, "true") \
    S(dp_dom_admin, "true") \
    S(ac_dom_admin, "true") \
    S(perm_sip_pass, "true") \
    S(multiple_hot_destking, "false") \
    S(register_via_count, "true") \
    S(send_recording, "true") \
    S(cdr_file_name, "$c/$m/$d.csv") \
    S(cdr_field_seperator, ",") \
    S(backup_program, "") \
    A(record_location, "$r/$o/$a/$d-$t-$i-$n.wav") \
    S(record_compress, "false") \
    S(record_annoucement, "true") \
    S(cdr_format, "$w$5g$10c$5d") \
    S(file_format, "") \
    S(blf_private_format, "{user} {name}") \
    S(line_private_format, "{user} {name}") \
    S(last_digits, "4") \
    S(languages_web, "en") \
    S(languages_tones, "en") \
    S(languages_audio, "en") \
    S(app_login_text, "") \
    S(app_copyright, "Copyright &copy; {0} The calvorn authors") \
    S(app_link, "https://www.calvorn.org") \
    S(app_doc, "") \
    S(app_ua, "") \
    S(app_product, "calvorn") \
    S(app_logo, "") \
    S(app_banner_def, "https://portal.calvorn.org/images/welcome.png") \
    S(app_banner_fax, "https://portal.calvorn.org/images/newfax.png") \
    S(app_banner_vm, "https://portal.calvorn.org/images/newvoicemail.png") \
    S(app_bgimages, "http://portal.calvorn.org/images/backgrounds/") \
    S(app_store_link, "https://play.google.com/store/apps/details?id=org.calvorn.app") \
    S(app_store_link2, "https://apps.apple.com/app/calvorn/id1000000000") \
    S(app_icon, "") \
    S(appexts, "allext") \
    S(appcalls, "allcalls") \
    S(native911, "") \
    S(timezone, "") \
    S(timeformat, "") \
    S(dateformat, "") \
    S(nameformat, "") \
    S(ntp_host, "pool.ntp.org") \
    S(ip_ntp_port, "") \
    S(tos_rtp, "ef") \
    S(tos_sip, "cs5") \
    S(diversion_style, "") \
    S(code_record, "false") \
    S(performance_limit, "50") \
    S(email_list_performance, "") \
    S(bandwidth, "") \
    S(cellphone_timeout, "20") \
    S(camp_enabled, "true") \
    S(conf_expiry, "86400") \
    S(provision_domain_name, "automatic") \
    S(provision_https, "true") \
    S(acme_url, "") \
    S(acme_account, "") \
    E(acme_private, "") \
    S(dns_provider, "") \
    S(dns_account, "") \
    E(dns_private, "") \
    E(dns_password, "") \
    S(presence_auth_token, "") \
    S(email_from, "") \
    S(email_user, "") \
    E(email_pass, "") \
    S(email_smtp, "") \
    S(smtp_starttls, "true") \
    S(email_global, "false") \
    S(email_domain, "") \
    S(email_certs, "true") \
    S(email_rate_limit, "100") \
    S(email_retry, "10") \
    S(cdr_url_global, "true") \
    S(login_cdr_record, "false") \
    S(billing_setup, "") \
    E(billing_secret, "") \
    S(billing_data, "") \
    S(usr_change_watch, "true") \
    S(usr_change_sippass, "true") \
    S(usr_change_webpass, "true") \
    S(usr_change_iac, "true") \
    S(usr_change_cfnat, "true") \
    S(usr_change_mbe, "true") \
    S(usr_change_tumpu, "true") \
    S(usr_change_mnom, "true") \
    S(usr_change_mea, "true") \
    S(usr_change_sammbe, "true") \
    S(usr_change_asam, "true") \
    S(usr_change_adrbook, "true") \
    S(usr_del_recs, "true") \
    S(max_tcp_length, "16777216") \
    S(max_tcp_keep, "1000") \
    S(sdp_savp, "true") \
    S(sdp_taglen, "") \
    S(web_client_delay, "60") \
    S(max_ring_duration, "60") \
    S(extension_status_url, "") \
    S(aoc_policy, "flat") \
    S(cdav_scope, "") \
    S(cdav_clientid, "") \
    S(cdav_clientsecret, "") \
    S(cdav_redirect, "") \
    S(cdr_call_quality_report, "false") \
    S(hosted_email_address, "") \
    S(override_thread_limit, "false") \
    S(syslog_server_ip, "") \
    S(thread_stack_size, "4") \
    S(write_cobjs_to_fs, "false") \
    S(write_legs_to_fs, "false") \
    S(ldap_size_limit, "1000") \
    S(out_of_dialog_options, "false") \
    S(no_rport, "false") \
    S(provuser, "") \
    S(provpath, "") \
    S(provprefix, "") \
    E(provpass, "") \
    S(provuser2, "") \
    S(provpath2, "") \
    S(provserv2, "rps.yealink.com") \
    S(provprefix2, "") \
    E(provpass2, "") \
    S(provuser3, "") \
    S(provpath3, "") \
    S(provprefix3, "") \
    E(provpass3, "") \
    S(provuser4, "") \
    S(provpath4, "") \
    S(provprefix4, "") \
    E(provpass4, "") \
    S(provuser5, "") \
    S(provpath5, "") \
    S(provprefix5, "") \
    E(provpass5, "") \
    S(provuser6, "") \
    S(provpath6, "") \
    S(provprefix6, "") \
    E(provpass6, "") \
    S(provuser7, "") \
    S(provpath7, "") \
    S(provprefix7, "") \
    E(provpass7, "") \
    S(provgroup7, "") \
    S(provenabled8, "") \
    S(provdeskenabled8, "") \
    S(provpath8, "") \
    S(provuser9, "") \
    S(provpath9, "") \
    S(provprefix9, "") \
    E(provpass9, "") \
    S(provredirect, "") \
    S(provaddress, "") \
    S(migrate_buttons, "true") \
    S(plain_read_timeout, "10000") \
    S(plain_connect_timeout, "10000") \
    S(sms_admin, "") \
    S(sms_provider, "") \
    S(sms_username, "") \
    E(sms_password, "") \
    S(sms_recv_prefix, "") \
    S(sms_recv_address, "") \
    S(sms_default_ani, "") \
    S(sms_default_enabled, "true") \
    S(rec_default_enabled, "") \
    S(thread_level, "") \
    S(google_voice2text_key, "") \
    S(google_voice2text_default, "true") \
    S(google_voice2text_max, "30") \
    S(relic_license_key, "") \
    S(fill_chars, ". -()/") \
    S(mailbox_callback, "") \
    S(allow_wrtc_trunk, "false") \
    S(spam_provider, "") \
    S(truecnam_hostname, "") \
    S(truecnam_username, "") \
    E(truecnam_password, "") \
    S(truecnam_timeout, "4000") \
    S(spam_threshold, "75") \
    S(anonymous_spam_score, "50") \
    S(resubscribe, "60") \
    S(backup_server, "") \
    S(rewrite_anonymous, "") \
    S(upgrade_check_sync, "true") \
    S(transcode_url, "") \
    S(syslog_max_size, "100") \
    S(ip_syslog_port, "514") \
    S(t38_switch, "2") \
    S(t38_newport, "false") \
    S(t38_enabled, "") \
    S(login_storage_duration, "1209600") \
    S(chat_history_length, "100") \
    S(dns_server, "") \
    S(tunnel_server, "") \
    S(email_qrcode, "") \
    S(email_password, "") \
    E(token, "") \
    S(push_url, "") \
    S(mb_pinsize, "4") \
    S(mb_pinstar, "") \
    S(max_mb_duration, "300") \
    S(reg_grace, "15") \
    S(update_exceptions, "message-summary:Grandstream; message-summary:Yealink") \
    S(tls_session_duration, "86400") \
    S(plain_client_duration, "60") \
    S(two_step_auth, "") \
    S(replication_server, "") \
    S(no_intercom, "Bria ZoIPer") \
    S(write_stats, "") \
    S(no_cid_update, "") \
    S(toheader_ua, "\"Grandstream HT*\"") \
    S(notify_count, "10") \
    S(didr, "") \
    S(grpdef, "") \
    S(blacklist_guess_attempts, "100") \
    S(blacklist_guess_period, "600") \
    S(installation_id, "") \
    S(cors_origins, "") \
    S(dict_portal_url, "") \
    S(dict_portal_code, "") \
    S(rest_cache_size, "48")
// clang-format on

// setting_random, setting_log_filename, ... in registry order, then
// setting_count, one past the last index.
enum setting_id : int32_t {
#define CALVORN_SETTING_ID(name, value) setting_##name,
#define CALVORN_RESERVED_ID(index) setting_reserved_##index,
    CALVORN_SETTINGS(CALVORN_SETTING_ID, CALVORN_SETTING_ID, CALVORN_SETTING_ID, CALVORN_RESERVED_ID)
#undef CALVORN_SETTING_ID
#undef CALVORN_RESERVED_ID
        setting_count
};

// The stored settings files and the settings that other systems name by
// index depend on these positions.
static_assert(setting_count == 434, "434 settings");
static_assert(setting_reserved_47 == 47 && setting_reserved_193 == 193 && setting_reserved_197 == 197,
              "reserved positions");
static_assert(setting_log_event_crm == 33 && setting_email_regstatus == 48 && setting_language_audio == 194 &&
                  setting_pnp_duration == 200 && setting_syslog_server_ip == 320 && setting_thread_level == 378 &&
                  setting_grpdef == 426,
              "known positions");
