#include "billing/extension_cdr.h"

#include <vector>

#include "accounts/account_kinds.h"
#include "accounts/account_names.h"
#include "billing/call_snapshot.h"
#include "billing/cdr_times.h"
#include "billing/extension_lastcall.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/schema.h"

namespace {

constexpr int64_t default_max_idle = 43200;
constexpr int32_t default_max_cdrs = 1000;

// Whole seconds since the end of the extension's newest answered leg,
// when below the domain's limit; else empty.
str idle_time(const leg_cdr& record, const str& extension) {
    if (record.connect.empty()) return str();
    disk_table& cdre = disk_table_of(table_id::cdre);
    for (int row = cdre.last_where(str("u"), extension); row > 0; row = cdre.prev_where(row, str("u"), extension)) {
        if (cdre.get(row, str("c")).empty()) continue;
        int64_t ms = static_cast<int64_t>(parse_seconds_ms(record.connect)) -
                     static_cast<int64_t>(parse_seconds_ms(cdre.get(row, str("e"))));
        int64_t idle = ms < 0 ? 0 : ms / 1000;
        int64_t limit = memory_table(table_id::domains).get(record.domain, str("max_idle")).to_int64();
        if (limit <= 0) limit = default_max_idle;
        return idle < limit ? str(idle, 0) : str();
    }
    return str();
}

// Of the rows that one call left for the extension in the same direction
// between the same parties, only the answered ones stay shown; else the
// first missed one; else the first one.
void hide_duplicates(const leg_cdr& record, const str& extension) {
    disk_table& cdre = disk_table_of(table_id::cdre);
    std::vector<int> rows;
    int connected = 0, missed = 0;
    for (int row : cdre.select2(str("cid"), record.primary_call_id, str("u"), extension)) {
        if (cdre.get(row, str("o")) != record.direction || cdre.get(row, str("f")) != record.from ||
            cdre.get(row, str("t")) != record.to)
            continue;
        rows.push_back(row);
        if (!cdre.get(row, str("c")).empty()) ++connected;
        if (cdre.get(row, str("ct")) == "m") ++missed;
    }
    bool shown_one = false;
    for (int row : rows) {
        bool shown;
        if (connected > 0) {
            shown = !cdre.get(row, str("c")).empty();
        } else if (missed == 0) {
            shown = !shown_one;
        } else {
            shown = !shown_one && cdre.get(row, str("ct")) == "m";
        }
        shown_one = shown_one || shown;
        str mark = shown ? str() : str("true");
        if (cdre.get(row, str("dl")) != mark) cdre.set(row, str("dl"), mark, true);
    }
}

void apply_row_limit(const leg_cdr& record, const str& extension) {
    str limit_text = memory_table(table_id::users).get(record.extension, str("max_cdrs"));
    int32_t limit = limit_text.empty() ? default_max_cdrs : limit_text.to_int();
    disk_table& cdre = disk_table_of(table_id::cdre);
    int32_t count = cdre.count(str("u"), extension);
    int32_t deleted = 0;
    while (count > limit) {
        int row = cdre.first_where(str("u"), extension);
        if (row <= 0) break;
        cdre.delete_row(row);
        --count;
        ++deleted;
    }
    if (deleted == 0) return;
    log_domain_message(log_category::app, 5, record.domain, "CDR: Deleted %d records for %s because of limit %d",
                       format_arg_int(deleted), format_arg_str(account_name_addr(record.extension)),
                       format_arg_int(limit));
}

// The extension is in the call's missed list.
bool is_missed(const leg_cdr& record, const json_value& snapshot, int32_t call) {
    return split_words_to_set(cdr_value(snapshot, call, str("missed")), ' ').contains(str(record.extension, 0));
}

// The row of `record.extension` with the type letter and the read mark,
// then the duplicates hidden and the account's limit applied.
void add_row(const leg_cdr& record, const str& type, const str& read = str()) {
    str extension(record.extension, 0);
    disk_table& cdre = disk_table_of(table_id::cdre);
    int row = cdre.new_row(false);
    const std::pair<const char*, str> cells[] = {
        {"cid", record.primary_call_id},
        {"i", record.call_cid},
        {"f", record.from},
        {"t", record.to},
        {"o", record.direction},
        {"u", extension},
        {"r", record.leg_to},
        {"d", str(record.domain, 0)},
        {"idle", record.idle},
        {"s", record.start},
        {"sd", cdr_start_date(record.extension, record.start)},
        {"c", record.connect},
        {"e", record.end},
        {"p", record.source},
        {"vq", record.quality_report},
        {"ct", type},
        {"cmc", record.cmc},
        {"dtmf", record.dtmf},
        {"y", record.call_type},
        {"xc", record.codec},
        {"ua", record.user_agent},
        {"rd", read},
        {"rb", record.referred_by},
    };
    for (size_t i = 0; i < std::size(cells); ++i)
        cdre.set(row, str(cells[i].first), cells[i].second, i + 1 == std::size(cells));
    hide_duplicates(record, extension);
    apply_row_limit(record, extension);
}

}  // namespace

void write_extension_cdr(leg_cdr& record, const json_value& snapshot, int32_t call) {
    record.idle = idle_time(record, str(record.extension, 0));
    set_extension_lastcall(record.extension);
    const bool missed = is_missed(record, snapshot, call);
    add_row(record, record.direction_word == "in" ? str("d") : missed ? str("m") : str("r"));
}

void write_mailbox_owner_cdr(const leg_cdr& record, const json_value& snapshot, int32_t call) {
    const int32_t owner = record.ivr_user.to_int();
    if (record.call_type != "mailbox" || owner == 0 || owner == record.extension || !account_is_extension(owner))
        return;
    disk_table& cdre = disk_table_of(table_id::cdre);
    bool listed = false;
    for (int row : cdre.select2(str("cid"), record.primary_call_id, str("u"), str(owner, 0))) {
        listed = true;
        // A phone of the owner's that rang and was not answered: the mailbox
        // took the call then.
        if (cdre.get(row, str("c")).empty() && cdre.get(row, str("y")) != "mailbox")
            cdre.set(row, str("y"), str("mailbox"), true);
    }
    if (listed) return;
    // No phone of the owner's rang: the owner's row is the call as it
    // reached the box, never connected to the owner.
    leg_cdr row = record;
    row.extension = owner;
    row.direction_word = str("out");
    row.direction = str("O");
    row.connect = str();
    row.leg_to = record.to;
    row.idle = str();
    for (str* left_out : {&row.source, &row.quality_report, &row.dtmf, &row.codec, &row.user_agent}) *left_out = str();
    // A missed call is read once a message was left, as the box marks the
    // missed row of a phone that rang.
    const bool missed = is_missed(row, snapshot, call);
    const bool message_left = cdr_value(snapshot, call, str("sc")) == "200";
    add_row(row, missed ? str("m") : str("r"), missed && message_left ? str("true") : str());
}

void write_failed_fax_cdr(int32_t call, int32_t account, const str& outcome) {
    if (!account_is_extension(account)) return;
    // The call object's own values: the fax has no leg of the sender's.
    leg_cdr row = gather_leg_cdr(call, 0, json_value());
    row.extension = account;
    row.direction_word = str("in");
    row.direction = str("I");
    row.start = cdr_value(json_value(), call, str("t0"));
    if (row.start.empty()) row.start = row.end;
    row.connect = cdr_value(json_value(), call, str("t1"));
    row.leg_to = row.to;
    row.cmc = outcome;
    add_row(row, str("d"));
}
