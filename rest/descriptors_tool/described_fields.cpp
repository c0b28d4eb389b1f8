// The list of the described tables, the lookups of their rows and the
// judge of a value by its row (described_fields.h).
#include "rest/descriptors_tool/described_fields.h"

#include <iterator>
#include <string>
#include <string_view>

#include "core/value_forms.h"

std::span<const described_table> described_tables() {
    // Static because the returned span only points at the array; a local one would be gone before
    // the caller walks it.
    static const described_table tables[] = {
        {table_id::domains, domains_fields},
        {table_id::users, users_fields},
        {table_id::extensions, extensions_fields},
        {table_id::attendants, attendants_fields},
        {table_id::callingcards, callingcards_fields},
        {table_id::hunts, hunts_fields},
        {table_id::hoots, hoots_fields},
        {table_id::srvflags, srvflags_fields},
        {table_id::ivrnodes, ivrnodes_fields},
        {table_id::alerts, alerts_fields},
        {table_id::acds, acds_fields},
        {table_id::conferences, conferences_fields},
        {table_id::orbits, orbits_fields},
        {table_id::colines, colines_fields},
        {table_id::trunks, trunks_fields},
        {table_id::dial_plan, dial_plan_fields},
        {table_id::dial_plan_entry, dial_plan_entry_fields},
        {table_id::admins, admins_fields},
        {table_id::locations, locations_fields},
        {table_id::adrbook, adrbook_fields},
    };
    return tables;
}

// Null stands both for a table that is not described and for a column without a row;
// described_column_problem answers "" to either.
const field_descriptor* described_column(table_id table, const str& column) {
    for (const described_table& t : described_tables()) {
        if (t.id != table) continue;
        for (const field_descriptor& field : t.fields)
            if (column == field.name) return &field;
    }
    return nullptr;
}

const field_descriptor* described_setting(const str& name) {
    for (const field_descriptor& field : setting_fields())
        if (name == field.name) return &field;
    return nullptr;
}

namespace {

// One of a choice's values (with `multiple` each word of a list of them);
// the empty value passes as "not set".  "not_choice".
const char* choice_problem(const field_descriptor& field, const str& value) {
    // Text rows come here too, and without a list of values they accept anything.
    if (!field.values) return "";
    const str trimmed = value.trim_set(whitespace_str);
    const std::string_view values(field.values), text = trimmed.view();
    // Tested ahead of the list, so a blank value passes even for "read|keep", which has no empty
    // entry.
    if (text.empty()) return "";
    auto is_value = [&](std::string_view word) {
        // The end is tested after the comparison so that the last word counts too. With
        // "read|keep" the first round compares 0 to 4, "read", the second 5 to 9, "keep", and then
        // stops. A list ending in "|" thus has an empty last word.
        for (size_t at = 0;;) {
            const size_t end = std::min(values.find('|', at), values.size());
            if (values.substr(at, end - at) == word) return true;
            if (end == values.size()) return false;
            at = end + 1;
        }
    };
    if (!field.multiple) return is_value(text) ? "" : "not_choice";
    // A run of blanks yields empty pieces, which are skipped: in "ulaw  alaw" the piece at 5 has
    // no length and the next word starts at 6. One word outside the list rejects the whole value.
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find(' ', at), text.size());
        if (end > at && !is_value(text.substr(at, end - at))) return "not_choice";
        at = end + 1;
    }
    return "";
}

// Whether the word is one of the "|"-separated words.
bool is_or_word(std::string_view words, const str& word) {
    // Whole words are compared, case included: for "eot|eod" the value "eod" matches in the second
    // round, at 4 to 7, while "eo" matches nothing. An empty word behind a final "|" is not looked
    // at, unlike in choice_problem.
    for (size_t at = 0; at < words.size();) {
        size_t end = words.find('|', at);
        if (end == std::string_view::npos) end = words.size();
        if (word.view() == words.substr(at, end - at)) return true;
        at = end + 1;
    }
    return false;
}

// Blank-separated whole numbers, each judged as one.
const char* whole_numbers_problem(const str& value, int64_t low, int64_t high) {
    const std::string_view text = value.view();
    // An empty or blank value has no first word, so the loop never runs and the value passes.
    for (size_t at = text.find_first_not_of(" \t"); at != std::string_view::npos;) {
        size_t end = text.find_first_of(" \t", at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view word = text.substr(at, end - at);
        // The word is a slice of the value with no terminator of its own, hence the pointer and
        // length. A problem is a non-empty word, so testing its first character tells it from "";
        // the first one found ends the search. With bounds 1 to 50, "5 70" fails at "70".
        if (const char* problem = whole_number_problem(
                str(static_cast<const void*>(word.data()), static_cast<int>(word.size())), low, high);
            *problem)
            return problem;
        at = text.find_first_not_of(" \t", end);
    }
    return "";
}

}  // namespace

const char* described_value_problem(const field_descriptor& field, const str& value) {
    // The descriptor marks either open bound with the same lowest 64-bit number. Passed on as it
    // is, an open max would be an upper limit below every value, so each side is changed to its
    // own open value.
    const int64_t low = field.min == field_descriptor::unbounded ? value_unbounded_low : field.min;
    const int64_t high = field.max == field_descriptor::unbounded ? value_unbounded_high : field.max;
    // Comes before the kind is judged, since a word such as "eot" would fail as a number. The
    // trimming serves this comparison alone; the judges below get the value as typed.
    if (field.or_word && is_or_word(field.or_word, value.trim_set(whitespace_str))) return "";
    // Every kind is named and there is no default, so a compiler that warns of unhandled
    // enumerators points here when a kind is added.
    switch (field.kind) {
        case field_kind::number:
            return field.multiple ? whole_numbers_problem(value, low, high) : whole_number_problem(value, low, high);
        case field_kind::duration:
            // A period is judged by its form alone, without the bounds. In the other units the
            // bounds count in the unit itself: a max of 60 means 60 for "s" and for "min" alike.
            return field.unit && str(field.unit) == "period" ? period_problem(value)
                                                             : whole_number_problem(value, low, high);
        case field_kind::time_of_day:
            return day_times_problem(value);
        case field_kind::phone_number:
            return dial_text_problem(value, field.multiple);
        case field_kind::email:
            return email_problem(value, field.multiple);
        case field_kind::addresses:
            return network_list_problem(value);
        case field_kind::host_port:
            return host_port_problem(value, field.multiple);
        case field_kind::port:
            return port_problem(value, field.multiple);
        case field_kind::ip_address:
            return ip_address_problem(value, field.multiple);
        case field_kind::url:
            return url_problem(value, field.multiple);
        case field_kind::mac:
            return mac_problem(value, field.multiple);
        case field_kind::date:
            return date_problem(value);
        case field_kind::money:
            return money_problem(value);
        case field_kind::dscp:
            return dscp_problem(value);
        case field_kind::decimal:
            return decimal_problem(value, low, high);
        case field_kind::host_name:
            return host_name_problem(value);
        case field_kind::schedule:
            return schedule_problem(value);
        case field_kind::levels:
            return levels_problem(value);
        case field_kind::clock:
            return clock_problem(value);
        case field_kind::event_agents:
            return event_agents_problem(value);
        case field_kind::text:
        case field_kind::choice:
            return choice_problem(field, value);
        case field_kind::secret:
        case field_kind::toggle:
        case field_kind::account:
        case field_kind::trunk:
        case field_kind::dial_plan:
        case field_kind::time_zone:
        case field_kind::language:
        case field_kind::ring_tone:
        case field_kind::music_on_hold:
        case field_kind::audio_file:
        case field_kind::cell_rule:
        case field_kind::by_action:
            return "";
    }
    return "";
}

const char* described_form_problem(const str& kind, const str& min, const str& max, const str& values,
                                   const str& value) {
    // Built without the field:: builders, so only what is set below applies: a duration has no
    // lower bound of 0 unless `min` gives one, no unit, and `multiple` stays false.
    field_descriptor field{""};
    bool known = false;
    for (size_t i = 0; i < std::size(field_kind_words) && !known; ++i)
        if (kind == field_kind_words[i]) {
            // The index serves as the kind because the enum and the words expand from one list in
            // one order: "number" is found at 3, and field_kind::number is 3.
            field.kind = static_cast<field_kind>(i);
            known = true;
        }
    // Text has to leave here, since described_value_problem would hold it to `values` as if it
    // were a choice.
    if (!known || field.kind == field_kind::text) return "";
    // The row keeps only a pointer to the values, so this terminated copy has to live until the
    // judging call below is done. An empty list leaves the pointer null, and a choice then accepts
    // anything.
    const std::string choices(values.view());
    if (!choices.empty()) field.values = choices.c_str();
    // A bound that is no integer, the empty text included, is left open and not taken as 0.
    if (min.is_integer()) field.min = min.to_int64();
    if (max.is_integer()) field.max = max.to_int64();
    return described_value_problem(field, value);
}

const char* described_column_problem(table_id table, const str& column, const str& value) {
    const field_descriptor* field = described_column(table, column);
    return field ? described_value_problem(*field, value) : "";
}

// Null also tells described_action_problem that the column is not of this kind.
const char* described_action_column(table_id table, const str& column) {
    const field_descriptor* field = described_column(table, column);
    return field && field->kind == field_kind::by_action ? field->action : nullptr;
}

// The caller passes the action column's current value; it is not looked up here.
// key_argument_problem takes the action first, the reverse of this parameter order.
const char* described_action_problem(table_id table, const str& column, const str& value, const str& action) {
    return described_action_column(table, column) ? key_argument_problem(action, value) : "";
}

const field_descriptor* described_room_action(const str& name) {
    for (const field_descriptor& field : room_action_fields())
        if (name == field.name) return &field;
    return nullptr;
}

// "" also comes back for a name without a row, so it does not show that the setting exists;
// described_setting does.
const char* described_setting_problem(const str& name, const str& value) {
    const field_descriptor* field = described_setting(name);
    return field ? described_value_problem(*field, value) : "";
}
