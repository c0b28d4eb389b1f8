// The fields of the routing tables: the trunks, the lines of a trunk
// ("colines"), the dial plans and their entries.
// The rows are described in described_fields.h.
#include "rest/descriptors_tool/described_fields.h"

namespace {

using namespace field;

// clang-format off

constexpr field_descriptor trunks_rows[] = {
    text("name"),
    text("type"),
    text("domain"),
    text("code"),
    text("uuid"),
    text("dir"),
    toggle("dis"),
    toggle("global"),
    text("reg_display"),
    text("reg_account"),
    text("reg_registrar"),
    text("wrtc_dest_name"),
    text("wrtc_dest_number"),
    text("reg_keep"),
    text("reg_user"),
    secret("reg_pass"),
    text("require"),
    text("other_headers"),
    text("icid"),
    text("bcp"),
    text("outbound_proxy"),
    text("remote_party"),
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
    toggle("use_history"),
    toggle("ring180"),
    toggle("t38_enabled"),
    toggle("earlymedia"),
    text("failover"),
    text("glob"),
    text("country_code"),
    text("area_code"),
    text("request_timeout"),
    text("codecs"),
    toggle("codec_lock"),
    text("codec_count"),
    text("pcap"),
    toggle("spam"),
    text("stir"),
    number("expires"),
    number("fraction"),
    number("minimum"),
    text("send_email"),
    text("from_user"),
    text("from_source"),
    toggle("tel"),
    toggle("analog"),
    text("rtp_begin"),
    text("rtp_end"),
    text("sip_port"),
    toggle("prack"),
    text("sdpreq"),
    toggle("ice"),
    text("identity"),
    toggle("use_epid"),
    toggle("dtmf"),
    text("aadr"),
    toggle("interoffice"),
    text("dialplan"),
    text("dtmf_mode"),
    text("hru"),
    text("hf"),
    text("ht"),
    text("hpai"),
    text("hppi"),
    text("hrpi"),
    text("hpr"),
    text("hcv"),
    toggle("ignore_18x_sdp"),
    text("cid_update"),
    text("contact_hdr"),
    text("user_defined_hdr"),
    text("hd"),
    text("cobusy"),
    text("codest"),
    toggle("teams"),
    text("prefix"),
    text("ani_regular"),
    text("ani_emergency"),
};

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

constexpr field_descriptor dial_plan_rows[] = {
    text("name"),
    text("domain"),
    text("global"),
    text("dnc"),
    text("glob"),
    text("starcodes"),
    text("internal"),
};

constexpr field_descriptor dial_plan_entry_rows[] = {
    text("id"),
    text("preference"),
    text("trunk"),
    text("pattern"),
    text("replacement"),
    text("cmc"),
    text("sf"),
    text("dis"),
};

// clang-format on

}  // namespace

const std::span<const field_descriptor> trunks_fields = trunks_rows;
const std::span<const field_descriptor> colines_fields = colines_rows;
const std::span<const field_descriptor> dial_plan_fields = dial_plan_rows;
const std::span<const field_descriptor> dial_plan_entry_fields = dial_plan_entry_rows;
