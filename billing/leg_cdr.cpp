#include "billing/leg_cdr.h"

#include <string_view>

#include "billing/billed_calls.h"
#include "billing/call_snapshot.h"
#include "billing/cdr_targets.h"
#include "billing/extension_cdr.h"
#include "billing/leg_quality.h"
#include "billing/mos_charts.h"
#include "billing/pms_charges.h"
#include "calls/recording_list.h"
#include "core/clock.h"
#include "core/date_text.h"
#include "core/time_zone.h"
#include "db/schema.h"

namespace {

db_table& legs() { return memory_table(table_id::legs); }

// Optional blanks, an optional "-", then digits to the end.
bool is_integer_text(const str& text) {
    std::string_view v = text.view();
    size_t at = v.find_first_not_of(" \t");
    if (at == std::string_view::npos) return false;
    if (v[at] == '-') ++at;
    if (at >= v.size()) return false;
    for (; at < v.size(); ++at)
        if (v[at] < '0' || v[at] > '9') return false;
    return true;
}

uint64_t whole_seconds(const str& time) { return parse_seconds_ms(time) / 1000; }

void record_billed_leg(const leg_cdr& r, int32_t leg) {
    int32_t interval = legs().get(leg, str("cd")).to_int();
    if (interval < 1) interval = 60;
    int32_t units = (r.duration + interval - 1) / interval;
    str connect_charge = legs().get(leg, str("cn"));
    str price = connect_charge.empty() || connect_charge == "0" ? legs().get(leg, str("cp")) : str();
    record_billed_call(r.domain, r.start, r.from, r.to, r.cost, price, r.rate, units);
}

void record_quality(const leg_cdr& r) {
    if (r.mos < 1 || r.mos > 50) return;
    uint64_t start = whole_seconds(r.start), end = whole_seconds(r.end);
    if (r.trunk.to_int() != 0) trunk_mos_history(r.trunk.to_int()).add_call(r.mos, start, end);
    if (r.extension != 0) extension_mos_history(r.extension).add_call(r.mos, start, end);
    system_mos_history().add_call(r.mos, start, end);
    domain_mos_history(r.domain).add_call(r.mos, start, end);
}

// One "recs" row per local recording file; recordings sent to a SIP
// recording server or a trunk have no file here, and a conference's
// recording has written its own row when the conference ended.
void write_recording_rows(leg_cdr& r) {
    if (r.recordings.empty()) return;
    std::vector<recording_entry> entries;
    parse_recording_list(r.recordings, entries);
    disk_table& recs = disk_table_of(table_id::recs);
    str date = format_local_date(static_cast<uint32_t>(whole_seconds(r.start)), domain_timezone(r.domain));
    for (const recording_entry& e : entries) {
        std::string_view name = e.filename.view();
        if (name.starts_with("sip:") || name.starts_with("sips:") || name.starts_with("trunk:")) continue;
        if (e.id == "conference") continue;
        int row = recs.new_row(false);
        const std::pair<const char*, str> cells[] = {
            {"c", r.primary_call_id},
            {"t", r.start},
            {"r", date},
            {"f", e.filename},
            {"a", e.group == 0 ? str() : str(e.group, 0)},
            {"e", e.extension == 0 ? str() : str(e.extension, 0)},
            {"d", str(r.domain, 0)},
            {"F", r.from},
            {"T", r.to},
            {"D", e.duration},
            {"C", e.codec},
        };
        for (size_t i = 0; i < std::size(cells); ++i)
            recs.set(row, str(cells[i].first), cells[i].second, i + 1 == std::size(cells));
        r.recording_ids.push_back(str(row, 0));
        r.recording_files.push_back(e.filename);
        r.recording_groups.push_back(str(e.group, 0));
        r.recording_extensions.push_back(str(e.extension, 0));
    }
}

void write_trunk_cdr(const leg_cdr& r) {
    disk_table& cdrt = disk_table_of(table_id::cdrt);
    int row = cdrt.new_row(false);
    const std::pair<const char*, str> cells[] = {
        {"cid", r.primary_call_id},
        {"f", r.from},
        {"t", r.to},
        {"o", r.direction},
        {"r", r.remote},
        {"l", r.local},
        {"i", r.trunk},
        {"u", r.cost},
        {"d", str(r.domain, 0)},
        {"s", r.start},
        {"c", r.connect},
        {"e", r.end},
        {"k", r.code},
        {"p", r.source},
        {"vq", r.quality_report},
        {"cmc", r.cmc},
        {"dtmf", r.dtmf},
        {"y", r.call_type},
        {"x", r.ivr_extension},
        {"tc", r.codec},
        {"mos", r.mos >= 1 && r.mos <= 50 ? str(r.mos, 0) : str("NR")},
    };
    for (size_t i = 0; i < std::size(cells); ++i)
        cdrt.set(row, str(cells[i].first), cells[i].second, i + 1 == std::size(cells));
}

}  // namespace

leg_cdr gather_leg_cdr(int32_t call, int32_t leg, const json_value& snapshot) {
    db_table& l = legs();
    auto cell = [&](const char* column) { return l.get(leg, str(column)); };
    auto value = [&](const char* column) { return cdr_value(snapshot, call, str(column)); };
    leg_cdr r;
    r.call = call;
    r.primary_call_id = value("cdrid");
    if (r.primary_call_id.empty()) r.primary_call_id = value("id");
    r.call_id = cell("cid");
    bool inbound = cell("inbound") == "true";
    r.direction_word = str(inbound ? "in" : "out");
    r.direction = str(inbound ? "I" : "O");
    r.start = cell("start");
    r.connect = cell("connect");
    r.end = format_seconds_ms(now_ms());
    r.code = cell("code");
    r.call_cid = value("id");
    r.from = value("from");
    r.to = value("to");
    r.referred_by = value("referred_by");
    r.cmc = value("cmc");
    r.dtmf = cell("dtmfhist");
    r.leg_to = cell("to");
    r.remote = cell("cr");
    r.local = cell("cl");
    r.cost = cell("cc");
    r.rate = cell("rate");
    r.source = cell("source");
    r.recordings = cell("reci");
    r.quality_report = cell("stat");
    r.mos = leg_quality_estimate(r.quality_report);
    r.codec = cell("codec");
    r.user_agent = cell("ua");
    r.language = value("lang");
    r.ivr_user = value("iu");
    r.ivr_extension = value("ia");
    r.call_type = value("type");
    r.trunk = cell("trunk");
    if (is_integer_text(r.trunk)) r.trunk_name = memory_table(table_id::trunks).get(r.trunk.to_int(), str("name"));
    r.charged_account = cell("cu");
    r.extension = cell("ext").to_int();
    r.domain = value("domain").to_int();
    r.call_start = value("t0").field(0, '.');
    r.wait_ms = value("dw");
    r.ring_ms = value("dr");
    r.hold_ms = value("dh");
    if (!r.end.empty() && !r.connect.empty()) r.duration = r.end.to_int() - r.connect.to_int();
    return r;
}

void write_leg_cdr(int32_t call, int32_t leg) {
    if (!legs().exists(leg)) return;
    json_value snapshot(legs().get(leg, str("cdrinfo")));
    leg_cdr r = gather_leg_cdr(call, leg, snapshot);
    if (!r.trunk.empty()) send_pms_cdr(r.domain, r.call_type, r.charged_account, r.remote, r.start, r.duration, r.cost);
    if (!r.cost.empty()) record_billed_leg(r, leg);
    record_quality(r);
    write_recording_rows(r);
    if (!r.trunk.empty()) write_trunk_cdr(r);
    if (r.extension != 0) write_extension_cdr(r, snapshot, call);
    write_mailbox_owner_cdr(r, snapshot, call);
    serve_leg_cdr_targets(r);
}
