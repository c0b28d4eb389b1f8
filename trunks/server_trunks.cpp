// The server half's trunks.
#include "trunks/server_trunks.h"

#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/server_settings.h"
#include "core/format.h"
#include "core/named_mutex.h"
#include "core/no_destroy.h"
#include "core/split_join.h"
#include "crypto/digest.h"
#include "sip/local_cseq.h"
#include "trunks/trunk_address_index.h"
#include "trunks/trunk_registration.h"

namespace {
// Both indexes hold trunk ids, not pointers. find_from_index goes on through trunks, so an entry
// left behind by a deleted trunk gives null rather than a dangling pointer.
struct trunk_tables {
    std::map<str, trunk> trunks;
    std::map<str, str> by_line;
    std::map<str, str> by_call_id;
};

trunk_tables& tables() {
    static no_destroy<trunk_tables> t;
    return t.value;
}

// Integer text: optional blanks, an optional sign, digits only.
bool integer_item(const str& text) {
    // " 30 " and "-5" pass; "", "+", "--5" and "1.5" do not. store_settings asks this before
    // to_int, to choose between the given number and a default.
    str t = text.trim_set(whitespace_str);
    if (!t.empty() && (t.view()[0] == '-' || t.view()[0] == '+')) t = t.mid(1);
    if (t.empty()) return false;
    for (char c : t.view())
        if (c < '0' || c > '9') return false;
    return true;
}

// The fallback stands in only for a missing item; one that is present but empty does not get it.
str text_or(const msg_fields& f, int tag, const char* absent) { return f.has(tag) ? f.text(tag) : str(absent); }

std::vector<str> blank_list(const str& text) {
    std::vector<str> out;
    // Repeated blanks split into empty words, which are dropped, so "a  b" gives two entries.
    for (const str& word : split(text, ' '))
        if (!word.empty()) out.push_back(word);
    return out;
}

// Overwrites the settings in place and leaves the registration's own fields alone, such as line,
// reg_call_id and the address sets. Apart from no_uuid and the keep-alive mode and count, a
// setting missing from the message does not keep its old value.
void store_settings(trunk& t, const msg_fields& f) {
    t.domain = f.to_unsigned(msg_tag::domain);
    t.name = f.text(msg_tag::trunk_name);
    t.type = f.text(msg_tag::setting);
    t.reg_display = f.text(msg_tag::display_name);
    t.reg_account = f.text(msg_tag::account);
    t.reg_registrar = f.text(msg_tag::registrar);
    t.reg_auth_user = f.text(msg_tag::user_name);
    // Needs reg_account to be stored already: without a user name of its own, the trunk
    // authenticates with its account.
    if (t.reg_auth_user.empty()) t.reg_auth_user = t.reg_account;
    t.reg_pass = f.text(msg_tag::password);
    t.outbound_proxy = f.text(msg_tag::outbound_proxy);
    t.expires = text_or(f, msg_tag::expiry, "3600");
    t.fraction = text_or(f, msg_tag::fraction, "128");
    t.minimum = text_or(f, msg_tag::minimum, "10");
    str keep = f.text(msg_tag::keep_alive);
    // A numeric interval also drops the mode and count that were in use; any other text sets only
    // the interval to 0.
    if (integer_item(keep)) {
        t.keep_alive_s = keep.to_int();
        t.keep_alive_count = 0;
        t.keepalive_mode = trunk_keepalive_mode::none;
    } else {
        t.keep_alive_s = 0;
    }
    str timeout = f.text(msg_tag::request_timeout);
    // Without a number of its own the trunk gets 32 s more than the maximum ring duration: a
    // setting of 120 gives 152.
    t.request_timeout_s =
        integer_item(timeout) ? timeout.to_int() : srv_read_registry(setting_max_ring_duration).to_int() + 32;
    t.rtp_begin =
        f.has(msg_tag::rtp_begin) ? f.to_int(msg_tag::rtp_begin) : srv_read_registry(setting_port_begin).to_int();
    t.rtp_end = f.has(msg_tag::rtp_end) ? f.to_int(msg_tag::rtp_end) : srv_read_registry(setting_port_end).to_int();
    t.sip_port = f.to_int(msg_tag::sip_port);
    t.rfc_rtp = f.flag(msg_tag::rfc_rtp);
    t.analog = f.flag(msg_tag::analog);
    // On unless the item is exactly "false", so a missing item leaves it on.
    t.prack = !(f.view(msg_tag::prack) == "false");
    t.ice = f.flag(msg_tag::ice);
    t.dtmf = f.flag(msg_tag::digit);
    t.reregister_dns = f.flag(msg_tag::reregister_dns);
    t.rtcp_xr = f.flag(msg_tag::rtcp_xr);
    t.behind_nat = f.flag(msg_tag::behind_nat);
    t.disabled = f.flag(msg_tag::disabled);
    if (f.has(msg_tag::no_uuid)) t.no_uuid = f.view(msg_tag::no_uuid) == "false";
    str history = f.text(msg_tag::history_info);
    // "true" gives 0, "5" gives 5, and any other text gives 1000.
    t.history_threshold = history == "true" ? 0 : integer_item(history) ? history.to_int() : 1000;
    t.ignore_early_sdp = f.view(msg_tag::early_media) == "early";
    t.sdp_requirement = f.text(msg_tag::sdp_requirement);
    t.dial_extension = f.text(msg_tag::dial_extension);
    t.uuid = f.text(msg_tag::uuid);
    t.direction = f.text(msg_tag::trunk_direction);
    t.require = f.text(msg_tag::proxy_require);
    t.other_headers = f.text(msg_tag::extra_header);
    t.aadr = f.text(msg_tag::trunk_address);
    t.area_code = f.text(msg_tag::area_code);
    t.country_code = f.text(msg_tag::country_code);
    t.glob = f.text(msg_tag::glob);
    t.caller_id_update = f.text(msg_tag::caller_id_update);
    t.contact_header = f.text(msg_tag::contact_header);
    t.sdes = f.text(msg_tag::sdes);
    t.domain_names = blank_list(f.text(msg_tag::domain_names));
    t.numbers = blank_list(f.text(msg_tag::numbers));
}

// Shared by set-up and re-registration, so both choose by the account as it is stored at that
// moment.
void start_or_discover(trunk& t) {
    if (!t.reg_account.empty())
        start_trunk_registration(t);
    else
        discover_trunk(t);
}
}  // namespace

std::map<str, trunk>& server_trunks() { return tables().trunks; }

str srvtrunks_size() {
    named_lock lock(srv_run_mutex, "srvtrunks_size", 1);
    return str("%d", format_arg_int(static_cast<int32_t>(tables().trunks.size())));
}
std::map<str, str>& trunk_line_index() { return tables().by_line; }
std::map<str, str>& trunk_call_id_index() { return tables().by_call_id; }

trunk* find_server_trunk(const str& id) {
    auto it = tables().trunks.find(id);
    return it == tables().trunks.end() ? nullptr : &it->second;
}

str trunk_display(const str& id) {
    const trunk* t = find_server_trunk(id);
    return t ? str("%s (%s)", format_arg_str(t->name), format_arg_str(id)) : id;
}

// A key already filed is overwritten, so the last trunk filed under it is the one found.
void set_trunk_index(const trunk& t, std::map<str, str>& index, const str& key) { index[key] = t.id; }

// Looks up in two steps, key to id and id to trunk. The pointer ends with the trunk's deletion, so
// it must not be kept beyond the hold on srv_run_mutex.
trunk* find_from_index(const std::map<str, str>& index, const str& key) {
    srv_run_mutex.must_own("find_from_index", 1);
    auto it = index.find(key);
    return it == index.end() ? nullptr : find_server_trunk(it->second);
}

void reset_server_trunks() {
    tables().trunks.clear();
    tables().by_line.clear();
    tables().by_call_id.clear();
    clear_trunk_address_index();
}

void soap_setup_trunk(const str& payload) {
    msg_fields f(payload);
    str id = f.text(msg_tag::name);
    // try_emplace leaves an existing trunk as it is, so a repeated command changes the settings
    // but keeps the Call-ID, the From tag and the addresses already resolved.
    auto [it, made] = tables().trunks.try_emplace(id);
    trunk& t = it->second;
    if (made) t.id = id;
    store_settings(t, f);
    // Must follow store_settings: the index reads the outbound proxy, extra addresses and domain
    // names just stored, together with the addresses an earlier discovery resolved.
    index_trunk_addresses(t);
    t.registered = false;
    // A "wrtc" trunk neither registers nor runs a discovery here; it is filed under a line key
    // instead.
    if (t.type == "wrtc") {
        // The key is derived from the uuid, so a changed uuid gives another key. The old entry
        // must go first, or it would still lead to this trunk.
        if (!t.line.empty()) tables().by_line.erase(t.line);
        t.line = md5_hex(t.uuid).left(8);
        tables().by_line[t.line] = id;
        return;
    }
    start_or_discover(t);
}

void soap_delete_trunk(const str& payload) {
    str id = msg_fields(payload).text(msg_tag::name);
    trunk* t = find_server_trunk(id);
    if (!t) return;
    // The record's own line, Call-ID and From tag are needed to remove its entries elsewhere, so
    // this comes before the erase from trunks, after which t dangles.
    if (!t->line.empty()) tables().by_line.erase(t->line);
    if (!t->reg_call_id.empty()) {
        tables().by_call_id.erase(t->reg_call_id);
        remove_local_cseq(t->reg_call_id, t->reg_from_tag);
    }
    forget_trunk_addresses(id);
    tables().trunks.erase(id);
}

void soap_reregister_trunk(const str& payload) {
    trunk* t = find_server_trunk(msg_fields(payload).text(msg_tag::name));
    // An unknown id is ignored; only command 61 creates trunks.
    if (t) start_or_discover(*t);
}
