// Handing the rows of table "trunks" to the server half.
#include "trunks/trunk_setup.h"

#include <set>
#include <vector>

#include "channel/ctrl_posters.h"
#include "core/named_mutex.h"
#include "db/schema.h"

namespace {

std::vector<str> domain_names(int32_t domain) {
    std::vector<str> names;
    const db_table& aliases = memory_table(table_id::domain_alias);
    for (int id : aliases.select(str("domain"), str(domain, 0))) names.push_back(aliases.get(id, str("name")));
    return names;
}

// The trunk's inbound numbers: the domain's aliases named for this trunk,
// and those for no trunk that are global numbers.
std::vector<str> inbound_numbers(int32_t domain, int32_t trunk) {
    std::set<str> names;
    const db_table& aliases = memory_table(table_id::user_alias);
    for (int id : aliases.select(str("domain"), str(domain, 0))) {
        const str owner = aliases.get(id, str("trunk"));
        const str name = aliases.get(id, str("name"));
        if (owner.empty() ? name.left(1) == "+" : owner.to_int() == trunk) names.insert(name);
    }
    return std::vector<str>(names.begin(), names.end());
}

}  // namespace

str domain_names_text(int32_t domain) {
    str out;
    for (const str& name : domain_names(domain)) out = out.empty() ? name : out + " " + name;
    return out;
}

void setup_trunk(int32_t id) {
    const db_table& trunks = memory_table(table_id::trunks);
    if (!trunks.exists(id)) return;
    auto col = [&](const char* name) { return trunks.get(id, str(name)); };
    trunk_settings t;
    t.domain = col("domain").to_int();
    t.id = str(id, 0);
    t.name = col("name");
    t.reg_display = col("reg_display");
    t.type = col("type");
    if (t.type == "register" || t.type == "options") t.reg_account = col("reg_account");
    t.reg_registrar = col("reg_registrar");
    t.reg_user = col("reg_user");
    t.reg_pass = col("reg_pass");
    t.outbound_proxy = col("outbound_proxy");
    t.aadr = col("aadr");
    t.reg_keep = col("reg_keep");
    t.rfcrtp = col("rfcrtp");
    t.behind_nat = col("behind_nat");
    t.rtcpxr = col("rtcpxr");
    t.analog = col("analog");
    t.prack = col("prack");
    t.sdpreq = col("sdpreq");
    t.ice = col("ice");
    t.ignore_18x_sdp = col("ignore_18x_sdp");
    t.dtmf = col("dtmf");
    t.use_uuid = col("use_uuid");
    t.reregister_dns = col("reregister_dns");
    t.use_history = col("use_history");
    t.request_timeout = col("request_timeout");
    t.domain_names = domain_names(t.domain);
    t.uuid = col("uuid");
    t.require = col("require");
    t.other_headers = col("other_headers");
    t.expires = col("expires");
    t.dir = col("dir");
    t.numbers = inbound_numbers(t.domain, id);
    t.country_code = col("country_code");
    t.area_code = col("area_code");
    if (t.country_code.empty()) {
        const db_table& domains = memory_table(table_id::domains);
        t.country_code = domains.get(t.domain, str("country_code"));
        t.area_code = domains.get(t.domain, str("area_code"));
    }
    if (t.area_code.left(1) == "0") t.area_code = t.area_code.mid(1);
    t.glob = col("glob");
    t.dis = col("dis");
    t.interoffice = col("interoffice");
    t.cid_update = col("cid_update");
    t.fraction = col("fraction");
    t.minimum = col("minimum");
    t.rtp_begin = col("rtp_begin");
    t.rtp_end = col("rtp_end");
    t.sip_port = col("sip_port").to_int();
    t.contact_hdr = col("contact_hdr");
    t.use_sdes = col("use_sdes");
    t.dial_extension = col("dial_extension");
    post_setup_trunk(t);
}

void trunks_table_changed(const str&, int id) {
    if (memory_table(table_id::trunks).exists(id))
        setup_trunk(id);
    else
        post_delete_trunk(str(id, 0));
}

void init_trunks() {
    ctrl_run_mutex.lock("init_trunks", 1);
    db_table& trunks = memory_table(table_id::trunks);
    for (int id : trunks.all_rows()) {
        trunks.set(id, str("status"), str(), db_write::none);
        trunks.set(id, str("minor"), str(), db_write::none);
        trunks.set(id, str("staadr"), str(), db_write::notify);
        setup_trunk(id);
    }
    trunks.set_hook(trunks_table_changed);
    ctrl_run_mutex.unlock("init_trunks", 1);
}
