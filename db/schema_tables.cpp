// The columns of every table, in declaration order (which fixes the column
// indexes).  `ix` marks an indexed column: a memory table keeps a value
// index for it, a disk table index files.  `enc` marks a column that the row
// files hold enciphered (memory tables only); the table holds its plain
// value.  Unmarked columns are plain.
//
// The secrets of "domains" (SMS password, Google client secret and speech
// key) and the app tokens are enciphered too; row files written before they
// were hold them plain and still load, since each stored item says whether
// it is enciphered.
#include "db/schema.h"

namespace {

// One bit of `column_decl::flags`, value 1, kept in this unnamed namespace so that the two-letter
// name stays out of other sources. A column written without a flag, such as {"display"}, takes the
// member default 0. Flags combine with `|`: {"token", ix | enc} stores 1 | 2 = 3. That expression
// has type int, and the braces accept it for a uint8_t only because it is a constant that fits. So
// this must stay constexpr, and a further flag needs a free bit: 4, not 3, which would read as
// both existing flags at once.
constexpr uint8_t ix = column_indexed;
// Value 2, a separate bit from `ix`, so a column can be both indexed and enciphered, as
// `google_voice2text_key` in "domains", `token` in "apptokens" and `pin` and `upin` in
// "conferences" are. The flag belongs only in lists of tables whose storage is not `disk`. The
// type does not enforce this, so whoever edits a list or changes a table's storage has to keep to
// it. By its contract in schema.h, `stored_enciphered_row_file` looks at tables that declare such
// columns, so the first `enc` in a table also brings that table's row files into that search.
constexpr uint8_t enc = column_encrypted;

// clang-format off

// "domains": 274 columns (7 indexed, 22 encrypted)
constexpr column_decl domains_columns[] = {
    {"name", ix}, {"display"}, {"cfn_timeout"}, {"mb_timeout"},
    {"mb_size"}, {"mb_pinsize"}, {"mb_enter_pin"}, {"mb_min_dur"},
    {"mb_offer_cell"}, {"mb_policy"}, {"trust_callerid"}, {"disa_cid"},
    {"mb_prefix"}, {"max_mb_duration"}, {"mb_compress"}, {"code_park"},
    {"code_retrieve"}, {"code_pickup"}, {"code_connect"}, {"code_return"},
    {"code_redial"}, {"code_cfr"}, {"code_cfaa"}, {"code_cfae"},
    {"code_cfad"}, {"code_cfat"}, {"code_cfbe"}, {"code_cfbd"},
    {"code_cfne"}, {"code_cfnd"}, {"code_bcide"}, {"code_bcidd"},
    {"code_banoe"}, {"code_banod"}, {"code_dnde"}, {"code_dndd"},
    {"code_dndt"}, {"code_roomcleaned"}, {"code_agent_login"}, {"code_agent_logout"},
    {"code_agent_toggle"}, {"code_play_recs"}, {"code_clrvm"}, {"code_intercom"},
    {"code_govm"}, {"code_rec"}, {"code_transfer"}, {"code_conf"},
    {"code_trace"}, {"code_vme"}, {"code_vmd"}, {"code_barge"},
    {"code_listen"}, {"code_teach"}, {"code_mixin"}, {"code_white"},
    {"code_black"}, {"code_dnc"}, {"code_page"}, {"code_seize"},
    {"code_unseize"}, {"code_readvm"}, {"code_callcell"}, {"code_wakeup"},
    {"code_credit"}, {"code_cleanup"}, {"code_c1"}, {"code_c2"},
    {"code_c3"}, {"code_cm"}, {"code_sa"}, {"email_from"},
    {"email_user"}, {"email_pass", enc}, {"email_smtp"}, {"email_starttls"},
    {"email_cdr"}, {"cdr_time"}, {"default_dialplan"}, {"max_extensions"},
    {"max_attendants"}, {"max_callingcards"}, {"max_hunts"}, {"max_hoots"},
    {"max_srvflags"}, {"max_ivrnodes"}, {"max_alerts"}, {"max_acds"},
    {"max_conferences"}, {"max_colines"}, {"max_calls"}, {"max_trunk_calls"},
    {"max_trunk_notify"}, {"max_call_duration"}, {"voice2text"}, {"spamreject"},
    {"anonymous"}, {"sms_enabled"}, {"sms_ani"}, {"sms_provider"},
    {"sms_username"}, {"sms_password", enc}, {"sms_recv_prefix"}, {"rec_enabled"},
    {"lastdigits"}, {"show_cell"}, {"visible"}, {"prov_proxy"},
    {"mailbox_escape"}, {"record_annoucement"}, {"lang_audio"}, {"lang_patterns"},
    {"lang_tones"}, {"flag"}, {"night"}, {"moh"}, {"tz"}, {"siptrans"}, {"dp"}, {"country_code"},
    {"area_code"}, {"outbound_chars"}, {"lang_web"}, {"voicemail"},
    {"canon"}, {"park_reminder"}, {"pickups"}, {"orbits"},
    {"e911"}, {"edest"}, {"e911_emails"}, {"e911_ani"}, {"epage"}, {"efile"}, {"rec_hunt"}, {"rec_acd"},
    {"rec_extension"}, {"rec_internal"}, {"rec_external"}, {"rec_911"},
    {"rec_custid"}, {"rec_siteid"}, {"reset_dnd", ix}, {"reset_hot", ix},
    {"reset_block_cid", ix}, {"reboot_phones", ix}, {"camp_enabled"}, {"last_cmc"},
    {"mailbox_call"}, {"record_start"}, {"record_end"}, {"park_call"},
    {"end_call"}, {"prov_user"}, {"prov_pass", enc}, {"prov_pin", enc},
    {"prov_lineup"}, {"charge_beep"}, {"cdr_adr"}, {"cdr_user"},
    {"cdr_pass", enc}, {"cdr_keep"}, {"rec_keep"}, {"login_keep"}, {"ani"}, {"didr"}, {"fani"}, {"faxname"},
    {"anipolicy"}, {"max_regs"}, {"parm1"}, {"parm2"}, {"parm3"}, {"credit"}, {"recharge"}, {"defaa"},
    {"seven_digits"}, {"trback"}, {"email_dom_black_call"}, {"rb"},
    {"rbb"}, {"cmcmode"}, {"play_envelope"}, {"midnight_logout", ix},
    {"welcome_email"}, {"delete_alias"}, {"rec_message"}, {"t38_switch"},
    {"urc"}, {"display_format"}, {"mb_fail_count"}, {"lync_address"},
    {"code_ob"}, {"code_echo"}, {"cdr_as_att"}, {"cdr_trunks"},
    {"default_location"}, {"extn_pai"}, {"extn_ppi"}, {"max_idle"},
    {"log_level"}, {"sms_adr"}, {"sms_method"}, {"sms_header"},
    {"sms_body_voicemail"}, {"sms_body_other"}, {"notification_url"}, {"acturl_call", enc},
    {"acturl_wakeupcall", enc}, {"acturl_clearwakeup", enc}, {"acturl_missedwakeup", enc}, {"wakeup_fail_email"},
    {"acturl_dnd", enc}, {"acturl_cleardnd", enc}, {"acturl_roomcleaned", enc}, {"acturl_emergency", enc},
    {"acturl_newcall", enc}, {"acturl_connect", enc}, {"acturl_mailbox", enc}, {"uhll_adr"},
    {"uhll_dmm"}, {"uhll_type"}, {"uhll_call_charge"}, {"uhll_maid_code"},
    {"uhll_dnd"}, {"room2room"}, {"roomrec"}, {"roomdp0"},
    {"roomdp1"}, {"billing_start"}, {"bill_customer"}, {"bill_admin"},
    {"bill_data"}, {"bill_plan"}, {"msggrp"}, {"msgpre"},
    {"callclassroom"}, {"dndflag"}, {"dnd_duration"}, {"anonymous_spam_score"},
    {"score_found"}, {"score_not_found"}, {"adrbook_pref"}, {"include_local"},
    {"appexts"}, {"appcalls"}, {"spam_threshold"}, {"hubspot_api_key", enc},
    {"hubspot_settings"}, {"csta_username"}, {"csta_password", enc}, {"csta_address"},
    {"acme_id", enc}, {"google_signin_id"}, {"ignore_star_cdr"}, {"google_client_id"},
    {"google_client_secret", enc}, {"google_voice2text_key", ix | enc}, {"cp_group"}, {"assign_to_acd"},
    {"line_private_format"}, {"blf_private_format"}, {"crm_system"}, {"crm_public"},
    {"crm_secret", enc}, {"cell_night"}, {"hours_mon"}, {"hours_tue"},
    {"hours_wed"}, {"hours_thu"}, {"hours_fri"}, {"hours_sat"},
    {"hours_sun"}, {"hours_holiday"},
};

// "domain_alias": 2 columns (2 indexed)
constexpr column_decl domain_alias_columns[] = {
    {"domain", ix}, {"name", ix},
};

// "users": 45 columns (7 indexed, 11 encrypted)
constexpr column_decl users_columns[] = {
    {"alias"}, {"domain", ix}, {"type", ix}, {"id", ix},
    {"disabled"}, {"ename"}, {"dialog_state"}, {"dialog_version"},
    {"dial_plan"}, {"param1"}, {"param2"}, {"param3"}, {"epid", ix}, {"ani"}, {"acdani"}, {"sani"},
    {"fani"}, {"email_cdr"}, {"credit"}, {"rf"}, {"rb"}, {"cdr_time"}, {"cdr_as_att"}, {"max_cdrs"},
    {"max_call_duration"}, {"location", ix}, {"visible"}, {"view_settings"},
    {"anonymous_spam_score"}, {"spam_threshold"}, {"acturl_call", enc}, {"acturl_wakeupcall", enc},
    {"acturl_clearwakeup", enc}, {"acturl_missedwakeup", enc}, {"acturl_dnd", enc}, {"acturl_cleardnd", enc},
    {"acturl_roomcleaned", enc}, {"acturl_emergency", enc}, {"acturl_newcall", enc}, {"acturl_connect", enc},
    {"acturl_mailbox", enc}, {"oauth_list"}, {"google_calendar"}, {"department", ix}, {"building", ix},
};

// "user_alias": 9 columns (5 indexed)
constexpr column_decl user_alias_columns[] = {
    {"user", ix}, {"domain", ix}, {"name", ix}, {"display"}, {"text"}, {"wav"}, {"comment"}, {"type", ix},
    {"trunk", ix},
};

// "groups": 5 columns (2 indexed)
constexpr column_decl groups_columns[] = {
    {"name"}, {"domain", ix}, {"owner", ix}, {"data"}, {"scope"},
};

// "group_members": 3 columns (2 indexed)
constexpr column_decl group_members_columns[] = {
    {"ref", ix}, {"user", ix}, {"sort"},
};

// "group_access": 2 columns (2 indexed)
constexpr column_decl group_access_columns[] = {
    {"ref", ix}, {"user", ix},
};

// "group_permissions": 2 columns (2 indexed)
constexpr column_decl group_permissions_columns[] = {
    {"ref", ix}, {"name", ix},
};

// "admins": 6 columns (2 indexed, 1 encrypted)
constexpr column_decl admins_columns[] = {
    {"name", ix}, {"domain", ix}, {"password", enc}, {"email"}, {"phone"}, {"adr"},
};

// "extensions": 185 columns (3 indexed, 9 encrypted)
constexpr column_decl extensions_columns[] = {
    {"password", enc}, {"web_pass", enc}, {"sip_hist"}, {"web_hist"},
    {"web_recover", enc}, {"ldap_pass", enc}, {"app_pass", enc}, {"dial_plan"},
    {"first_name"}, {"display_name"}, {"auth_adr"}, {"mb_enable"},
    {"mb_timeout"}, {"mb_pin", enc}, {"mb_size"}, {"mb_offer_cell"},
    {"mb_policy"}, {"fax"}, {"faxname"}, {"t38_switch"},
    {"mb_play_env"}, {"email_address"}, {"email_recadr"}, {"email_vmail"},
    {"vmail_option"}, {"email_missed"}, {"email_mb_full"}, {"email_all"},
    {"email_status"}, {"email_black_call"}, {"block_cid"}, {"anonymous"},
    {"cfr", ix}, {"cfa"}, {"cfa_times"}, {"cfa_numbers"}, {"cfb"}, {"cfb_times"}, {"cfb_numbers"}, {"bob"},
    {"cfn"}, {"cfn_timeout"}, {"cfn_times"}, {"cfn_numbers"}, {"cfd"}, {"hunt"}, {"hunt_condition"}, {"loggedout"},
    {"dnd"}, {"dnd_reason"}, {"dnd_duration"}, {"dnd_expiry"},
    {"dndflag"}, {"vm_indicator"}, {"ua_type"}, {"name_use"},
    {"name_aa"}, {"personal"}, {"personal_greetings"}, {"record_annoucement"},
    {"call_return"}, {"call_redial"}, {"callback"}, {"mailbox_access"},
    {"delcopies"}, {"log_register"}, {"rec_extension"}, {"rec_internal"},
    {"rec_external"}, {"rec_911"}, {"avail"}, {"tz"},
    {"siptrans"}, {"lang_web"}, {"lang_audio"}, {"lines"}, {"cw"}, {"cell_dis"}, {"cell_in"}, {"sms_enabled"},
    {"cell_mwi"}, {"cell_retries"}, {"cell_pause"}, {"super_mwi"},
    {"super_number"}, {"super_number2"}, {"super_number3"}, {"super_number4"},
    {"super_number5"}, {"super_retries"}, {"super_retries2"}, {"super_retries3"},
    {"super_retries4"}, {"super_retries5"}, {"super_pause"}, {"super_pause2"},
    {"super_pause3"}, {"super_pause4"}, {"super_pause5"}, {"cell_time"},
    {"cell_night"}, {"cell_hunt"}, {"cell_acd"}, {"cell_conn"},
    {"cell_c2d"}, {"cell_never"}, {"cell_always"}, {"pound2"},
    {"hours_mon"}, {"hours_tue"}, {"hours_wed"}, {"hours_thu"},
    {"hours_fri"}, {"hours_sat"}, {"hours_sun"}, {"hours_holiday"},
    {"picture"}, {"tagline"}, {"codecs"}, {"pcap", ix},
    {"syslog"}, {"mailbox_escape"}, {"mailbox_escape9"}, {"profile"},
    {"pnp_open"}, {"orbits"}, {"pickups"}, {"active_calls"},
    {"edest"}, {"eani"}, {"wakeup"}, {"checked_in"}, {"access_level"}, {"showacd"}, {"max_regs"}, {"adrbook_pref"},
    {"include_local"}, {"position"}, {"no_vpa"}, {"from_header"},
    {"cell_callback"}, {"cell_callback_dest"}, {"door_url"}, {"use_acd_dp"},
    {"num_acds"}, {"wakeup_fail_email"}, {"mailbox_group"}, {"moh"},
    {"melody"}, {"lastcall"}, {"total_reg"}, {"lync_username"},
    {"lync_authname"}, {"lync_password", enc}, {"lync_uuid"}, {"extcall"},
    {"extts"}, {"euse", ix}, {"actsync_username"}, {"actsync_password", enc},
    {"actsync_address"}, {"actsync_cert"}, {"actsync_calendar"}, {"actsync_room"},
    {"actsync_timer"}, {"carddav_email"}, {"xmpp_adr"}, {"wrtc_register"},
    {"crm_username"}, {"crm_password", enc}, {"crm_address"}, {"crm_type"},
    {"ui_data"}, {"counterpath"}, {"cp_group"}, {"cp_servicelevel"},
    {"zoiper"}, {"score_found"}, {"score_not_found"}, {"disable_cell"},
    {"disable_app"}, {"disable_voip"}, {"voice2text"}, {"appexts"},
    {"appcalls"},
};

// "apptokens": 3 columns (2 indexed, 1 encrypted)
constexpr column_decl apptokens_columns[] = {
    {"token", ix | enc}, {"user", ix}, {"expires"},
};

// "emails": 7 columns (1 indexed)
constexpr column_decl emails_columns[] = {
    {"adr", ix}, {"body"}, {"retry"}, {"domain"}, {"to"}, {"addresses"}, {"header"},
};

// "extlog": 5 columns (1 indexed)
constexpr column_decl extlog_columns[] = {
    {"u", ix}, {"t"}, {"a"}, {"w"}, {"m"},
};

// "login": 5 columns (2 indexed)
constexpr column_decl login_columns[] = {
    {"e", ix}, {"g", ix}, {"t"}, {"a"}, {"r"},
};

// "weblogin": 8 columns (2 indexed)
constexpr column_decl weblogin_columns[] = {
    {"account", ix}, {"domain", ix}, {"url"}, {"address"}, {"stamp"}, {"failures"}, {"success"}, {"ua"},
};

// "macs": 12 columns (4 indexed, 2 encrypted)
constexpr column_decl macs_columns[] = {
    {"adr", ix}, {"macpin", enc}, {"domain", ix}, {"user", ix}, {"pass", enc}, {"buttons"}, {"templ", ix}, {"vendor"},
    {"model"}, {"version"}, {"check-sync"}, {"rps"},
};

// "btmpl": 5 columns (1 indexed)
constexpr column_decl btmpl_columns[] = {
    {"name"}, {"domain", ix}, {"buttons"}, {"models"}, {"defaults"},
};

// "cells": 3 columns (2 indexed)
constexpr column_decl cells_columns[] = {
    {"number", ix}, {"user", ix}, {"out"},
};

// "attendants": 84 columns
constexpr column_decl attendants_columns[] = {
    {"wavfile"}, {"wf1"}, {"wf2"}, {"wf3"}, {"wf4"}, {"wf5"}, {"wc1"}, {"wc2"},
    {"wc3"}, {"wc4"}, {"wc5"}, {"flag"}, {"night"}, {"timeout"}, {"operator"}, {"name_trigger"},
    {"min_digits"}, {"first_lang"}, {"second_lang"}, {"code_0"}, {"code_1"}, {"code_2"}, {"code_3"}, {"code_4"},
    {"code_5"}, {"code_6"}, {"code_7"}, {"code_8"}, {"code_9"}, {"input_0"}, {"input_1"}, {"input_2"},
    {"input_3"}, {"input_4"}, {"input_5"}, {"input_6"}, {"input_7"}, {"input_8"}, {"input_9"}, {"prompt_0"},
    {"prompt_1"}, {"prompt_2"}, {"prompt_3"}, {"prompt_4"}, {"prompt_5"}, {"prompt_6"}, {"prompt_7"}, {"prompt_8"},
    {"prompt_9"}, {"def_gap"}, {"gap_0"}, {"gap_1"}, {"gap_2"}, {"gap_3"}, {"gap_4"}, {"gap_5"},
    {"gap_6"}, {"gap_7"}, {"gap_8"}, {"gap_9"}, {"completion"}, {"action"}, {"parameter"}, {"record_code"},
    {"record_ext"}, {"verify"}, {"hangup"}, {"display"}, {"se"}, {"sd"}, {"sl"}, {"answer_wait"},
    {"welcome_loop"}, {"special_key"}, {"play_def"}, {"def_file"},
    {"name_confirm"}, {"moh"}, {"muting"}, {"from_header"},
    {"att_vpa"}, {"anonymous_dest"}, {"announce"}, {"digit_timeout"},
};

// "autocallback": 5 columns
constexpr column_decl autocallback_columns[] = {
    {"fuser"}, {"tuser"}, {"number"}, {"ts"}, {"active"},
};

// "callingcards": 7 columns
constexpr column_decl callingcards_columns[] = {
    {"display"}, {"block_cid"}, {"num_id"}, {"intern"}, {"callback"}, {"balthres"}, {"autodial"},
};

// "hunts": 30 columns
constexpr column_decl hunts_columns[] = {
    {"st1_ext"}, {"st1_dur"}, {"st1_miss"}, {"st2_ext"}, {"st2_dur"}, {"st2_miss"}, {"st3_ext"}, {"st3_dur"},
    {"st3_miss"}, {"st4_ext"}, {"melody"}, {"from_header"}, {"display"}, {"flag"}, {"night"}, {"rec"},
    {"moh"}, {"conn_sym"}, {"ncf"}, {"hunt_anonymous_dest"}, {"email"}, {"connect"}, {"crm_account"}, {"ext_blink"},
    {"algo"}, {"state"}, {"fra"}, {"allow_redirect"}, {"announce"}, {"shared"},
};

// "hoots": 19 columns
constexpr column_decl hoots_columns[] = {
    {"ext"}, {"display"}, {"mode"}, {"ip"}, {"codec"}, {"record"}, {"playback"}, {"wavfile"},
    {"announce"}, {"p2p"}, {"email"}, {"attach"},
    {"emailstart"}, {"transfer"}, {"start_page_audio"}, {"end_page_audio"},
    {"acturl_settings"}, {"call_mode"}, {"call_first"},
};

// "srvflags": 22 columns (1 indexed)
constexpr column_decl srvflags_columns[] = {
    {"state"}, {"last"}, {"display"}, {"allow_ext"}, {"pin"}, {"mode", ix}, {"invert"}, {"mon"},
    {"tue"}, {"wed"}, {"thu"}, {"fri"}, {"sat"}, {"sun"}, {"holiday"}, {"hol"},
    {"sound"}, {"today"}, {"tz"}, {"page"}, {"audio1"}, {"audio2"},
};

// "ivrnodes": 13 columns
constexpr column_decl ivrnodes_columns[] = {
    {"wavfile"}, {"match"}, {"match_from"}, {"match_to"}, {"soap_uri"}, {"display"}, {"timeout"}, {"mute"},
    {"language"}, {"acturl_settings"}, {"acturl_regex"}, {"csta"}, {"rec"},
};

// "alerts": 1 columns
constexpr column_decl alerts_columns[] = {
    {"name"},
};

// "acds": 136 columns
constexpr column_decl acds_columns[] = {
    {"wavfile0"}, {"wavfile1"}, {"wavfile2"}, {"wavfile3"}, {"wavfile4"}, {"wavfile5"}, {"wavfile6"}, {"wavfile7"},
    {"wavfile8"}, {"wavfile9"}, {"flag0"}, {"flag1"}, {"flag2"}, {"flag3"}, {"flag4"}, {"flag5"},
    {"flag6"}, {"flag7"}, {"flag8"}, {"flag9"}, {"cond1"}, {"cond2"}, {"cond3"}, {"cond4"},
    {"cond5"}, {"parm1"}, {"parm2"}, {"parm3"}, {"parm4"}, {"parm5"}, {"color1"}, {"color2"},
    {"color3"}, {"color4"}, {"color5"}, {"all_agents"}, {"pool1"}, {"pool2"}, {"pool3"}, {"pool4"},
    {"pool5"}, {"gap_time"}, {"ignore_login"}, {"distribution"}, {"recover_time"}, {"melody"}, {"ecf"}, {"ecc"},
    {"im"}, {"timeout"}, {"redirect"}, {"act0"}, {"act1"}, {"act2"}, {"act3"}, {"act4"},
    {"act5"}, {"act6"}, {"act7"}, {"act8"}, {"act9"}, {"key0"}, {"key1"}, {"key2"},
    {"key3"}, {"key4"}, {"key5"}, {"key6"}, {"key7"}, {"key8"}, {"key9"}, {"keyf"},
    {"flag"}, {"night"}, {"speed_limit"}, {"last_state"}, {"from_header"}, {"display"}, {"algorithm"}, {"ipos"},
    {"delay"}, {"usage"}, {"jump"}, {"contyp"}, {"wait_time"}, {"wait_dest"}, {"acd_anonymous_dest"}, {"moh"},
    {"ringback"}, {"add_cmc"}, {"add_adr"}, {"last_adr"},
    {"offer_callback"}, {"announce_callback"}, {"callback_dialplan"}, {"minstaff"},
    {"rec"}, {"policy"}, {"readpos"}, {"posthres"}, {"readrec"}, {"readwait"}, {"lastwait"}, {"autologout"},
    {"prio"}, {"maxcall"}, {"multicall"}, {"parallel_ring"},
    {"soap_welcome"}, {"muting"}, {"ncf"}, {"max_call_action"},
    {"max_call_dest"}, {"connect"}, {"hangup_policy"}, {"wuc"}, {"callup"}, {"cudis"}, {"cuma"}, {"cumw"},
    {"cumt"}, {"cuto"}, {"cuco"}, {"cugap"}, {"crm_account"}, {"ext_blink"}, {"missed_duration"}, {"add_missed"},
    {"missed_delay"}, {"change_callerid"}, {"midnight_logout"}, {"rate_method"},
    {"rate_trigger"}, {"rate_redirect"}, {"allow_redirect"}, {"announce"},
};

// "conferences": 15 columns (2 indexed, 2 encrypted)
constexpr column_decl conferences_columns[] = {
    {"name"}, {"type"}, {"pin", ix | enc}, {"upin", ix | enc}, {"length"}, {"intro"}, {"language"}, {"moh"},
    {"numbers"}, {"limit"}, {"conflangs"}, {"mod_enter"}, {"mod_exit"}, {"record"}, {"compress"},
};

// "orbits": 5 columns
constexpr column_decl orbits_columns[] = {
    {"name"}, {"moh"}, {"reminder"}, {"destination"}, {"msg"},
};

// "schedules": 14 columns (5 indexed)
constexpr column_decl schedules_columns[] = {
    {"id", ix}, {"name"}, {"upin", ix}, {"mpin", ix}, {"start"}, {"end"}, {"moderator", ix}, {"emails"},
    {"numbers"}, {"record"}, {"mod_enter"}, {"mod_exit"}, {"initiate_call", ix}, {"status"},
};

// "wipers": 4 columns (2 indexed)
constexpr column_decl wipers_columns[] = {
    {"context", ix}, {"name", ix}, {"info"}, {"domain"},
};

// "registrations": 21 columns (7 indexed)
constexpr column_decl registrations_columns[] = {
    {"domain", ix}, {"from"}, {"to"}, {"fuser", ix}, {"tuser", ix}, {"start"}, {"accounted"}, {"date"},
    {"ad"}, {"contact"}, {"instance", ix}, {"callid", ix}, {"event", ix}, {"parameter", ix}, {"www"}, {"user_agent"},
    {"adr"}, {"socket"}, {"body"}, {"ct"}, {"un"},
};

// "regidx": 3 columns (3 indexed)
constexpr column_decl regidx_columns[] = {
    {"user", ix}, {"reg", ix}, {"event", ix},
};

// "fcmregs": 7 columns (4 indexed)
constexpr column_decl fcmregs_columns[] = {
    {"token", ix}, {"ref"}, {"device", ix}, {"ts"}, {"domain", ix}, {"user", ix}, {"ua"},
};

// "dial_plan": 7 columns (2 indexed)
constexpr column_decl dial_plan_columns[] = {
    {"name"}, {"domain", ix}, {"global", ix}, {"dnc"}, {"glob"}, {"starcodes"}, {"internal"},
};

// "dial_plan_entry": 8 columns (1 indexed)
constexpr column_decl dial_plan_entry_columns[] = {
    {"id", ix}, {"preference"}, {"trunk"}, {"pattern"}, {"replacement"}, {"cmc"}, {"sf"}, {"dis"},
};

// "cobjs": 54 columns (9 indexed)
constexpr column_decl cobjs_columns[] = {
    {"id", ix}, {"leg"}, {"ofrom"}, {"oto"}, {"from"}, {"to"}, {"t0"}, {"t1"},
    {"sc"}, {"ss"}, {"st"}, {"ds"}, {"dw"}, {"dr"}, {"dt"}, {"hs"},
    {"dh"}, {"tr"}, {"state"}, {"type", ix}, {"is", ix}, {"if"}, {"i1"}, {"i2"},
    {"i3"}, {"i4", ix}, {"i5"}, {"i6"}, {"i7"}, {"i8"}, {"iu", ix}, {"il", ix},
    {"ia", ix}, {"domain", ix}, {"clip"}, {"flag"}, {"lang"}, {"diversion"}, {"loop"}, {"cmc"},
    {"priority"}, {"tp"}, {"cdrid"}, {"dialplan"}, {"history"}, {"wuc"}, {"score"}, {"pcap"},
    {"dtmf"}, {"missed"}, {"rating"}, {"referred_by"}, {"melody"}, {"nolog", ix},
};

// "legs": 50 columns (8 indexed)
constexpr column_decl legs_columns[] = {
    {"ref", ix}, {"id", ix}, {"domain", ix}, {"cid", ix}, {"ext", ix}, {"trunk", ix}, {"reg"}, {"inbound"},
    {"from"}, {"to"}, {"ppi"}, {"pai"}, {"rpi"}, {"state", ix}, {"prevstate"}, {"code"},
    {"start"}, {"ring"}, {"connect"}, {"stamp"}, {"last"}, {"dtmfhist"}, {"party"}, {"cu"},
    {"cr"}, {"cl"}, {"cp"}, {"cd"}, {"cn"}, {"cc"}, {"rate"}, {"sec"},
    {"codec"}, {"ua"}, {"tap"}, {"listener", ix}, {"source"}, {"rm"}, {"reci"}, {"prio"},
    {"stat"}, {"number"}, {"reason"}, {"redirect"}, {"cell_leg"}, {"history"}, {"moh"}, {"teamshold"},
    {"refnot"}, {"cdrinfo"},
};

// "syncedcontacts": 10 columns (5 indexed)
constexpr column_decl syncedcontacts_columns[] = {
    {"domain", ix}, {"user", ix}, {"display_number"}, {"number", ix},
    {"number2", ix}, {"mobile", ix}, {"first"}, {"name"},
    {"type"}, {"agent"},
};

// "adrbook": 23 columns (9 indexed)
constexpr column_decl adrbook_columns[] = {
    {"domain", ix}, {"user", ix}, {"number", ix}, {"mobile", ix}, {"fax", ix}, {"first"}, {"name"}, {"company"},
    {"email"}, {"position"}, {"speed", ix}, {"display_number"},
    {"display_mobile"}, {"display_fax"}, {"type"}, {"tag"},
    {"cmc", ix}, {"comment"}, {"expires", ix}, {"agent"}, {"dnc"}, {"melody"}, {"category", ix},
};

// "chat": 6 columns (1 indexed)
constexpr column_decl chat_columns[] = {
    {"r", ix}, {"i"}, {"c"}, {"t"}, {"p"}, {"m"},
};

// "chist": 7 columns (6 indexed)
constexpr column_decl chist_columns[] = {
    {"n", ix}, {"e", ix}, {"u", ix}, {"l", ix}, {"d", ix}, {"r", ix}, {"s"},
};

// "messages": 18 columns (6 indexed)
constexpr column_decl messages_columns[] = {
    {"user", ix}, {"from"}, {"to"}, {"dest"}, {"did"}, {"start", ix}, {"duration"}, {"new"},
    {"urgent"}, {"type", ix}, {"filename", ix}, {"comment", ix}, {"callid", ix}, {"avail"}, {"when"}, {"delcopy"},
    {"text"}, {"mp3"},
};

// "trunks": 91 columns (4 indexed, 1 encrypted)
constexpr column_decl trunks_columns[] = {
    {"name"}, {"type"}, {"domain", ix}, {"code"}, {"uuid"}, {"dir"}, {"dis"}, {"global", ix},
    {"reg_display"}, {"reg_account"}, {"reg_registrar"}, {"wrtc_dest_name"},
    {"wrtc_dest_number"}, {"reg_keep"}, {"reg_user"}, {"reg_pass", enc},
    {"require"}, {"other_headers"}, {"icid"}, {"bcp"},
    {"outbound_proxy"}, {"remote_party"}, {"dial_extension"}, {"status"},
    {"minor"}, {"staadr"}, {"trusted"}, {"redirect"}, {"rfcrtp"}, {"behind_nat"}, {"rtcpxr"}, {"use_sdes"},
    {"use_uuid"}, {"pidflo"}, {"info_agent"}, {"reregister_dns"},
    {"use_history"}, {"ring180"}, {"t38_enabled"}, {"earlymedia"},
    {"failover"}, {"glob"}, {"country_code"}, {"area_code"},
    {"request_timeout"}, {"codecs"}, {"codec_lock"}, {"codec_count"},
    {"pcap", ix}, {"spam"}, {"stir"}, {"expires"}, {"fraction"}, {"minimum"}, {"send_email"}, {"from_user"},
    {"from_source"}, {"tel"}, {"analog"}, {"rtp_begin"}, {"rtp_end"}, {"sip_port"}, {"prack"}, {"sdpreq"},
    {"ice"}, {"identity"}, {"use_epid"}, {"dtmf"}, {"aadr"}, {"interoffice"}, {"dialplan"}, {"dtmf_mode"},
    {"hru"}, {"hf"}, {"ht"}, {"hpai"}, {"hppi"}, {"hrpi"}, {"hpr"}, {"hcv"},
    {"ignore_18x_sdp"}, {"cid_update"}, {"contact_hdr"}, {"user_defined_hdr"},
    {"hd"}, {"cobusy"}, {"codest"}, {"teams", ix},
    {"prefix"}, {"ani_regular"}, {"ani_emergency"},
};

// "colines": 11 columns (3 indexed)
constexpr column_decl colines_columns[] = {
    {"trunk", ix}, {"type"}, {"leg", ix}, {"user", ix}, {"ts"}, {"on"}, {"ov"}, {"oh"},
    {"in"}, {"iv"}, {"ih"},
};

// "mohs": 30 columns (1 indexed)
constexpr column_decl mohs_columns[] = {
    {"name"}, {"type"}, {"seek"}, {"file"}, {"volume"}, {"domain", ix}, {"act0"}, {"act1"},
    {"act2"}, {"act3"}, {"act4"}, {"act5"}, {"act6"}, {"act7"}, {"act8"}, {"act9"},
    {"acts"}, {"actp"}, {"key0"}, {"key1"}, {"key2"}, {"key3"}, {"key4"}, {"key5"},
    {"key6"}, {"key7"}, {"key8"}, {"key9"}, {"keys"}, {"keyp"},
};

// "audiofiles": 4 columns (1 indexed)
constexpr column_decl audiofiles_columns[] = {
    {"name"}, {"atype"}, {"desc"}, {"domain", ix},
};

// "pnp_parms": 4 columns (3 indexed)
constexpr column_decl pnp_parms_columns[] = {
    {"domain", ix}, {"user", ix}, {"name", ix}, {"value"},
};

// "accesslist": 4 columns
constexpr column_decl accesslist_columns[] = {
    {"adr"}, {"mask"}, {"type"}, {"comment"},
};

// "webpages": 8 columns (3 indexed); "tier": the session level of the one
// who stored the copy
constexpr column_decl webpages_columns[] = {
    {"name", ix}, {"domain", ix}, {"user", ix}, {"content"}, {"original"}, {"comment"}, {"timestamp"}, {"tier"},
};

// "certificates": 5 columns (1 indexed, 1 encrypted)
constexpr column_decl certificates_columns[] = {
    {"private", enc}, {"public"}, {"subject", ix}, {"url"}, {"type"},
};

// "locations": 13 columns (1 indexed)
constexpr column_decl locations_columns[] = {
    {"domain", ix}, {"name"}, {"comment"}, {"street"}, {"apartment"}, {"city"}, {"state"}, {"zip"},
    {"country"}, {"latitude"}, {"longitude"}, {"timestamp"}, {"url"},
};

// "images": 8 columns (2 indexed)
constexpr column_decl images_columns[] = {
    {"domain", ix}, {"user", ix}, {"category"}, {"content"}, {"mime"}, {"resolution"}, {"modified"}, {"version"},
    {"tier"},
};

// "billcfg": 3 columns
constexpr column_decl billcfg_columns[] = {
    {"name"}, {"data"}, {"rates"},
};

// "billdata": 15 columns
constexpr column_decl billdata_columns[] = {
    {"domain"}, {"month"}, {"year"}, {"day"}, {"read"}, {"ext"}, {"extm"}, {"extt"},
    {"exth"}, {"extr"}, {"exta"}, {"extc"}, {"extl"}, {"acd"}, {"conf"},
};

// "billcdr": 8 columns (2 indexed)
constexpr column_decl billcdr_columns[] = {
    {"d", ix}, {"s"}, {"y", ix}, {"m"}, {"r"}, {"c"}, {"t"}, {"l"},
};

// "cdrt": 23 columns (4 indexed)
constexpr column_decl cdrt_columns[] = {
    {"cid", ix}, {"f"}, {"t"}, {"o"}, {"r"}, {"l", ix}, {"i", ix}, {"u"},
    {"d", ix}, {"s"}, {"c"}, {"e"}, {"k"}, {"p"}, {"vq"}, {"cmc"},
    {"dtmf"}, {"rec"}, {"ruser"}, {"y"}, {"x"}, {"tc"}, {"mos"},
};

// "cdr": 14 columns (6 indexed); "rb" names who transferred the call
// (the call's "referred_by").
constexpr column_decl cdr_columns[] = {
    {"i", ix}, {"d", ix}, {"f", ix}, {"t", ix}, {"w"}, {"r"}, {"p"}, {"t0"},
    {"t1"}, {"t2"}, {"y", ix}, {"n", ix}, {"calledback"}, {"rb"},
};

// "cdre": 24 columns (10 indexed); "rb" as in "cdr", when the leg ended.
constexpr column_decl cdre_columns[] = {
    {"cid", ix}, {"i", ix}, {"f", ix}, {"t", ix}, {"o"}, {"u", ix}, {"r"}, {"d", ix},
    {"idle"}, {"s"}, {"sd", ix}, {"c"}, {"e"}, {"p"}, {"vq"}, {"ct", ix},
    {"cmc"}, {"dtmf"}, {"y"}, {"xc"}, {"rd", ix}, {"dl", ix}, {"ua"}, {"rb"},
};

// "cdri": 19 columns (5 indexed)
constexpr column_decl cdri_columns[] = {
    {"cid", ix}, {"y"}, {"u", ix}, {"e", ix}, {"f"}, {"t"}, {"d", ix}, {"l"},
    {"c"}, {"s"}, {"ds", ix}, {"di"}, {"dr"}, {"dt"}, {"dh"}, {"dl"},
    {"r"}, {"ic"}, {"im"},
};

// "gstatm": 3 columns (2 indexed)
constexpr column_decl gstatm_columns[] = {
    {"month", ix}, {"group", ix}, {"content"},
};

// "astatm": 4 columns (3 indexed)
constexpr column_decl astatm_columns[] = {
    {"month", ix}, {"agent", ix}, {"group", ix}, {"content"},
};

// "gstatw": 3 columns (2 indexed)
constexpr column_decl gstatw_columns[] = {
    {"week", ix}, {"group", ix}, {"content"},
};

// "astatw": 4 columns (3 indexed)
constexpr column_decl astatw_columns[] = {
    {"week", ix}, {"agent", ix}, {"group", ix}, {"content"},
};

// "gstatd": 3 columns (2 indexed)
constexpr column_decl gstatd_columns[] = {
    {"day", ix}, {"group", ix}, {"content"},
};

// "astatd": 4 columns (3 indexed)
constexpr column_decl astatd_columns[] = {
    {"day", ix}, {"agent", ix}, {"group", ix}, {"content"},
};

// "gstath": 3 columns (2 indexed)
constexpr column_decl gstath_columns[] = {
    {"hour", ix}, {"group", ix}, {"content"},
};

// "astath": 4 columns (3 indexed)
constexpr column_decl astath_columns[] = {
    {"hour", ix}, {"agent", ix}, {"group", ix}, {"content"},
};

// "recs": 14 columns (10 indexed)
constexpr column_decl recs_columns[] = {
    {"c", ix}, {"t", ix}, {"r", ix}, {"f", ix}, {"a", ix}, {"e", ix}, {"d", ix}, {"s", ix},
    {"F", ix}, {"T", ix}, {"D"}, {"C"}, {"n"}, {"l"},
};

// "outbounds": 7 columns (3 indexed)
constexpr column_decl outbounds_columns[] = {
    {"number", ix}, {"name"}, {"status", ix}, {"time"}, {"user", ix}, {"atts"}, {"pos"},
};
// clang-format on

constexpr table_decl declarations[] = {
#define CALVORN_TABLE_DECL(name, storage, form, setting) \
    {#name, table_storage::storage, row_form::form, setting, name##_columns},
    CALVORN_TABLES(CALVORN_TABLE_DECL)
#undef CALVORN_TABLE_DECL
};
// `declarations`, `table_id` and `table_count` all expand from `CALVORN_TABLES`, one item per
// entry, so a position in the array equals the enumerator's value. For example, X(users, files,
// xml, -1) becomes {"users", table_storage::files, row_form::xml, -1, users_columns} at position
// 2, and `table_id::users` is 2. This check guards the count, while the shared list guards the
// order. A table added there without a matching `<name>_columns` array does not compile. The
// column span takes its length from the array type, so a longer column list needs no count changed
// here.
static_assert(std::size(declarations) == table_count);

}  // namespace

// The enumerator's value is the array position: `table_id::domains` reads entry 0 and
// `table_id::emails` entry 11, whose storage is `disk`, so `is_disk` is true for it. The index is
// not range-checked, so `id` must be a real enumerator. A table_id cast from a number has to be
// below `table_count` first, since its uint8_t base can hold values up to 255. The reference
// points into a constexpr array with static storage, so it stays valid for the whole run and can
// be used even from initializers of other static objects.
const table_decl& table_declaration(table_id id) { return declarations[static_cast<int>(id)]; }

// The array converts to a span of 70 entries that views the static data and copies nothing, so a
// caller may keep it for the whole run. Entry i belongs to `static_cast<table_id>(i)`, from
// `domains` at 0 to `outbounds` at 69, so a loop over the span can turn its index back into an id.
// Each entry's `columns` is itself a span over one of the arrays above, where a column's position
// is its place in the list: in "extensions", `password` is 0 and `web_pass` is 1. Inserting a
// column in the middle therefore shifts the positions after it.
std::span<const table_decl> schema_declarations() { return declarations; }
