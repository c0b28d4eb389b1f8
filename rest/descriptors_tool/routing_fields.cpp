// The fields of the routing tables: the trunks, the lines of a trunk
// ("colines"), the dial plans and their entries.
// The rows are described in described_fields.h.
#include "rest/descriptors_tool/described_fields.h"

namespace {

using namespace field;

// clang-format off

constexpr field_descriptor trunks_rows[] = {
    text("name"),
    choice("type", "register|options|gateway|proxy|wrtc"),
    text("domain"),
    text("code"),
    text("uuid"),
    choice("dir", "|i"),
    toggle("dis"),
    toggle("global"),
    text("reg_display"),
    text("reg_account"),
    host_port("reg_registrar"),
    text("wrtc_dest_name"),
    text("wrtc_dest_number"),
    duration("reg_keep", "s"),
    text("reg_user"),
    secret("reg_pass"),
    text("require"),
    text("other_headers"),
    text("icid"),
    text("bcp"),
    host_port("outbound_proxy"),
    phone_number("remote_party"),
    text("dial_extension"),
    text("status"),
    text("minor"),
    text("staadr"),
    toggle("trusted"),
    toggle("redirect"),
    toggle("rfcrtp"),
    toggle("behind_nat"),
    toggle("rtcpxr"),
    text("use_sdes"),
    toggle("use_uuid"),
    toggle("pidflo"),
    toggle("info_agent"),
    toggle("reregister_dns"),
    text("use_history"),
    toggle("ring180"),
    toggle("t38_enabled"),
    toggle("earlymedia"),
    choice("failover", "never|always|only_5xx|except_busy"),
    text("glob"),
    number("country_code").at_least(0),
    number("area_code").at_least(0),
    duration("request_timeout", "s"),
    choice("codecs", codec_names).many(),
    toggle("codec_lock"),
    number("codec_count").at_least(0),
    text("pcap"),
    toggle("spam"),
    text("stir"),
    duration("expires", "s"),
    number("fraction").range(0, 256),
    duration("minimum", "s"),
    choice("send_email", "|true|metrics|all"),
    account("from_user"),
    choice("from_source", "|pai|ppi|rpi"),
    toggle("tel"),
    toggle("analog"),
    number("rtp_begin").range(0, 65535),
    number("rtp_end").range(0, 65535),
    number("sip_port").range(0, 65535),
    toggle("prack"),
    text("sdpreq"),
    toggle("ice"),
    choice("identity", "|stir/shaken"),
    toggle("use_epid"),
    toggle("dtmf"),
    host_port("aadr"),
    toggle("interoffice"),
    dial_plan("dialplan"),
    text("dtmf_mode"),
    text("hru"),
    text("hf"),
    text("ht"),
    text("hpai"),
    text("hppi"),
    text("hrpi"),
    text("hpr"),
    text("hcv"),
    choice("ignore_18x_sdp", "false|true|early"),
    text("cid_update"),
    text("contact_hdr"),
    text("user_defined_hdr"),
    text("hd"),
    text("cobusy"),
    phone_number("codest"),
    toggle("teams"),
    text("prefix"),
    text("ani_regular"),
    text("ani_emergency"),
};

// Seven of these eleven rows are text, and those seven names stand under the scope "colines" in
// free_text_rows. free_text_entry_of compares scope and name exactly, so a text row added or
// renamed here needs the same word there. The lists of "type", "oh" and "ih" begin with a bar,
// which makes their first word empty.
constexpr field_descriptor colines_rows[] = {
    trunk("trunk"),
    choice("type", "|i|o"),
    text("leg"),
    text("user"),
    text("ts"),
    text("on"),
    text("ov"),
    choice("oh", "|to"),
    text("in"),
    text("iv"),
    choice("ih", "|to|contact"),
};

// "dnc" and "internal" state "true" as their default and "global" states none, so a toggle that
// counts as on when unset has to say so with by_default.
constexpr field_descriptor dial_plan_rows[] = {
    text("name"),
    text("domain"),
    toggle("global"),
    toggle("dnc").by_default("true"),
    text("glob"),
    text("starcodes"),
    toggle("internal").by_default("true"),
};

// "trunk" is plain text here but has the trunk form in colines_rows: a form belongs to the table
// and name together, so don't carry it over by name alone. "preference" sets no bounds, unlike the
// number rows of trunks_rows.
constexpr field_descriptor dial_plan_entry_rows[] = {
    text("id"),
    number("preference"),
    text("trunk"),
    text("pattern"),
    text("replacement"),
    choice("cmc", "|c|p"),
    account("sf", "srvflags"),
    toggle("dis"),
};

// clang-format on

}  // namespace

// The row arrays are local to this file and reach other code through these four spans. A span
// holds a pointer and a length, which stays valid because the arrays live as long as the program.
// The length comes from the array, so a new row needs no count changed. A const at namespace scope
// is internal unless declared extern before, so the names are visible elsewhere only through such
// a declaration in an included header.
const std::span<const field_descriptor> trunks_fields = trunks_rows;
const std::span<const field_descriptor> colines_fields = colines_rows;
const std::span<const field_descriptor> dial_plan_fields = dial_plan_rows;
const std::span<const field_descriptor> dial_plan_entry_fields = dial_plan_entry_rows;
