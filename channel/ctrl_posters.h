// Control-side posters of commands that are not about the media of a call:
// requests in a dialog or to a registered device, the credentials and the
// register policy of the registrar, trunks, the reset of the server half,
// and the text form of a version-4 UUID.
//
// Every poster encodes its items in the order given, wraps them in one outer
// item with the command tag, hands it to `pbxsrv_post` and returns without
// waiting.  None checks its arguments: the server half reports what it does
// not know.  Control half, holding ctrl_run_mutex.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "core/str.h"

// 71: item 64 the registration's Call-ID, then the pairs (153 user, 95
// password).
void post_set_password(const str& call_id, const std::vector<str_pair>& credentials);
// 76: item 19 the Call-ID; accepted: 55 "true", 148 trusted networks, 106
// realm, the pairs, 43 domain id, 13 "true" only with `no_authentication`;
// refused: 55 "false".
void post_register_policy(bool accepted, int32_t domain, const str& call_id, const str& trusted_networks,
                          const str& realm, const std::vector<str_pair>& credentials, bool no_authentication);

// 53: item 19 the Call-ID of a registration or subscription, 49 event, 149
// content type, 15 body.
void post_send_notify(const str& call_id, const str& event, const str& content_type, const str& body);
// 54: item 19 the call-port reference, 49 event ("talk", "hold").
void post_notify_talk(const str& port, const str& event);
// 81: item 71 the device's MAC, 151 the URL for the device, 34 "true" or
// "false" (send the NOTIFY to the device's Contact).
void post_terminate_subscription(const str& mac, const str& url, bool to_contact);
// 59: item 19 the call-port reference, 149 content type, 15 body.
void post_send_info(const str& port, const str& content_type, const str& body);
// 51: item 19 the call-port reference, 8 the advice-of-charge XML.
void post_send_aoc(const str& port, const str& charge_xml);
// 52: one item 64 per registration key (ascending), 19 Call-ID, 57 From,
// 144 To, 75 method, 149 content type, 15 body, then one item 89 per extra
// header (ascending by name) holding 85 name and 159 value.
void post_send_message(const std::set<str>& registrations, const str& method, const str& from, const str& to,
                       const str& call_id, const str& content_type, const str& body, const std::map<str, str>& headers);

// The columns of a trunk's row as command 61 carries them.
struct trunk_settings {
    int32_t domain = 0;
    str id, name, reg_display, type, reg_account, reg_registrar, reg_user, reg_pass, outbound_proxy, expires, fraction,
        minimum, reg_keep, request_timeout, rfcrtp, analog, dial_extension, prack, sdpreq, ice, dtmf, use_uuid,
        reregister_dns, use_history, uuid, interoffice, dir, dis, require, other_headers, aadr;
    std::vector<str> domain_names;  // joined by blanks
    std::vector<str> numbers;       // joined by blanks
    str area_code, country_code, glob, cid_update, rtp_begin, rtp_end, rtcpxr, behind_nat;
    int32_t sip_port = 0;
    str contact_hdr, use_sdes, ignore_18x_sdp;
};
// 61: every setting in the command's order; "dir", "dis", "require",
// "other_headers", "aadr" and "cid_update" only when not empty; the account
// only for the types "register" and "options".
void post_setup_trunk(const trunk_settings& t);
// 13 and 48: item 85 the trunk id.
void post_delete_trunk(const str& id);
void post_reregister_trunk(const str& id);
// 41: no items.
void post_refresh_trunk_registration();
// 49: an empty payload.
void post_reset();

// The 8-4-4-4-12 lower-case hex form of a version-4 UUID made from the
// first 16 bytes (fewer bytes give 0000 for each group without any).
str make_uuid(const str& bytes);
// Takes the first two bytes off `bytes` as a big-endian number (one byte:
// its value; none: 0) and gives the 4 hex digits of (value & mask) | bits.
str uuid_hex_group(str& bytes, uint32_t mask, uint32_t bits);
