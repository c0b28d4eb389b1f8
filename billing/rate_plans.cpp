/*
 * Keeps the parsed rate tables in memory by plan id and finds the rate of a destination in them.
 * Loading turns a plan's text into a vector of entries and two maps, one per direction, from
 * prefix to position in that vector; vector and maps therefore have to be rebuilt together. A
 * lookup goes from the domain to its plan and then through one of the maps. Pointers from
 * find_rate_plan point into the index and end with the plan's removal or a full reload.
 */
#include "billing/rate_plans.h"

#include "billing/rate_table_text.h"
#include "core/format.h"
#include "core/json.h"
#include "core/log.h"
#include "core/no_destroy.h"
#include "db/schema.h"

namespace {

std::map<int32_t, rate_plan>& rate_index() {
    // Built on first use, so it does not depend on the order in which static objects of different
    // source files are constructed.
    static no_destroy<std::map<int32_t, rate_plan>> index;
    return index.value;
}

// Counts map searches, not lookups: a six-digit destination that ends at the wildcard adds 7.
uint64_t searches = 0;

// An empty text is no number, which is what makes the prefix "+" and the prices ".5" and "5."
// invalid.
bool all_digits(std::string_view v) {
    if (v.empty()) return false;
    for (char c : v)
        if (c < '0' || c > '9') return false;
    return true;
}

// Digits, '+' and digits, or "*".
bool valid_prefix(const str& prefix) {
    std::string_view v = prefix.view();
    if (v == "*") return true;
    if (!v.empty() && v[0] == '+') v.remove_prefix(1);
    return all_digits(v);
}

// Digits, or digits '.' digits.
bool valid_price(const str& price) {
    std::string_view v = price.view();
    size_t point = v.find('.');
    if (point == std::string_view::npos) return all_digits(v);
    return all_digits(v.substr(0, point)) && all_digits(v.substr(point + 1));
}

int32_t read_interval(const str& field) {
    std::string_view v = field.view();
    // The length is tested before the conversion, so a long run of digits cannot overflow it. "0",
    // "90000" and "123456" all give the default of 60.
    if (!all_digits(v) || v.size() > 5) return default_rate_interval;
    int32_t seconds = field.to_int();
    return seconds > 0 && seconds <= max_rate_interval ? seconds : default_rate_interval;
}

// The plan named by the domain, when its row and index entry exist.
const rate_plan* domain_plan(int32_t domain) {
    int32_t plan = memory_table(table_id::domains).get(domain, str("bill_plan")).to_int();
    // The row is tested as well as the index, so a domain that still names a deleted plan gets no
    // rate even while the index holds an entry for it.
    if (plan <= 0 || !memory_table(table_id::billcfg).exists(plan)) return nullptr;
    return find_rate_plan(plan);
}

const rate_entry* search(const rate_plan& plan, const std::map<str, int>& index, const str& key) {
    ++searches;
    auto it = index.find(key);
    return it == index.end() ? nullptr : &plan.entries[it->second];
}

}  // namespace

void load_rate_index() {
    rate_index().clear();
    db_table& plans = memory_table(table_id::billcfg);
    for (int id = plans.first(); id > 0; id = plans.next(id)) load_rate_plan(id, plans.get(id, str("rates")));
}

void load_rate_plan(int32_t plan_id, const str& rates) {
    rate_plan& plan = rate_index()[plan_id];
    // Emptied before the size test, so an oversized text leaves the plan without rates instead of
    // with its previous ones.
    plan = rate_plan();
    if (rates.length() > rate_table_limit) {
        log_message(log_category::bill, 2, "Rate table of plan %d has %d bytes, more than %d: no rates loaded",
                    format_arg_int(plan_id), format_arg_int(rates.length()), format_arg_int(rate_table_limit));
        return;
    }
    // The text is read twice: the first pass only counts, so the vector gets its room at once. The
    // count includes records that are dropped below and is thus an upper bound.
    plan.entries.reserve(read_rate_records(rates, [](const rate_record&) {}));
    read_rate_records(rates, [&plan](const rate_record& record) {
        // A bad record is dropped alone and the rest still load. A heading such as
        // "label,prefix,price" falls out here too.
        if (!valid_prefix(record[1]) || !valid_price(record[2])) return;
        rate_entry entry;
        entry.label = record[0];
        entry.prefix = record[1];
        if (!entry.price.parse(record[2])) return;
        entry.interval = read_interval(record[3]);
        entry.connect_charge = money_amount::of(record[4]);
        // Only "i", in either case, marks an inbound rate; an empty field or any other text makes
        // it outbound.
        entry.inbound = record[5].to_lower() == "i";
        plan.entries.push_back(entry);
    });
    // Positions are stored once the vector is complete. Prefixes are keyed as written, so "+49"
    // and "49" are separate keys and a destination matches only in the same form.
    for (int i = 0; i < static_cast<int>(plan.entries.size()); ++i) {
        const rate_entry& entry = plan.entries[i];
        (entry.inbound ? plan.inbound_index : plan.outbound_index)[entry.prefix] = i;
    }
}

void remove_rate_plan(int32_t plan) { rate_index().erase(plan); }

const rate_plan* find_rate_plan(int32_t plan) {
    auto it = rate_index().find(plan);
    return it == rate_index().end() ? nullptr : &it->second;
}

bool find_rate(int32_t domain, bool outbound, const str& destination, found_rate& out) {
    const rate_plan* plan = domain_plan(domain);
    if (!plan) return false;
    const std::map<str, int>& index = outbound ? plan->outbound_index : plan->inbound_index;
    const rate_entry* rate = nullptr;
    // Longest first: with rates for 49 and 4930, the destination 493012 is tried as 493012, 49301
    // and 4930, and the loop ends before 49. An empty destination skips the loop and can match
    // only the wildcard.
    for (int n = destination.length(); n >= 1 && !rate; --n) rate = search(*plan, index, destination.left(n));
    if (rate) {
        log_message(log_category::bill, 7, "Found rate for destination %s", format_arg_str(destination));
    } else if ((rate = search(*plan, index, str("*")))) {
        log_message(log_category::bill, 7, "Found wildcard rate for destination %s", format_arg_str(destination));
    } else {
        log_message(log_category::bill, 7, "Found no rate for destination %s", format_arg_str(destination));
        return false;
    }
    out.connect_charge = rate->connect_charge;
    out.interval = rate->interval;
    out.price = rate->price;
    out.label = rate->label;
    return true;
}

str plan_currency(int32_t domain) {
    int32_t plan = memory_table(table_id::domains).get(domain, str("bill_plan")).to_int();
    db_table& plans = memory_table(table_id::billcfg);
    if (plan <= 0 || !plans.exists(plan)) return str();
    return json_value(plans.get(plan, str("data"))).get_string(str("currency"));
}

uint64_t rate_index_searches() { return searches; }
