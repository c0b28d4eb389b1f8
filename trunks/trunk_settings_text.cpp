// The trunk settings text (see the header).
#include "trunks/trunk_settings_text.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "accounts/account_names.h"
#include "accounts/value_checks.h"
#include "core/format.h"
#include "db/db_table.h"
#include "db/schema.h"
#include "trunks/trunk_co_line_services.h"

namespace {

// One line of the text: the writer's key, the column, and the reader's key
// when it is not the writer's in lower case (null: the line is read by the
// lower-case key).
struct settings_line {
    const char* key;
    const char* column;
    const char* read_as;
};
constexpr settings_line settings_lines[] = {
    {"Name", "name", "tname"},
    {"Type", "type", nullptr},
    {"RegPass", "reg_pass", nullptr},
    {"Direction", "dir", nullptr},
    {"Disabled", "dis", nullptr},
    {"Global", "global", nullptr},
    {"Display", "reg_display", nullptr},
    {"Code", "code", nullptr},
    {"RegularAniRules", "ani_regular", nullptr},
    {"EmergencyAniRules", "ani_emergency", nullptr},
    {"RegAccount", "reg_account", nullptr},
    {"RegRegistrar", "reg_registrar", nullptr},
    {"WrtcDestName", "wrtc_dest_name", nullptr},
    {"WrtcDestNumber", "wrtc_dest_number", nullptr},
    {"RegKeep", "reg_keep", nullptr},
    {"RegUser", "reg_user", nullptr},
    {"Icid", "icid", nullptr},
    {"Require", "require", nullptr},
    {"OtherHeaders", "other_headers", nullptr},
    {"OutboundProxy", "outbound_proxy", nullptr},
    {"Ani", "remote_party", nullptr},
    {"DialExtension", "dial_extension", nullptr},
    {"Prefix", "prefix", nullptr},
    {"Trusted", "trusted", nullptr},
    {"AcceptRedirect", "redirect", nullptr},
    {"RfcRtp", "rfcrtp", nullptr},
    {"BehindNat", "behind_nat", "behind_nat"},
    {"RtcpXr", "rtcpxr", nullptr},
    {"Analog", "analog", nullptr},
    {"RtpBegin", "rtp_begin", nullptr},
    {"RtpEnd", "rtp_end", nullptr},
    {"SipPort", "sip_port", nullptr},
    {"Prack", "prack", nullptr},
    {"SdpReq", "sdpreq", nullptr},
    {"Ice", "ice", nullptr},
    {"Identity", "identity", nullptr},
    {"SendEmail", "send_email", nullptr},
    {"UseUuid", "use_uuid", nullptr},
    {"PidfLo", "pidflo", nullptr},
    {"ReregisterDns", "reregister_dns", nullptr},
    {"UseHistory", "use_history", nullptr},
    {"Ring180", "ring180", nullptr},
    {"T38Enabled", "t38_enabled", nullptr},
    {"EarlyMedia", "earlymedia", nullptr},
    {"Failover", "failover", nullptr},
    {"HeaderRequestUri", "hru", nullptr},
    {"HeaderFrom", "hf", nullptr},
    {"HeaderTo", "ht", nullptr},
    {"HeaderPai", "hpai", nullptr},
    {"HeaderPpi", "hppi", nullptr},
    {"HeaderRpi", "hrpi", nullptr},
    {"HeaderPrivacy", "hpr", nullptr},
    {"HeaderRpiCharging", "hcv", nullptr},
    {"BlockCidPrefix", "bcp", nullptr},
    {"Glob", "glob", nullptr},
    {"CountryCode", "country_code", nullptr},
    {"AreaCode", "area_code", nullptr},
    {"RequestTimeout", "request_timeout", nullptr},
    {"Codecs", "codecs", nullptr},
    {"CodecLock", "codec_lock", nullptr},
    {"CodecCount", "codec_count", nullptr},
    {"Spam", "spam", nullptr},
    {"Stir", "stir", nullptr},
    {"DtmfMode", "dtmf_mode", nullptr},
    {"Expires", "expires", nullptr},
    {"Fraction", "fraction", nullptr},
    {"Minimum", "minimum", nullptr},
    {"FromUser", "from_user", nullptr},
    {"FromSource", "from_source", nullptr},
    {"Tel", "tel", nullptr},
    {"TranscodeDtmf", "dtmf", nullptr},
    {"UseSdes", "use_sdes", nullptr},
    {"AssociatedAddresses", "aadr", nullptr},
    {"InterOffice", "interoffice", nullptr},
    {"DialPlan", "dialplan", nullptr},
    {"UseEpid", "use_epid", nullptr},
    {"CidUpdate", "cid_update", nullptr},
    {"Ignore18xSDP", "ignore_18x_sdp", nullptr},
    {"UserHdr", "user_defined_hdr", nullptr},
    {"Diversion", "hd", nullptr},
    {"CoBusy", "cobusy", nullptr},
    {"CoDest", "codest", nullptr},
};

// What the password line shows, and the value that keeps the password.
constexpr const char* masked_password = "********";

db_table& trunks() { return memory_table(table_id::trunks); }

// The line whose reader's key is `key` (lower case); null when none.
const settings_line* line_read_as(const str& key) {
    for (const settings_line& l : settings_lines)
        if (l.read_as ? key == l.read_as : key.equals_nocase(l.key)) return &l;
    return nullptr;
}

}  // namespace

str trunk_settings_text(int32_t trunk) {
    if (!trunks().exists(trunk)) return str();
    str text("# Trunk %d in domain %s\r\n", format_arg_int(trunk),
             format_arg_str(domain_name(trunks().get(trunk, str("domain")).to_int())));
    for (const settings_line& l : settings_lines) {
        str value = str(l.column) == "reg_pass" ? str(masked_password) : trunks().get(trunk, str(l.column));
        text += str("%s: %s\r\n", format_arg_str(str(l.key)), format_arg_str(value));
    }
    text += str("Colines: %s\r\n", format_arg_str(trunk_colines_text(trunk)));
    return text;
}

void import_trunk_settings(int32_t trunk, const str& text, http_session* session) {
    if (!trunks().exists(trunk)) return;
    str co_lines;
    std::vector<std::pair<str, str>> values;
    str rest = text;
    while (!rest.empty()) {
        str line = rest.take_line();
        std::string_view v = line.view();
        size_t start = v.find_first_not_of(':');
        if (start == std::string_view::npos) continue;
        size_t key_end = std::min(v.find(':', start), v.size());
        size_t value_start = std::min(v.find_first_not_of(':', key_end), v.size());
        str key =
            line.substr(static_cast<int>(start), static_cast<int>(key_end - start)).trim_set(str(" \t\r\n")).to_lower();
        if (key.empty() || key.at(0) == '#') continue;
        str value = line.mid(static_cast<int>(value_start)).trim_set(str(" \t\r\n"));
        if (key == "colines") {
            co_lines = value;
            continue;
        }
        const settings_line* l = line_read_as(key);
        if (!l) continue;
        if (str(l->column) == "reg_pass" && value == masked_password) continue;
        // A value of the wrong form refuses the whole text.
        const value_refusal refused{refused_column_value(table_id::trunks, str(l->column), value), str(l->column)};
        if (logged_refusal(refused, trunks().get(trunk, str("domain")).to_int(), "Trunk settings")) return;
        values.emplace_back(str(l->column), value);
    }
    for (const auto& [column, value] : values) trunks().set(trunk, column, value, db_write::none);
    // One save for the whole text: each save sets the trunk up again at the
    // server half, which would register it anew at the provider.
    if (!values.empty()) trunks().write_row(trunk, true);
    sync_trunk_colines(trunk, co_lines, session);
}
