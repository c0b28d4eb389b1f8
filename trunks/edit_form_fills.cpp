// Edit-form properties of trunks, music on hold and address-book entries
// (see the header).
#include "trunks/edit_form_fills.h"

#include "db/db_table.h"
#include "db/schema.h"

namespace {

// A form property and the column it shows (null: the property's name).
struct form_property {
    const char* property;
    const char* column;
};
constexpr form_property trunk_form[] = {
    {"tname", "name"},
    {"type", nullptr},
    {"dir", nullptr},
    {"dis", nullptr},
    {"reg_global", "global"},
    {"reg_display", nullptr},
    {"code", nullptr},
    {"ani_regular", nullptr},
    {"ani_emergency", nullptr},
    {"reg_account", nullptr},
    {"wrtc_dest_name", nullptr},
    {"wrtc_dest_number", nullptr},
    {"icid", nullptr},
    {"reg_registrar", nullptr},
    {"reg_keep", nullptr},
    {"reg_user", nullptr},
    {"require", nullptr},
    {"other_headers", nullptr},
    {"outbound_proxy", nullptr},
    {"remote_party", nullptr},
    {"prefix", nullptr},
    {"dial_extension", nullptr},
    {"trusted", nullptr},
    {"redirect", nullptr},
    {"rfcrtp", nullptr},
    {"behind_nat", nullptr},
    {"rtcpxr", nullptr},
    {"analog", nullptr},
    {"rtp_begin", nullptr},
    {"rtp_end", nullptr},
    {"sip_port", nullptr},
    {"prack", nullptr},
    {"sdpreq", nullptr},
    {"ice", nullptr},
    {"identity", nullptr},
    {"send_email", nullptr},
    {"use_uuid", nullptr},
    {"pidflo", nullptr},
    {"reregister_dns", nullptr},
    {"use_history", nullptr},
    {"use_epid", nullptr},
    {"ring180", nullptr},
    {"t38_enabled", nullptr},
    {"earlymedia", nullptr},
    {"failover", nullptr},
    {"hru", nullptr},
    {"hf", nullptr},
    {"ht", nullptr},
    {"hpai", nullptr},
    {"hppi", nullptr},
    {"hrpi", nullptr},
    {"hpr", nullptr},
    {"hcv", nullptr},
    {"bcp", nullptr},
    {"glob", nullptr},
    {"country_code", nullptr},
    {"area_code", nullptr},
    {"request_timeout", nullptr},
    {"codecs", nullptr},
    {"codec_lock", nullptr},
    {"codec_count", nullptr},
    {"pcap", nullptr},
    {"spam", nullptr},
    {"stir", nullptr},
    {"dtmf_mode", nullptr},
    {"expires", nullptr},
    {"fraction", nullptr},
    {"minimum", nullptr},
    {"from_user", nullptr},
    {"from_source", nullptr},
    {"tel", nullptr},
    {"dtmf", nullptr},
    {"use_sdes", nullptr},
    {"aadr", nullptr},
    {"interoffice", nullptr},
    {"dialplan", nullptr},
    {"cid_update", nullptr},
    {"ignore_18x_sdp", nullptr},
    {"user_defined_hdr", nullptr},
    {"hd", nullptr},
    {"cobusy", nullptr},
    {"codest", nullptr},
};
constexpr form_property moh_form[] = {
    {"moh_name", "name"},
    {"moh_type", "type"},
    {"moh_file", "file"},
    {"moh_domain", "domain"},
};
constexpr form_property adrbook_form[] = {
    {"first", nullptr}, {"last", "name"}, {"speed", nullptr}, {"type", nullptr}, {"cmc", nullptr}, {"comment", nullptr},
};
// Address-book numbers: the form shows the number as the user typed it,
// else the stored global form.
constexpr form_property adrbook_numbers[] = {
    {"number", "display_number"},
    {"mobile", "display_mobile"},
    {"fax", "display_fax"},
};

template <size_t N>
void fill(std::map<str, str>& properties, table_id table, int id, const form_property (&form)[N]) {
    const db_table& rows = memory_table(table);
    for (const form_property& p : form) properties[str(p.property)] = rows.get(id, str(p.column ? p.column : p.property));
}

}  // namespace

void fill_trunk_form(std::map<str, str>& properties, const str& trunk) {
    properties[str("trunk")] = trunk;
    fill(properties, table_id::trunks, trunk.to_int(), trunk_form);
}

void fill_moh_form(std::map<str, str>& properties, int32_t entry) {
    properties[str("moh_id")] = entry == 0 ? str() : str(entry, 0);
    if (entry == 0) {
        for (const form_property& p : moh_form) properties[str(p.property)] = str();
        return;
    }
    fill(properties, table_id::mohs, entry, moh_form);
}

void fill_adrbook_form(std::map<str, str>& properties, const str& entry) {
    const db_table& book = memory_table(table_id::adrbook);
    int id = entry.to_int();
    properties[str("adrbook")] = entry;
    fill(properties, table_id::adrbook, id, adrbook_form);
    for (const form_property& p : adrbook_numbers) {
        str shown = book.get(id, str(p.column));
        properties[str(p.property)] = shown.empty() ? book.get(id, str(p.property)) : shown;
    }
}
