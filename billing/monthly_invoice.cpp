// The monthly invoice of a domain (see the header).
#include "billing/monthly_invoice.h"

#include <charconv>
#include <iterator>
#include <vector>

#include "accounts/account_names.h"
#include "billing/billing_script.h"
#include "billing/usage_readouts.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "core/split_join.h"
#include "core/time_zone.h"
#include "db/disk_table.h"
#include "db/schema.h"
#include "system/location_scope.h"

namespace {

// The slots are filled through the reference that `invoice_answer_services_to_install` returns;
// until then `answer_connection` is null, so each use here tests it first.
invoice_answer_services answer_services;

db_table& domains() { return memory_table(table_id::domains); }

// The averaged columns in the order of the invoice object; extf is worked
// out after the classes.
constexpr const char* averaged_columns[] = {"ext",  "extm", "extt", "exth", "extr",
                                            "exta", "extc", "extl", "acd",  "conf"};
// Entries 1 to 7 of `averaged_columns`, `extm` to `extl`, are the classes subtracted from `ext`.
// The order of that array therefore matters: a column inserted before `acd` changes `extf` unless
// this count follows.
constexpr size_t usage_class_count = 7;

// `to_chars` writes the shortest text that reads back as the same double, always with a point
// whatever the locale, so the result can go unquoted into the JSON text. The 32 bytes hold any
// double in this form.
str number_text(double v) {
    char buffer[32];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, v);
    return error == std::errc() ? str(buffer, static_cast<int>(end - buffer)) : str("0");
}

// March 2024 gives 202403. The select and the delete on the billed calls both use this key, so
// they must keep sharing it.
int32_t month_key(int32_t year, int32_t month) { return year * 100 + month; }

// The parameters go out here as the stored text, while `monthly_invoice_json` adds them again at
// the top level as numbers that may be prorated.
str customer_json(int32_t domain) {
    db_table& plans = memory_table(table_id::billcfg);
    int32_t plan = domains().get(domain, str("bill_plan")).to_int();
    return str("{\"name\":%j,\"config\":%j,\"description\":%j,\"parameter1\":%j,\"parameter2\":%j,\"parameter3\":%j}",
               format_arg_str(domain_name(domain)), format_arg_str(plans.get(plan, str("data"))),
               format_arg_str(domains().get(domain, str("display"))),
               format_arg_str(domains().get(domain, str("parm1"))), format_arg_str(domains().get(domain, str("parm2"))),
               format_arg_str(domains().get(domain, str("parm3"))));
}

str minutes_json(int32_t domain, int32_t year, int32_t month) {
    str out("[");
    for (const auto& [key, usage] : month_call_types(domain, year, month)) {
        // The opening bracket alone has length 1, so a longer text means that an element precedes
        // this one.
        if (out.length() > 1) out += ',';
        out += str("{\"name\":%j,\"minutes\":%j,\"cost\":%s,\"rate\":%j}", format_arg_str(key),
                   format_arg_int(usage.minutes), format_arg_str(number_text(usage.cost.to_double())),
                   format_arg_str(usage.rate));
    }
    return out + str("]");
}

// The date is taken in the domain's time zone, so around midnight on the last day of a month two
// domains can be in different months.
local_time domain_today(int32_t domain) {
    return get_localtime3(static_cast<uint32_t>(now_ms() / 1000), domain_timezone(domain));
}

// A missing row is created even for a preview. It has no readouts yet, so its averages come out as
// 0.
void run_month(int32_t domain, int32_t year, int32_t month, bool preview, const str& provider, int32_t connection) {
    int32_t row = billdata_row(domain, year, month);
    if (row == 0) {
        db_table& billdata = memory_table(table_id::billdata);
        row = billdata.new_row(false);
        local_time today = domain_today(domain);
        billdata.set(row, str("domain"), str(domain, 0), db_write::none);
        billdata.set(row, str("month"), str(month, 0), db_write::none);
        billdata.set(row, str("year"), str(year, 0), db_write::none);
        // Only this last write passes `db_write::notify`; by then the domain, month and year are
        // already in the row.
        billdata.set(row, str("day"), str(today.day, 0), db_write::notify);
    }
    generate_monthly_invoice(domain, row, year, month, preview, provider, connection);
}

}  // namespace

invoice_answer_services& invoice_answer_services_to_install() { return answer_services; }

std::map<str, call_type_usage> month_call_types(int32_t domain, int32_t year, int32_t month) {
    std::map<str, call_type_usage> types;
    disk_table& billed = disk_table_of(table_id::billcdr);
    for (int row : billed.select2(str("d"), str(domain, 0), str("y"), str(month_key(year, month), 0))) {
        str key = billed.get(row, str("t"));
        str rate = billed.get(row, str("r"));
        auto [it, added] = types.try_emplace(key);
        call_type_usage& usage = it->second;
        // The first row of a type sets the rate. The test below clears it at the first different
        // or empty one, and it stays cleared because `added` is true only once per key.
        if (added) usage.rate = rate;
        usage.minutes += billed.get(row, str("m")).to_int();
        usage.cost = usage.cost + money_amount::of(billed.get(row, str("c")));
        if (usage.rate != rate || rate.empty()) usage.rate = str();
    }
    // The included part comes off once per type, after all its rows are summed, and only for types
    // with at least one call. With the key "a/100/5", 130 minutes costing 6.50 become 30 minutes
    // and 1.50. With "a/100" and a shared rate starting "0.05", the amount is 0.05 * 100, again 5.
    for (auto& [key, usage] : types) {
        std::vector<str> parts = split(key, '/');
        if (parts.size() < 2 || parts[1].empty()) continue;
        int32_t included = parts[1].to_int();
        usage.minutes -= included;
        if (parts.size() > 2 && !parts[2].empty())
            usage.cost = usage.cost - money_amount::of(parts[2]);
        else
            usage.cost = usage.cost - money_amount::of(usage.rate.field(0, ' ')) * included;
    }
    return types;
}

str monthly_invoice_json(int32_t domain, int32_t row, int32_t year, int32_t month, const str& provider,
                         int32_t connection) {
    db_table& billdata = memory_table(table_id::billdata);
    int32_t read = billdata.get(row, str("read")).to_int();
    double averages[std::size(averaged_columns)];
    // The stored columns are divided by the number of readouts: 300 over 30 readouts gives 10. A
    // month without readouts gives 0 instead of a division by zero.
    for (size_t i = 0; i < std::size(averaged_columns); ++i)
        averages[i] = read == 0 ? 0 : billdata.get(row, str(averaged_columns[i])).to_double() / read;
    // What remains of `ext` after the seven classes: 10 with classes adding up to 8 leaves 2. It
    // lies outside the array, so proration has to scale it separately.
    double extf = averages[0];
    for (size_t i = 1; i <= usage_class_count; ++i) extf -= averages[i];
    double parameters[3];
    for (int i = 0; i < 3; ++i) parameters[i] = domains().get(domain, str("parm%d", format_arg_int(i + 1))).to_double();
    billed_month_share share = billing_month_share(domain, year, month);
    if (share.prorate && share.total > 0) {
        // With 15 of 30 the factor is 0.5, so an average of 10 becomes 5 and a parameter of 20
        // becomes 10. The cast prevents an integer division, which would give 0. Call minutes and
        // costs are not scaled.
        double factor = static_cast<double>(share.count) / share.total;
        for (double& a : averages) a *= factor;
        extf *= factor;
        for (double& p : parameters) p *= factor;
    }
    str out = str("{\"customer\":%s,\"settings\":{\"year\":%j,\"month\":%j}", format_arg_str(customer_json(domain)),
                  format_arg_int(year), format_arg_int(month));
    for (size_t i = 0; i < std::size(averaged_columns); ++i) {
        out += str(",\"%s\":%s", format_arg_str(str(averaged_columns[i])), format_arg_str(number_text(averages[i])));
        if (i == 0) out += str(",\"extf\":%s", format_arg_str(number_text(extf)));
    }
    for (int i = 0; i < 3; ++i)
        out += str(",\"parameter%d\":%s", format_arg_int(i + 1), format_arg_str(number_text(parameters[i])));
    out += str(",\"minutes\":%s,\"domain\":%j,\"action\":\"month\"", format_arg_str(minutes_json(domain, year, month)),
               format_arg_str(domain_name(domain)));
    if (!provider.empty()) out += str(",\"provider\":%j", format_arg_str(provider));
    // Only "api" runs carry the connection number, which ties the script's later answer to the
    // waiting request.
    if (provider == "api") out += str(",\"id\":%j", format_arg_int(connection));
    return out + str("}");
}

// A `connection` of 0 means that no request waits. The order matters: the invoice text is built
// from the billed calls before the script runs, and they are deleted last, after the preview and
// failure exits.
void generate_monthly_invoice(int32_t domain, int32_t row, int32_t year, int32_t month, bool preview,
                              const str& provider, int32_t connection) {
    int32_t plan = domains().get(domain, str("bill_plan")).to_int();
    if (plan <= 0 || !memory_table(table_id::billcfg).exists(plan)) {
        if (connection != 0 && answer_services.answer_connection)
            answer_services.answer_connection(connection, 404, str("Not Found"), str(), str());
        return;
    }
    str invoice = monthly_invoice_json(domain, row, year, month, provider, connection);
    bool installed = billing_script().bill_month != nullptr;
    bool billed = false;
    {
        location_scope scope("Generate monthly invoice");
        if (installed) billed = billing_script().bill_month(domain, invoice, connection);
    }
    // Without a script that took the run, nothing will answer a waiting
    // request later.
    if (!billed && connection != 0 && answer_services.answer_connection)
        answer_services.answer_connection(connection, 404, str("Not Found"), str(), str());
    if (preview) return;
    if (!billed) {
        log_message(log_category::bill, 2, "Billed calls of %s for %04d-%02d kept: %s",
                    format_arg_str(domain_name(domain)), format_arg_int(year), format_arg_int(month),
                    format_arg_str(str(installed ? "the billing script failed" : "no billing script is installed")));
        return;
    }
    // Selects by the same two values as `month_call_types`, so the rows deleted belong to the
    // month just invoiced.
    disk_table_of(table_id::billcdr).delete_where2(str("d"), str(domain, 0), str("y"), str(month_key(year, month), 0));
}

void invoice_test_run(int32_t domain) {
    local_time today = domain_today(domain);
    run_month(domain, today.year, today.month, true, str(), 0);
}

void invoice_provider_run(int32_t domain, bool test, int32_t connection) {
    local_time today = domain_today(domain);
    run_month(domain, today.year, today.month, test, str("api"), connection);
}

// Any status but 200 loses its own code and body: a 500 from the script reaches the client as a
// bare 404.
void answer_invoice_request(int32_t connection, int32_t status, const str& body) {
    if (!answer_services.answer_connection) return;
    if (status == 200)
        answer_services.answer_connection(connection, 200, str("Ok"), str("application/json"), body);
    else
        answer_services.answer_connection(connection, 404, str("Not Found"), str(), str());
}
