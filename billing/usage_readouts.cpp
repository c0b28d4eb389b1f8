// Usage readouts of the domains (see the header).
#include "billing/usage_readouts.h"

#include <iterator>
#include <map>

#include "billing/monthly_invoice.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/time_zone.h"
#include "db/schema.h"
#include "system/failover.h"

namespace {

db_table& billdata() { return memory_table(table_id::billdata); }

// The summed columns and the counts they take, in one list.
struct sum_column {
    const char* column;
    int32_t usage_counts::*count;
};
// The order matters: usage_readouts_json addresses these entries by index. "ext" must stay first
// and the usage classes must follow it directly, before "acd" and "conf"; a column added elsewhere
// shifts the numbers in the JSON.
constexpr sum_column sum_columns[] = {
    {"ext", &usage_counts::extensions},   {"extm", &usage_counts::mailbox},
    {"extt", &usage_counts::teams},       {"exth", &usage_counts::hotel},
    {"extr", &usage_counts::noreg},       {"exta", &usage_counts::app},
    {"extc", &usage_counts::class_},      {"extl", &usage_counts::resident},
    {"acd", &usage_counts::agent_groups}, {"conf", &usage_counts::conference_rooms},
};

// The usage classes of extensions that are counted apart.
struct usage_class {
    const char* usage;
    int32_t usage_counts::*count;
};
// Has to name the same counts as the entries after "ext" in sum_columns, because the JSON takes as
// many of them off the extension total as this list is long.
constexpr usage_class usage_classes[] = {
    {"mailbox", &usage_counts::mailbox},   {"teams", &usage_counts::teams}, {"hotel", &usage_counts::hotel},
    {"noreg", &usage_counts::noreg},       {"app", &usage_counts::app},     {"class", &usage_counts::class_},
    {"resident", &usage_counts::resident},
};

// Adds one account to its domain's counts. An extension always raises `extensions` and, when its
// `euse` matches a class, that class too, so the classes are parts of the total and not additions
// to it. Accounts of other types are not counted.
void count_account(int32_t account, usage_counts& counts) {
    db_table& users = memory_table(table_id::users);
    str type = users.get(account, str("type"));
    if (type == "acds") {
        ++counts.agent_groups;
    } else if (type == "conferences") {
        ++counts.conference_rooms;
    } else if (type == "extensions") {
        ++counts.extensions;
        str usage = memory_table(table_id::extensions).get(users.get(account, str("id")).to_int(), str("euse"));
        for (const usage_class& c : usage_classes)
            if (usage == c.usage) ++(counts.*c.count);
    }
}

// The zero padding keeps the year, month and day at the fixed positions where billing_month_share
// cuts them out.
str billing_start_text(int32_t year, int32_t month, int32_t day) {
    return str("%04d-%02d-%02d", format_arg_int(year), format_arg_int(month), format_arg_int(day));
}

}  // namespace

// Gives 0 for a month outside 1 to 12. February has 29 days in 2000 and 2024, but 28 in 1900.
int32_t days_of_month(int32_t year, int32_t month) {
    constexpr int32_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return days[month - 1] + (month == 2 && leap ? 1 : 0);
}

billed_month_share billing_month_share(int32_t domain, int32_t year, int32_t month) {
    billed_month_share share;
    share.total = days_of_month(year, month);
    share.count = share.total;
    str start = memory_table(table_id::domains).get(domain, str("billing_start"));
    if (start.length() >= 10 && start.left(4).to_int() == year && start.substr(5, 2).to_int() == month) {
        share.prorate = true;
        // The start day itself is billed: a start on the 10th of a 30-day month gives 30 - 10 + 1
        // = 21 days.
        share.count = share.total - start.substr(8, 2).to_int() + 1;
    }
    return share;
}

int32_t billdata_row(int32_t domain, int32_t year, int32_t month) {
    return billdata().find3(str("domain"), str(domain, 0), str("month"), str(month, 0), str("year"), str(year, 0));
}

void take_usage_readouts() {
    if (failover_standby_guard()) return;
    local_time today = get_localtime3(static_cast<uint32_t>(now_ms() / 1000), str("GMT"));
    // Accounts are grouped by domain in a single pass over the users, before any domain is
    // recorded.
    std::map<int32_t, usage_counts> counts;
    db_table& users = memory_table(table_id::users);
    for (int account = users.first(); account != 0; account = users.next(account)) {
        if (users.get(account, str("disabled")) == "true") continue;
        count_account(account, counts[users.get(account, str("domain")).to_int()]);
    }
    // Walks the domains and not the map, so a domain without enabled accounts still gets a
    // readout, with zero counts from the entry that the lookup creates.
    for (int domain = memory_table(table_id::domains).first(); domain != 0;
         domain = memory_table(table_id::domains).next(domain))
        record_usage_readout(domain, today.year, today.month, today.day, counts[domain]);
}

void record_usage_readout(int32_t domain, int32_t year, int32_t month, int32_t day, const usage_counts& counts) {
    // The first readout of a domain fixes its billing start, which later makes billing_month_share
    // prorate that month. This comes before the invoice call below and before the check for a
    // repeated day.
    if (memory_table(table_id::domains).get(domain, str("billing_start")).empty())
        memory_table(table_id::domains)
            .set(domain, str("billing_start"), billing_start_text(year, month, day), db_write::notify);
    int32_t row = billdata_row(domain, year, month);
    // No row yet means that the month has just begun for this domain. The previous month is
    // invoiced first, when it has a row; for January that is December of the year before.
    if (row == 0) {
        int32_t previous_year = month == 1 ? year - 1 : year;
        int32_t previous_month = month == 1 ? 12 : month - 1;
        int32_t previous = billdata_row(domain, previous_year, previous_month);
        if (previous != 0) generate_monthly_invoice(domain, previous, previous_year, previous_month, false, str(), 0);
        row = billdata().new_row(false);
    }
    // `day` holds the last day added, so a second run on the same day leaves the sums alone. It
    // compares with that one day only, so readouts have to come in date order.
    if (billdata().get(row, str("day")).to_int() == day) return;
    billdata().set(row, str("domain"), str(domain, 0), db_write::none);
    billdata().set(row, str("month"), str(month, 0), db_write::none);
    billdata().set(row, str("year"), str(year, 0), db_write::none);
    billdata().set(row, str("day"), str(day, 0), db_write::none);
    // The sums grow with each readout, so they are account-days: 10 extensions read on 3 days give
    // 30, and dividing by `read` gives the average.
    billdata().set(row, str("read"), str(billdata().get(row, str("read")).to_int() + 1, 0), db_write::none);
    for (const sum_column& c : sum_columns) {
        int32_t sum = billdata().get(row, str(c.column)).to_int() + counts.*c.count;
        billdata().set(row, str(c.column), str(sum, 0), db_write::none);
    }
    // The cells above are set without a write of their own; the row goes out once, when all of
    // them agree.
    billdata().write_row(row, true);
}

str usage_readouts_json(int32_t domain, int32_t year, int32_t month) {
    int32_t row = billdata_row(domain, year, month);
    if (row == 0) return str("false");
    int32_t sums[std::size(sum_columns)];
    for (size_t i = 0; i < std::size(sum_columns); ++i)
        sums[i] = billdata().get(row, str(sum_columns[i].column)).to_int();
    // `extf` is what remains of the extensions after the separately counted classes: a sum of 100
    // with 15 for mailboxes and 5 for hotel rooms leaves 80.
    int32_t extf = sums[0];
    for (size_t i = 1; i <= std::size(usage_classes); ++i) extf -= sums[i];
    billed_month_share share = billing_month_share(domain, year, month);
    return str(
        "{\"readouts\":%j,\"prorate\":%j,\"days\":{\"total\":%j,\"count\":%j},\"sum\":{\"extf\":%j,\"extm\":%j,"
        "\"extt\":%j,\"exth\":%j,\"extr\":%j,\"exta\":%j,\"extc\":%j,\"extl\":%j,\"acd\":%j,\"conf\":%j}}",
        format_arg_int(billdata().get(row, str("read")).to_int()), format_arg_bool(share.prorate),
        format_arg_int(share.total), format_arg_int(share.count), format_arg_int(extf), format_arg_int(sums[1]),
        format_arg_int(sums[2]), format_arg_int(sums[3]), format_arg_int(sums[4]), format_arg_int(sums[5]),
        format_arg_int(sums[6]), format_arg_int(sums[7]), format_arg_int(sums[8]), format_arg_int(sums[9]));
}
