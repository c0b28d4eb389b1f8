// The call history table (see the header).
#include "apps/call_history.h"

#include <vector>

#include "accounts/account_names.h"
#include "accounts/caller_texts.h"
#include "calls/call_lookups.h"
#include "calls/call_state_services.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/split_join.h"
#include "db/schema.h"

namespace {

// One entry of the lookup tables below: `word` is a stored value or a column name, `page` and
// `item` are the pair that translated() looks up for its text.
struct label_word {
    const char* word;
    const char* page;
    const char* item;
};

// The kinds of call objects (column y) and the translation naming each.
constexpr label_word stage_kinds[] = {
    {"acd", "dom_accounts", "name_acd"},        {"hunt", "dom_accounts", "name_hunt"},
    {"mailbox", "dom_callog", "mailbox"},       {"attendant", "dom_accounts", "name_aa"},
    {"hoot", "dom_accounts", "name_page"},      {"orbit", "dom_accounts", "name_orbit"},
    {"conference", "dom_accounts", "name_conf"}, {"srvflag", "dom_accounts", "name_srv"},
    {"ivrnode", "dom_accounts", "name_ivr"},    {"cc", "dom_accounts", "name_cc"},
};

// The exit reasons (column r); any other word reads as "other".
constexpr label_word exit_reasons[] = {
    {"admin", "dom_acd3", "adminexit"},    {"reason-hr", "dom_acd3", "hangup"},
    {"reason-hw", "dom_acd3", "dropout"},  {"reason-max", "dom_acd3", "maxcalls"},
    {"reason-ra", "dom_acd3", "anonymous"}, {"reason-rr", "dom_acd3", "redirect"},
    {"reason-rw", "dom_acd3", "wait"},     {"reason-soap", "dom_acd3", "soap"},
    {"reason-user", "dom_acd3", "userexit"},
};

// The stage durations (columns) and their labels, in the order listed.
constexpr label_word stage_durations[] = {
    {"di", "dom_acd4", "durivr"},
    {"dr", "dom_acd4", "durring"},
    {"dt", "dom_acd4", "durtalk"},
    {"dh", "dom_acd4", "durhold"},
};

// With no translate_text hook installed the text is empty, so the table is still built and only
// its labels are missing.
str translated(const char* page, const char* item, const str& language) {
    const call_state_services& hooks = call_state_hooks();
    return hooks.translate_text ? hooks.translate_text(str(page), str(item), language) : str();
}

// The array size is deduced, so a table can grow without touching its callers. The match is exact,
// and a word that is not listed gives nullptr, which each caller must test before use.
template <size_t N>
const label_word* find_word(const label_word (&table)[N], const str& word) {
    for (const label_word& entry : table)
        if (word == entry.word) return &entry;
    return nullptr;
}

// "display: name (kind)" with the empty parts left out.
str stage_label(int32_t account, const str& kind_text) {
    // The parts are collected first and joined with one blank, so a missing one leaves no stray
    // blank or empty parentheses: "Sales", "200" and "Group" give "Sales: 200 (Group)", and
    // without the display name "200 (Group)".
    std::vector<str> parts;
    str display = account_display_name(account);
    if (!display.empty()) parts.push_back(display + str(":"));
    str name = account_name(account);
    if (!name.empty()) parts.push_back(name);
    if (!kind_text.empty()) parts.push_back(str("(%s)", format_arg_str(kind_text)));
    return join(parts, ' ');
}

// Label and value pass through %m, which escapes them, so callers hand in plain text. The result
// is markup and must go on through %s, or its tags would be escaped as well.
str list_item(const str& label, const str& value) {
    return str("<li>%m: %m</li>", format_arg_str(label), format_arg_str(value));
}

// `call_start` is in milliseconds, like the stage's own start, because the first cell shows the
// difference between the two.
str stage_row(disk_table& stages, int32_t stage, uint64_t call_start, const str& language) {
    int32_t account = stages.get(stage, str("u")).to_int();
    int32_t extension = stages.get(stage, str("e")).to_int();
    str kind = stages.get(stage, str("y"));
    str stage_language = stages.get(stage, str("l"));
    uint64_t start = parse_seconds_ms(stages.get(stage, str("s")));
    str reason = stages.get(stage, str("r"));

    str label;
    // An attendant stage with account 0 has no account to name, so its label is built from the
    // extension instead.
    if (account == 0 && kind == "attendant") {
        label = stage_label(extension, translated("dom_accounts", "name_ext", language));
    } else {
        // An unknown kind gives an empty text, and stage_label() then leaves out the parentheses.
        const label_word* k = find_word(stage_kinds, kind);
        label = stage_label(account, k ? translated(k->page, k->item, language) : str());
    }

    std::vector<str> items;
    for (const label_word& d : stage_durations) {
        int64_t ms = stages.get(stage, str(d.word)).to_int64();
        // Rounded to the nearest second: 1499 ms shows 1, 1500 ms shows 2. The test is on the
        // milliseconds, so a stage of 400 ms is still listed, with 0 seconds, while a duration of
        // zero is left out.
        if (ms > 0)
            items.push_back(list_item(translated(d.page, d.item, language), format_duration(str((ms + 500) / 1000))));
    }
    if (extension != 0) {
        str display = account_display_name(extension);
        str name = account_name(extension);
        // %s is right inside the value here, since list_item() escapes the finished text; %m would
        // escape the names twice.
        items.push_back(list_item(translated("dom_accounts", "name_ext", language),
                                  display.empty() ? name
                                                  : str("%s (%s)", format_arg_str(display), format_arg_str(name))));
    }
    if (!stage_language.empty()) items.push_back(list_item(translated("usr_header", "lang", language), stage_language));
    if (!reason.empty()) {
        const label_word* r = find_word(exit_reasons, reason);
        // The stored word follows the translation in parentheses, so a reason that reads only as
        // "other" can still be told apart.
        items.push_back(str("<li>%m: %m (%m)</li>", format_arg_str(translated("usr_header", "reason", language)),
                            format_arg_str(r ? translated(r->page, r->item, language)
                                             : translated("dom_acd3", "other", language)),
                            format_arg_str(reason)));
    }

    // A stage that starts before the call counts as offset 0, so no negative or wrapped difference
    // reaches format_duration().
    uint64_t offset = start > call_start ? ms_diff_s(start, call_start) : 0;
    str first("<td style=\"vertical-align: top\"><p>%m</p></td>", format_arg_str(format_duration(str(offset))));
    str list = items.empty() ? str() : str("<ul>%s</ul>", format_arg_str(join(items, str("\n"))));
    // The label is still plain text and takes %m; the list was escaped item by item and takes %s.
    str second("<td style=\"vertical-align: top\"><p>%m</p>%s</td>", format_arg_str(label), format_arg_str(list));
    return str("<tr class=\"cdr-detail\">%s%s</tr>", format_arg_str(first), format_arg_str(second));
}

}  // namespace

// Both branches only find the call's start and its call id; the stages then come from the same
// disk table, selected by that id. Live calls are looked up in the memory table of call objects,
// finished ones in the call-detail table.
str call_history_html(int32_t id, const str& language, bool live) {
    if (id == 0) return str();
    uint64_t call_start = 0;
    str call_id;
    if (live) {
        const db_table& calls = memory_table(table_id::cobjs);
        call_start = parse_seconds_ms(calls.get(id, str("t0")));
        call_id = call_record_id(id);
    } else {
        disk_table& cdrs = disk_table_of(table_id::cdr);
        call_start = parse_seconds_ms(cdrs.get(id, str("t0")));
        call_id = cdrs.get(id, str("i"));
    }
    disk_table& stages = disk_table_of(table_id::cdri);
    std::vector<str> rows;
    // Without a call id nothing is selected, since an empty id could match stages that belong to
    // no known call. The result is then a table without rows, not an empty string.
    if (!call_id.empty())
        for (int32_t stage : stages.select(str("cid"), call_id))
            rows.push_back(stage_row(stages, stage, call_start, language));
    return str("<table class=\"cText\">%s</table>", format_arg_str(join(rows, str("\n"))));
}
