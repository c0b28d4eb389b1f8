// The columns and settings whose descriptor row is free text, each with
// the reason it has no form of its own.  Every other value the server
// reads as a number, an address, a time or a name of a list has its form
// in its row (described_fields.h), and the walk of
// tests/rest/field_descriptors_test.cpp fails on a text row that is not
// listed here, so a column added without a form is found at once.
//
// The reasons, each the one written on its entries:
//   words     what a person writes in words: names, descriptions, labels,
//             display texts, comments and postal addresses;
//   patterns  patterns, templates and dial codes that their reader matches
//             or fills in (star codes, regular expressions, header, line
//             and file-name templates, dial-plan rules);
//   bodies    message bodies and texts shown to callers or users;
//   state     kept by the server itself (ids, states, histories, time
//             stamps and counters) and never typed into a form;
//   outside   the names, ids and words of an outside service or device, in
//             the form it gives them (user names, client ids, CRM and
//             provider settings, words of phones' user agents);
//   files     names and paths of files and prompts of the system's own
//             store, which the stores resolve;
//   grammar   lists and rules of a grammar of their own that their reader
//             takes apart and judges (call-record targets, replacement and
//             routing lists, policies, key and colour maps);
//   unread    kept in the row or the settings file and read by no part of
//             the system, so no reader gives it a form.
#include <string_view>

#include "rest/descriptors_tool/described_fields.h"

namespace {

// clang-format off

constexpr free_text_entry free_text_rows[] = {
    {"domains", "words", "name display faxname parm1 parm2 parm3 bill_customer bill_admin msggrp msgpre default_location"},
    {"domains", "patterns",
     "mb_prefix code_park code_retrieve code_pickup code_connect code_return code_redial code_cfr code_cfaa code_cfae "
     "code_cfad code_cfat code_cfbe code_cfbd code_cfne code_cfnd code_bcide code_bcidd code_banoe code_banod code_dnde "
     "code_dndd code_dndt code_roomcleaned code_agent_login code_agent_logout code_agent_toggle code_play_recs code_clrvm "
     "code_intercom code_govm code_rec code_transfer code_conf code_trace code_vme code_vmd code_barge code_listen "
     "code_teach code_mixin code_white code_black code_dnc code_page code_seize code_unseize code_readvm code_callcell "
     "code_wakeup code_credit code_cleanup code_c1 code_c2 code_c3 code_cm code_sa code_ob code_echo lang_patterns "
     "outbound_chars mailbox_call record_start record_end park_call end_call display_format extn_pai extn_ppi "
     "line_private_format blf_private_format sms_header"},
    {"domains", "bodies", "sms_body_voicemail sms_body_other"},
    {"domains", "state", "last_cmc"},
    {"domains", "outside",
     "email_user sms_provider sms_username sms_recv_prefix prov_user cdr_user rec_custid rec_siteid lync_address sms_adr "
     "sms_method uhll_adr uhll_type bill_data bill_plan hubspot_settings csta_username google_signin_id google_client_id "
     "cp_group crm_system crm_public prov_proxy"},
    {"domains", "files", "epage efile"},
    {"domains", "grammar",
     "mb_policy disa_cid flag night dp pickups e911_emails prov_lineup cdr_adr cmcmode urc cdr_trunks log_level "
     "uhll_dmm callclassroom score_found score_not_found adrbook_pref appexts appcalls assign_to_acd "
     "hours_holiday"},
    {"admins", "words", "name"},
    {"admins", "state", "domain"},
    {"locations", "words", "name comment street apartment city state zip country"},
    {"locations", "state", "domain timestamp"},
        {"adrbook", "words", "first name company position display_number display_mobile display_fax comment category tag"},
    {"adrbook", "state", "domain user expires agent"},
    {"adrbook", "grammar", "speed type cmc"},
    {"users", "words", "ename department building location"},
    {"users", "state", "alias domain type id dialog_state dialog_version epid view_settings oauth_list google_calendar"},
    {"users", "grammar", "param1 param2 param3 acdani"},
    {"extensions", "words", "first_name display_name faxname dnd_reason position tagline"},
    {"extensions", "patterns", "from_header call_return call_redial callback"},
    {"extensions", "state",
     "sip_hist web_hist loggedout dnd_expiry log_register pnp_open active_calls lync_uuid extcall "
     "extts ui_data"},
    {"extensions", "outside",
     "ua_type lync_username lync_authname actsync_address xmpp_adr crm_username crm_address crm_type counterpath cp_group "
     "cp_servicelevel zoiper"},
    {"extensions", "files", "name_aa personal_greetings picture"},
    {"extensions", "grammar",
     "mb_policy cfa_times cfb_times cfn_times hunt_condition vm_indicator avail cell_mwi cell_never "
     "cell_always hours_holiday wakeup adrbook_pref score_found score_not_found appexts appcalls"},
    {"attendants", "words", "display"},
    {"attendants", "patterns",
     "name_trigger input_0 input_1 input_2 input_3 input_4 input_5 input_6 input_7 input_8 input_9 from_header "
     "record_code"},
    {"attendants", "files",
     "wavfile wf1 wf2 wf3 wf4 wf5 prompt_0 prompt_1 prompt_2 prompt_3 prompt_4 prompt_5 prompt_6 prompt_7 prompt_8 "
     "prompt_9 def_file announce"},
    {"attendants", "grammar", "wc1 wc2 wc3 wc4 wc5 flag night completion parameter muting"},
    {"callingcards", "words", "display"},
    {"callingcards", "grammar", "num_id autodial"},
    {"hunts", "words", "display"},
    {"hunts", "patterns", "from_header"},
    {"hunts", "state", "state"},
    {"hunts", "outside", "crm_account"},
    {"hunts", "grammar", "flag night conn_sym ext_blink"},
    {"hoots", "words", "display"},
    {"hoots", "files", "wavfile start_page_audio end_page_audio"},
    {"hoots", "grammar", "acturl_settings"},
    {"srvflags", "words", "display"},
    {"srvflags", "state", "last today"},
    {"srvflags", "files", "audio1 audio2"},
    {"srvflags", "grammar", "holiday page"},
    {"ivrnodes", "words", "display"},
    {"ivrnodes", "patterns", "match match_from match_to acturl_regex"},
    {"ivrnodes", "files", "wavfile rec"},
    {"ivrnodes", "grammar", "soap_uri acturl_settings"},
    {"alerts", "words", "name"},
    {"acds", "words", "display"},
    {"acds", "patterns", "from_header"},
    {"acds", "state", "last_state last_adr lastwait"},
    {"acds", "outside", "crm_account"},
    {"acds", "files",
     "wavfile0 wavfile1 wavfile2 wavfile3 wavfile4 wavfile5 wavfile6 wavfile7 wavfile8 wavfile9 announce_callback "
     "soap_welcome"},
    {"acds", "grammar",
     "parm1 parm2 parm3 parm4 parm5 color1 color2 color3 color4 color5 distribution ecc im flag night ipos usage "
     "jump add_cmc add_adr policy cuco ext_blink rate_method"},
    {"acds", "unread", "wuc"},
    {"conferences", "words", "name"},
    {"conferences", "grammar", "conflangs"},
    {"orbits", "words", "name"},
    {"orbits", "files", "msg"},
    {"trunks", "words", "name reg_display wrtc_dest_name"},
    {"trunks", "patterns",
     "other_headers hru hf ht hpai hppi hrpi hpr hcv contact_hdr user_defined_hdr hd prefix ani_regular ani_emergency "
     "wrtc_dest_number"},
    {"trunks", "state", "domain uuid status minor staadr"},
    {"trunks", "outside", "reg_account reg_user icid bcp"},
    {"trunks", "grammar",
     "code require dial_extension use_sdes use_history glob pcap stir sdpreq dtmf_mode cid_update cobusy"},
    {"colines", "state", "leg user ts on ov in iv"},
    {"dial_plan", "words", "name"},
    {"dial_plan", "state", "domain"},
    {"dial_plan", "grammar", "glob starcodes"},
    {"dial_plan_entry", "patterns", "pattern replacement"},
    {"dial_plan_entry", "state", "id trunk"},
    {"settings", "words", "sys_name app_product pw_user"},
    {"settings", "patterns",
     "log_filename code_version conf_terminate conf_list conf_mute conf_unmute conf_muteall conf_unmuteall cdr_file_name "
     "record_location cdr_format file_format blf_private_format line_private_format timeformat dateformat nameformat "
     "rewrite_anonymous toheader_ua fill_chars cdr_field_seperator"},
    {"settings", "bodies", "app_login_text app_copyright email_qrcode email_password"},
    {"settings", "state",
     "random version code_ipadr code_restore code_fabtest installation_id extended_status"},
    {"settings", "outside",
     "location_provider location_username soap_cdr_username acme_account dns_provider dns_account email_user "
     "billing_setup billing_data cdav_scope cdav_clientid provuser provuser2 provuser3 provuser4 provuser5 provuser6 "
     "provuser7 provgroup7 provuser9 provprefix provprefix2 provprefix3 provprefix4 provprefix5 provprefix6 provprefix7 "
     "provprefix9 sms_admin sms_provider sms_username sms_recv_prefix sms_recv_address spam_provider truecnam_username "
     "app_ua no_intercom"},
    {"settings", "files",
     "key_log_file soap_mailbox_file pnp_description ring_description dialplan_description backup_program app_logo "
     "app_icon provpath provpath2 provpath3 provpath4 provpath5 provpath6 provpath7 provpath8 provpath9"},
    {"settings", "grammar",
     "log_sip_watchlist blacklist_user_agent ip_replacement_list ip_routing_list hsts http_content soap_cdr_adr "
     "ccdef appexts appcalls native911 diversion_style provision_domain_name aoc_policy provredirect "
     "mailbox_callback two_step_auth"},
    {"settings", "unread", "bandwidth"},
    {"room_actions", "words", "name dialplan"},
};

// clang-format on

bool word_in(std::string_view names, std::string_view name) {
    for (size_t at = 0; at < names.size();) {
        size_t end = names.find(' ', at);
        if (end == std::string_view::npos) end = names.size();
        if (names.substr(at, end - at) == name) return true;
        at = end + 1;
    }
    return false;
}

}  // namespace

std::span<const free_text_entry> free_text_fields() { return free_text_rows; }

const free_text_entry* free_text_entry_of(const char* scope, const char* name) {
    for (const free_text_entry& entry : free_text_rows)
        if (std::string_view(entry.scope) == scope && word_in(entry.names, name)) return &entry;
    return nullptr;
}
