#include "system/performance_probe.h"

#include <unistd.h>

#include "core/callback.h"
#include "core/clock.h"
#include "core/file.h"
#include "core/format.h"
#include "core/json.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "core/no_destroy.h"
#include "core/xml.h"
#include "db/schema.h"
#include "net/host_address.h"
#include "net/ip_adr.h"
#include "net/webclient.h"
#include "system/location_scope.h"
#include "system/process.h"
#include "system/registry.h"
#include "system/resource_usage.h"
#include "system/target_settings.h"

namespace {
constexpr int32_t public_ip_min_interval = 5;
constexpr int32_t stats_max_age_s = 86400;
constexpr const char* metrics_guid = "org.calvorn.pbx";
constexpr const char* default_host_name = "calvorn";

struct call_totals_view {
    int32_t attempted = 0;
    int32_t completed = 0;
    int32_t duration = 0;
};

struct probe_state {
    int32_t samples[probe_samples] = {};
    int32_t next = 0;
    uint64_t next_due = 0;
    int32_t public_ip_elapsed = 0;
    bool public_ip_first = true;
    uint64_t sip_baseline = 0;
    uint64_t http_baseline = 0;
    performance_sources sources;
};

probe_state& probe() {
    static no_destroy<probe_state> s;
    return s.value;
}

timeout& probe_timer() {
    static no_destroy<timeout> t;
    return t.value;
}

str probe_setting(int index) {
    str out;
    ctrl_read_registry(index, out);
    return out;
}


uint64_t sip_total() {
    const performance_sources& s = probe().sources;
    return s.sip_messages_received ? s.sip_messages_received() : 0;
}

uint64_t http_total() {
    const performance_sources& s = probe().sources;
    return s.http_requests_handled ? s.http_requests_handled() : 0;
}

void probe_profiler(int32_t load) {
    const performance_sources& s = probe().sources;
    if (load <= 0 || load > 100 || profiling_threshold >= load) {
        if (s.stop_profiling) s.stop_profiling();
    } else if (s.start_profiling) {
        s.start_profiling();
    }
}

// Turns the full sample ring into the period's figures.
void close_period() {
    probe_state& st = probe();
    int32_t sum = 0, squares = 0;
    int32_t highest = st.samples[0], lowest = st.samples[0];
    for (int32_t v : st.samples) {
        sum += v;
        squares += v * v;
        if (v > highest) highest = v;
        if (v < lowest) lowest = v;
    }
    int32_t average = (sum + probe_samples / 2) / probe_samples;
    usage_counter(usage_counter_id::cpu_max).add(highest);
    usage_counter(usage_counter_id::cpu_avg).add(average);
    uint64_t sip = sip_total(), http = http_total();
    send_metrics_report(probe_samples * probe_period_s, sum, probe_samples, highest, lowest, squares,
                        static_cast<int32_t>(sip - st.sip_baseline), static_cast<int32_t>(http - st.http_baseline));
    st.sip_baseline = sip;
    st.http_baseline = http;
    save_stats();
}

void request_public_ip() {
    probe_state& st = probe();
    str url = probe_setting(setting_ip_public_ip_service_url);
    int32_t interval = probe_setting(setting_ip_public_ip_interval).to_int();
    if (interval <= public_ip_min_interval || url.empty()) return;
    st.public_ip_elapsed += probe_period_s;
    if (st.public_ip_first) {
        st.public_ip_first = false;
    } else if (st.public_ip_elapsed >= interval) {
        st.public_ip_elapsed -= interval;
    } else {
        return;
    }
    webclient::get_url(0, str(), url, public_ip_answer, is_guarded_url(url));
}

// count × 60 / duration, truncated to 32 bits as the report's figures are.
int32_t per_minute(int32_t count, int32_t duration) {
    return duration <= 0 ? 0 : static_cast<int32_t>(int64_t{count} * 60 / duration);
}

str metrics_host_name() {
    char name[257] = {};
    if (gethostname(name, 256) != 0 || name[0] == 0) return str(default_host_name);
    return str(name);
}

// The component name: "Name" of "reporting.xml" in the server directory,
// else sys_name, else "System Name".
str component_name() {
    str name;
    str text = read_file(server_instance_dir + str("reporting.xml"), true);
    if (!text.empty()) {
        xml_node root(text, 1);
        root.get_child_texts(str("Name"), name);
    }
    if (name.empty()) name = probe_setting(setting_sys_name);
    if (name.empty()) name = str("System Name");
    return name;
}

// Registration rows: bindings have an empty "event".
void count_registrations(int32_t& bindings, int32_t& all) {
    db_table& regs = memory_table(table_id::registrations);
    all = static_cast<int32_t>(regs.row_count());
    bindings = regs.count(str("event"), str());
}

call_totals_view read_probe_totals() {
    call_totals_view t;
    const performance_sources& s = probe().sources;
    if (s.read_call_totals) s.read_call_totals(t.attempted, t.completed, t.duration);
    return t;
}
}  // namespace

timeout& performance_probe_timeout = probe_timer();

performance_sources& performance_sources_to_install() { return probe().sources; }

void start_performance_probe() {
    probe_state& st = probe();
    st.next = 0;
    for (int32_t& v : st.samples) v = 0;
    register_callback_name(performance_probe, "performance_probe");
    probe_timer().callback(http_thread_queue, s_to_ns(probe_period_s), callback_argument(performance_probe));
}

int32_t latest_load_sample() {
    const probe_state& st = probe();
    return st.samples[st.next == 0 ? probe_samples - 1 : st.next - 1];
}

void performance_probe() {
    location_scope scope("Performance probe");
    probe_state& st = probe();
    int32_t load = st.sources.media_load_percent ? st.sources.media_load_percent() : 0;
    probe_profiler(load);
    st.samples[st.next++] = load;
    if (st.next == probe_samples) {
        st.next = 0;
        close_period();
    }
    request_public_ip();
    uint64_t now = clock_ns();
    if (time_is_unset(st.next_due)) st.next_due = now;
    st.next_due += s_to_ns(probe_period_s);
    probe_timer().callback_at(http_thread_queue, st.next_due, callback_argument(performance_probe));
}

void public_ip_answer(const str&, const str&, const str&, int32_t status, const str& body, const http_header_list&) {
    if (status < 200 || status > 299) return;
    str text = body;
    if (!body.empty() && body.at(0) == '{') text = json_value(body).get_string(str("ip"));
    str address = parse_ip_address(text);
    if (address.empty() || address == str(static_cast<unsigned char>(0), address.length())) return;
    if (!set_public_ip(address)) return;
    log_attached_lazy(log_category::general, 3, [&] {
        return log_attached_line{str("Use public IP %s", format_arg_str(ip_bytes_to_string(address, true))), body};
    });
}

str metrics_report_body(int32_t duration, int32_t sum, int32_t count, int32_t highest, int32_t lowest,
                        int32_t squares, int32_t sip_messages, int32_t http_requests) {
    int32_t bindings = 0, all = 0;
    count_registrations(bindings, all);
    const performance_sources& s = probe().sources;
    int64_t uptime = time_is_unset(process_start_ns) ? 0 : ns_diff(clock_ns(), process_start_ns) / 1000000000;
    call_totals_view totals = read_probe_totals();
    str metrics;
    metrics += str("\"Component/Traffic/SIP[packets/sec]\":%d,", format_arg_int(per_minute(sip_messages, duration)));
    metrics += str("\"Component/Traffic/HTTP[packets/sec]\":%d,",
                   format_arg_int(per_minute(http_requests, duration)));
    metrics += str("\"Component/Load/Media[usage]\":[%d,%d,%d,%d,%d],", format_arg_int(sum), format_arg_int(count),
                   format_arg_int(lowest), format_arg_int(highest), format_arg_int(squares));
    metrics += str("\"Component/PBX/CDR[units]\":%d,",
                   format_arg_int64(static_cast<int64_t>(disk_table_of(table_id::cdr).size())));
    metrics += str("\"Component/PBX/Emails[units]\":%d,", format_arg_int(s.emails_sent ? s.emails_sent() : 0));
    metrics += str("\"Component/PBX/Uptime[sec]\":%d,", format_arg_int64(uptime));
    metrics += str("\"Component/PBX/Minutes[units]\":%d,", format_arg_int(totals.duration / 60));
    metrics += str("\"Component/PBX/Registrations[units]\":%d,", format_arg_int(bindings));
    metrics += str("\"Component/PBX/Subscriptions[units]\":%d,", format_arg_int(all - bindings));
    metrics += str("\"Component/PBX/Calls[units]\":%d",
                   format_arg_int64(static_cast<int64_t>(memory_table(table_id::cobjs).row_count())));
    str agent("{\"host\":%j,\"pid\":\"calvorn\",\"version\":%j}", format_arg_str(metrics_host_name()),
              format_arg_str(str(product_version())));
    str component("{\"name\":%j,\"guid\":%j,\"duration\":%d,\"metrics\":{%s}}", format_arg_str(component_name()),
                  format_arg_str(str(metrics_guid)), format_arg_int(duration), format_arg_str(metrics));
    return str("{\"agent\":%s,\"components\":[%s]}", format_arg_str(agent), format_arg_str(component));
}

void send_metrics_report(int32_t duration, int32_t sum, int32_t count, int32_t highest, int32_t lowest,
                         int32_t squares, int32_t sip_messages, int32_t http_requests) {
    str key = probe_setting(setting_relic_license_key);
    if (key.empty() || duration == 0) return;
    http_header_list headers;
    headers.add(str("X-License-Key"), key, true);
    headers.add(str("Content-Type"), str("application/json"));
    headers.add(str("Accept"), str("application/json"));
    webclient::send(0, str(), str("https"), str(metrics_host), str(metrics_path), str("POST"),
                    metrics_report_body(duration, sum, count, highest, lowest, squares, sip_messages, http_requests),
                    headers, nullptr, 1);
}

str stats_text() {
    uint64_t now = clock_ns();
    uint64_t wall = now_ms();
    str out("{\"time\":\"%s\"", format_arg_str(format_seconds_ms(wall)));
    for (int32_t i = 0; i < usage_counter_count; ++i) {
        usage_counter_id id = static_cast<usage_counter_id>(i);
        out += str(",\"%s\":%s", format_arg_cstr(usage_counter_member(id)),
                   format_arg_str(usage_counter(id).series_json(now)));
    }
    call_totals_view totals = read_probe_totals();
    const performance_sources& s = probe().sources;
    str mos = s.mos_history_json ? s.mos_history_json(wall) : str("{}");
    out += str(",\"catt\":%d,\"ccom\":%d,\"duration\":%d,\"mos\":%s}", format_arg_int(totals.attempted),
               format_arg_int(totals.completed), format_arg_int(totals.duration), format_arg_str(mos));
    return out;
}

void save_stats() {
    if (probe_setting(setting_write_stats) == "false") return;
    write_file(stats_text(), str(stats_file_name));
}

void load_stats() {
    if (probe_setting(setting_write_stats) == "false") return;
    str text = read_file(str(stats_file_name), true);
    if (text.empty()) return;
    json_value file(text);
    const performance_sources& s = probe().sources;
    if (s.add_call_totals)
        s.add_call_totals(file.get_int(str("catt")), file.get_int(str("ccom")), file.get_int(str("duration")));
    uint64_t written = parse_seconds_ms(file.get_string(str("time")));
    uint64_t wall = now_ms();
    // A file from the future (the wall clock went back) is as stale as one
    // from more than a day ago: its slots cannot be placed in time.
    if (written > wall || (wall - written) / 1000 > stats_max_age_s) return;
    int32_t age = static_cast<int32_t>((wall - written) / 1000);
    uint64_t t = clock_ns() - s_to_ns(age);
    for (int32_t i = 0; i < usage_counter_count; ++i) {
        usage_counter_id id = static_cast<usage_counter_id>(i);
        usage_counter(id).restore(t, file.get_array(str(usage_counter_member(id))));
    }
    if (s.mos_history_restore) s.mos_history_restore(written, wall, file.get_object(str("mos")));
}

void reset_performance_probe_for_test() {
    probe_timer().clear();
    probe_state& st = probe();
    performance_sources sources = st.sources;
    st = probe_state();
    st.sources = sources;
}
