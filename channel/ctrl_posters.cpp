// Control-side posters of commands that are not about the media of a call.
#include "channel/ctrl_posters.h"

#include "channel/credential_pairs.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/queues.h"
#include "channel/srv_commands.h"
#include "system/location_scope.h"

// The Call-ID goes into the `registration` item here, not into `port` as in most posters of this
// file.
void post_set_password(const str& call_id, const std::vector<str_pair>& credentials) {
    msg_writer w;
    w.open(srv_command::soap_set_password);
    w.text(msg_tag::registration, call_id);
    write_credential_pairs(w, credentials);
    pbxsrv_post(w.take());
}

void post_register_policy(bool accepted, int32_t domain, const str& call_id, const str& trusted_networks,
                          const str& realm, const std::vector<str_pair>& credentials, bool no_authentication) {
    msg_writer w;
    w.open(srv_command::soap_register_policy_set);
    w.text(msg_tag::port, call_id);
    // A refusal carries the Call-ID and "false" only; the other arguments are ignored, so callers
    // may leave them empty.
    if (accepted) {
        w.text(msg_tag::accepted, "true");
        w.text(msg_tag::networks, trusted_networks);
        w.text(msg_tag::realm, realm);
        write_credential_pairs(w, credentials);
        w.number(msg_tag::domain, domain);
        // Written only when set: a missing item stands for false.
        if (no_authentication) w.text(msg_tag::unchecked, "true");
    } else {
        w.text(msg_tag::accepted, "false");
    }
    pbxsrv_post(w.take());
}

void post_send_notify(const str& call_id, const str& event, const str& content_type, const str& body) {
    msg_writer w;
    w.open(srv_command::soap_send_notify);
    w.text(msg_tag::port, call_id);
    w.text(msg_tag::event, event);
    // The `setting` tag carries the content type here, as in `post_send_info` and
    // `post_send_message`, but the trunk type in `post_setup_trunk`. Its meaning depends on the
    // command.
    w.text(msg_tag::setting, content_type);
    w.text(msg_tag::body, body);
    pbxsrv_post(w.take());
}

void post_notify_talk(const str& port, const str& event) {
    msg_writer w;
    w.open(srv_command::soap_send_notify_talk);
    w.text(msg_tag::port, port);
    w.text(msg_tag::event, event);
    pbxsrv_post(w.take());
}

void post_terminate_subscription(const str& mac, const str& url, bool to_contact) {
    msg_writer w;
    w.open(srv_command::soap_terminate_subscription);
    w.text(msg_tag::device_mac, mac);
    w.text(msg_tag::url, url);
    w.flag(msg_tag::contact, to_contact);
    pbxsrv_post(w.take());
}

void post_send_info(const str& port, const str& content_type, const str& body) {
    msg_writer w;
    w.open(srv_command::soap_send_info);
    w.text(msg_tag::port, port);
    w.text(msg_tag::setting, content_type);
    w.text(msg_tag::body, body);
    pbxsrv_post(w.take());
}

void post_send_aoc(const str& port, const str& charge_xml) {
    msg_writer w;
    w.open(srv_command::soap_send_aoc);
    w.text(msg_tag::port, port);
    w.text(msg_tag::charge, charge_xml);
    pbxsrv_post(w.take());
}

void post_send_message(const std::set<str>& registrations, const str& method, const str& from, const str& to,
                       const str& call_id, const str& content_type, const str& body,
                       const std::map<str, str>& headers) {
    msg_writer w;
    w.open(srv_command::soap_send_message);
    // One command addresses several registrations by repeating this item. The set yields each key
    // once, in sorted order; an empty set writes no such item.
    for (const str& key : registrations) w.text(msg_tag::registration, key);
    w.text(msg_tag::port, call_id);
    w.text(msg_tag::from, from);
    w.text(msg_tag::to, to);
    w.text(msg_tag::method, method);
    w.text(msg_tag::setting, content_type);
    w.text(msg_tag::body, body);
    for (const auto& [name, value] : headers) {
        // Each header gets a nested item of its own, which keeps its name and value together.
        w.open(msg_tag::extra_header);
        w.text(msg_tag::name, name);
        w.text(msg_tag::value, value);
        // Without this close the next header would be nested inside the current one.
        w.close();
    }
    pbxsrv_post(w.take());
}

namespace {
// Leaves the item out when the value is empty, while a direct `w.text` call is made even for an
// empty value. Swapping one for the other changes which items the command contains.
void text_if_set(msg_writer& w, int tag, const str& value) {
    if (!value.empty()) w.text(tag, value);
}

// The words a and b become "a b", and an empty list gives an empty text. A word that itself
// contains a blank could not be told apart from two words afterwards.
str blank_joined(const std::vector<str>& words) {
    str out;
    for (const str& word : words) {
        if (!out.empty()) out += " ";
        out += word;
    }
    return out;
}

// The trunk's id travels in the `name` item, just as `post_setup_trunk` sends it, so all three
// commands refer to a trunk in the same way.
void post_trunk_id(srv_command command, const str& id) {
    msg_writer w;
    w.open(command);
    w.text(msg_tag::name, id);
    pbxsrv_post(w.take());
}
}  // namespace

// Sends the full set of settings each time, not a difference from an earlier call. The id goes
// into `name` and the readable name into `trunk_name`; mixing them up would break the match with
// the delete and re-register commands.
void post_setup_trunk(const trunk_settings& t) {
    msg_writer w;
    w.open(srv_command::soap_setup_trunk);
    w.number(msg_tag::domain, t.domain);
    w.text(msg_tag::name, t.id);
    w.text(msg_tag::trunk_name, t.name);
    w.text(msg_tag::display_name, t.reg_display);
    w.text(msg_tag::setting, t.type);
    // The account is passed on only for the types "register" and "options". For any other type the
    // item is still written, but empty, even if `reg_account` holds a value.
    w.text(msg_tag::account, t.type == "register" || t.type == "options" ? t.reg_account : str());
    w.text(msg_tag::registrar, t.reg_registrar);
    w.text(msg_tag::user_name, t.reg_user);
    w.text(msg_tag::password, t.reg_pass);
    w.text(msg_tag::outbound_proxy, t.outbound_proxy);
    // Expiry and the settings after it go out as the texts they are stored as, without conversion
    // or range check; only the domain and the SIP port are written as numbers.
    w.text(msg_tag::expiry, t.expires);
    w.text(msg_tag::fraction, t.fraction);
    w.text(msg_tag::minimum, t.minimum);
    w.text(msg_tag::keep_alive, t.reg_keep);
    w.text(msg_tag::request_timeout, t.request_timeout);
    w.text(msg_tag::rfc_rtp, t.rfcrtp);
    w.text(msg_tag::analog, t.analog);
    w.text(msg_tag::dial_extension, t.dial_extension);
    w.text(msg_tag::prack, t.prack);
    w.text(msg_tag::sdp_requirement, t.sdpreq);
    w.text(msg_tag::ice, t.ice);
    w.text(msg_tag::digit, t.dtmf);
    w.text(msg_tag::no_uuid, t.use_uuid);
    w.text(msg_tag::reregister_dns, t.reregister_dns);
    w.text(msg_tag::history_info, t.use_history);
    w.text(msg_tag::uuid, t.uuid);
    w.text(msg_tag::interoffice, t.interoffice);
    text_if_set(w, msg_tag::trunk_direction, t.dir);
    text_if_set(w, msg_tag::disabled, t.dis);
    text_if_set(w, msg_tag::proxy_require, t.require);
    // Here `extra_header` holds the whole header text in one plain item, unlike the nested name
    // and value items of `post_send_message`.
    text_if_set(w, msg_tag::extra_header, t.other_headers);
    text_if_set(w, msg_tag::trunk_address, t.aadr);
    w.text(msg_tag::domain_names, blank_joined(t.domain_names));
    w.text(msg_tag::numbers, blank_joined(t.numbers));
    w.text(msg_tag::area_code, t.area_code);
    w.text(msg_tag::country_code, t.country_code);
    w.text(msg_tag::glob, t.glob);
    text_if_set(w, msg_tag::caller_id_update, t.cid_update);
    w.text(msg_tag::rtp_begin, t.rtp_begin);
    w.text(msg_tag::rtp_end, t.rtp_end);
    w.text(msg_tag::rtcp_xr, t.rtcpxr);
    w.text(msg_tag::behind_nat, t.behind_nat);
    w.number(msg_tag::sip_port, t.sip_port);
    w.text(msg_tag::contact_header, t.contact_hdr);
    w.text(msg_tag::sdes, t.use_sdes);
    w.text(msg_tag::early_media, t.ignore_18x_sdp);
    pbxsrv_post(w.take());
}

void post_delete_trunk(const str& id) { post_trunk_id(srv_command::soap_delete_trunk, id); }
void post_reregister_trunk(const str& id) { post_trunk_id(srv_command::soap_reregister_trunk, id); }

// The command has no inner items and so names no trunk, unlike `post_reregister_trunk`.
void post_refresh_trunk_registration() {
    location_scope scope("Refresh trunk registration");
    msg_writer w;
    w.open(srv_command::refresh_trunk_registration);
    pbxsrv_post(w.take());
}

void post_reset() {
    msg_writer w;
    w.open(srv_command::soap_reset);
    pbxsrv_post(w.take());
}

// Takes up to two bytes off the front of the caller's string and returns four hex digits. Bytes ab
// cd with mask 0x0fff and bits 0x4000 give 0xabcd, then 0x0bcd, then "4bcd". A single remaining
// byte 7f counts as the low byte, "007f" under a full mask; an empty string counts as 0.
str uuid_hex_group(str& bytes, uint32_t mask, uint32_t bits) {
    uint32_t value = 0;
    if (bytes.length() >= 2) {
        value = static_cast<uint32_t>(bytes.at(0)) << 8 | static_cast<uint32_t>(bytes.at(1));
        bytes = bytes.mid(2);
    } else if (bytes.length() == 1) {
        value = static_cast<uint32_t>(bytes.at(0));
        bytes = str();
    }
    // The mask clears the positions first so that `bits` can set them to fixed values; the final
    // 0xffff keeps the result within the four digits written below.
    value = ((value & mask) | bits) & 0xffff;
    static const char hex[] = "0123456789abcdef";
    str out;
    // Starts at the top four bits, so leading zeros are kept and the group is always four digits
    // wide.
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(value >> shift) & 0xf];
    return out;
}

// Nothing random is added: the same bytes give the same UUID, so uniqueness rests on the caller's
// input. Sixteen bytes are used; further ones are ignored, and missing ones count as zero.
str make_uuid(const str& bytes) {
    // One group after the other: each takes its bytes off the front.
    struct group {
        uint32_t mask, bits;
        const char* after;
    };
    // Eight groups of four digits with dashes after the second to fifth give the usual 8-4-4-4-12
    // layout of 36 characters. The fourth group forces the version digit to 4, and the fifth
    // forces the top two bits to 10, so its first digit is 8, 9, a or b: ffff becomes "bfff".
    static constexpr group groups[] = {{0xffff, 0, ""},       {0xffff, 0, "-"}, {0xffff, 0, "-"}, {0x0fff, 0x4000, "-"},
                                       {0x3fff, 0x8000, "-"}, {0xffff, 0, ""},  {0xffff, 0, ""},  {0xffff, 0, ""}};
    // A working copy, since `uuid_hex_group` shortens the string it is given.
    str rest = bytes;
    str out;
    for (const group& g : groups) {
        out += uuid_hex_group(rest, g.mask, g.bits);
        out += g.after;
    }
    return out;
}
