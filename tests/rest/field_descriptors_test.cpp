// The rows the browser client's descriptors are printed from
// (rest/descriptors_tool/described_fields.h) against the server's own
// tables: every column of a described table and every system setting has
// exactly one row, in the table's or the registry's order, and no row
// names a column or setting that is not there; enciphered values are
// secrets; each row is whole for its kind (a choice has its values, a
// bound range is not empty, a duration has its unit); and the defaults a
// form starts from, the row's own or the server's, are values of the
// field's kind.  Every text row is on the one list of free text with its
// reason (free_text_fields.cpp), and every entry of that list is a text
// row.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "db/schema.h"
#include "rest/descriptors_tool/described_fields.h"
#include "rest/domain_trunks.h"

namespace {

const std::span<const named_setting> setting_names = named_settings();

std::vector<std::string> split(const char* text, char separator) {
    std::vector<std::string> words(1);
    for (const char* p = text; *p; ++p)
        if (*p == separator)
            words.emplace_back();
        else
            words.back() += *p;
    return words;
}

bool whole_number(const std::string& text, int64_t& value) {
    if (text.empty() || text.size() > 18) return false;
    size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size()) return false;
    for (size_t j = i; j < text.size(); ++j)
        if (text[j] < '0' || text[j] > '9') return false;
    value = std::stoll(text);
    return true;
}

// What is wrong with a row whose form starts from `start` (the server's
// default or the row's own; none when null): "" when nothing is.
std::string problem_of(const field_descriptor& d, const char* start) {
    const bool bounded = d.kind == field_kind::number || d.kind == field_kind::duration || d.kind == field_kind::decimal;
    if ((d.values != nullptr) != (d.kind == field_kind::choice)) return "values belong to a choice only";
    if ((d.unit != nullptr) != (d.kind == field_kind::duration)) return "a unit belongs to a duration only";
    if (!bounded && (d.min != field_descriptor::unbounded || d.max != field_descriptor::unbounded))
        return "a range belongs to a number, decimal or duration only";
    if (d.min != field_descriptor::unbounded && d.max != field_descriptor::unbounded && d.min > d.max)
        return "the range is empty";
    if (d.or_word && !bounded && d.kind != field_kind::url)
        return "a word in place of the value belongs to a number, decimal, duration or web address only";
    if (d.of && d.kind != field_kind::account && d.kind != field_kind::language)
        return "only an account or a language names what it offers";
    if (d.kind == field_kind::language && (!d.of || !std::set<std::string>{"web", "audio", "tones"}.count(d.of)))
        return "a language names its list: web, audio or tones";
    if (d.kind == field_kind::account && d.of)
        for (const std::string& kind : split(d.of, ' '))
            if (kind != "extensions" && kind != "attendants" && kind != "callingcards" && kind != "hunts" &&
                kind != "hoots" && kind != "srvflags" && kind != "ivrnodes" && kind != "alerts" && kind != "acds" &&
                kind != "conferences" && kind != "orbits")
                return "no account kind \"" + kind + "\"";
    if ((d.kind == field_kind::by_action) != (d.action != nullptr))
        return "an action's argument, and only it, names the column of its action";
    if (d.kind == field_kind::duration && !std::set<std::string>{"ms", "s", "min", "h", "d", "period"}.count(d.unit))
        return "no duration unit \"" + std::string(d.unit) + "\"";
    if (d.kind == field_kind::choice) {
        const std::vector<std::string> values = split(d.values, '|');
        if (values.size() < 2) return "a choice of fewer than two values";
        if (std::set<std::string>(values.begin(), values.end()).size() != values.size()) return "a value twice";
    }
    if (!start || !*start) return "";
    const std::string value = start;
    int64_t n = 0;
    switch (d.kind) {
    case field_kind::toggle:
        return value == "true" || value == "false" ? "" : "the default \"" + value + "\" is no switch";
    case field_kind::number:
    case field_kind::duration:
        if (d.unit && std::string(d.unit) == "period" && !value.empty() && std::string("smhdw").find(value.back()) != std::string::npos)
            return whole_number(value.substr(0, value.size() - 1), n) && n >= 0 ? "" : "the default \"" + value + "\" is no period";
        if (!whole_number(value, n)) return "the default \"" + value + "\" is no whole number";
        if ((d.min != field_descriptor::unbounded && n < d.min) || (d.max != field_descriptor::unbounded && n > d.max))
            return "the default \"" + value + "\" is out of range";
        return "";
    case field_kind::choice: {
        // A list of choices holds each of its words among the values.
        const std::vector<std::string> values = split(d.values, '|');
        for (const std::string& word : d.multiple ? split(value.c_str(), ' ') : std::vector<std::string>{value})
            if (std::find(values.begin(), values.end(), word) == values.end())
                return "the default \"" + value + "\" is none of the values";
        return "";
    }
    case field_kind::text:
    case field_kind::secret:
    case field_kind::time_of_day:
    case field_kind::account:
    case field_kind::phone_number:
    case field_kind::trunk:
    case field_kind::dial_plan:
    case field_kind::time_zone:
    case field_kind::language:
    case field_kind::email:
    case field_kind::addresses:
    case field_kind::host_port:
    case field_kind::port:
    case field_kind::ip_address:
    case field_kind::url:
    case field_kind::mac:
    case field_kind::date:
    case field_kind::money:
    case field_kind::dscp:
    case field_kind::decimal:
    case field_kind::host_name:
    case field_kind::schedule:
    case field_kind::levels:
    case field_kind::clock:
    case field_kind::event_agents:
    case field_kind::ring_tone:
    case field_kind::music_on_hold:
    case field_kind::audio_file:
    case field_kind::cell_rule:
    case field_kind::by_action:
        return *described_value_problem(d, str(start)) ? "the default \"" + value + "\" fails its own form" : "";
    }
    return "no such kind";
}

const char* trunk_default(const char* column) {
    for (const trunk_column_default& d : trunk_defaults)
        for (const char* name : d.columns)
            if (std::string(name) == column) return d.value;
    return nullptr;
}

// The names of `expected` and `rows` side by side where they differ: the
// first place at which a row is missing, surplus or out of order.
std::string first_difference(const std::vector<std::string>& expected, std::span<const field_descriptor> rows) {
    for (size_t i = 0; i < std::max(expected.size(), rows.size()); ++i) {
        const std::string want = i < expected.size() ? expected[i] : "(nothing)";
        const std::string got = i < rows.size() ? rows[i].name : "(nothing)";
        if (want != got) return "at " + std::to_string(i) + ": the server has \"" + want + "\", the rows \"" + got + "\"";
    }
    return "";
}

// The tables the client's forms are made of: the domain, every account
// kind, the trunks and their lines, the dial plans, the administrators,
// the emergency locations and the address book.
TEST(field_descriptors, every_form_table_is_described) {
    std::set<table_id> described;
    for (const described_table& t : described_tables()) EXPECT_TRUE(described.insert(t.id).second);
    for (table_id id : {table_id::domains, table_id::users, table_id::extensions, table_id::attendants,
                        table_id::callingcards, table_id::hunts, table_id::hoots, table_id::srvflags,
                        table_id::ivrnodes, table_id::alerts, table_id::acds, table_id::conferences,
                        table_id::orbits, table_id::colines, table_id::trunks, table_id::dial_plan,
                        table_id::dial_plan_entry, table_id::admins, table_id::locations, table_id::adrbook})
        EXPECT_TRUE(described.count(id)) << table_declaration(id).name;
}

TEST(field_descriptors, each_column_has_one_row_in_the_tables_order) {
    for (const described_table& t : described_tables()) {
        const table_decl& table = table_declaration(t.id);
        std::vector<std::string> columns;
        for (const column_decl& c : table.columns) columns.push_back(c.name);
        EXPECT_EQ(first_difference(columns, t.fields), "") << table.name;
    }
}

TEST(field_descriptors, each_setting_has_one_row_in_the_registrys_order) {
    std::vector<std::string> names;
    for (const named_setting& s : setting_names) names.push_back(s.name);
    EXPECT_EQ(first_difference(names, setting_fields()), "");
}

TEST(field_descriptors, enciphered_values_are_secrets) {
    for (const described_table& t : described_tables()) {
        const table_decl& table = table_declaration(t.id);
        for (size_t i = 0; i < std::min(table.columns.size(), t.fields.size()); ++i)
            if (table.columns[i].flags & column_encrypted) {
                EXPECT_EQ(t.fields[i].kind, field_kind::secret) << table.name << "." << t.fields[i].name;
            }
    }
    std::span<const field_descriptor> rows = setting_fields();
    for (size_t i = 0; i < std::min(rows.size(), setting_names.size()); ++i)
        if (setting_names[i].enciphered) {
            EXPECT_EQ(rows[i].kind, field_kind::secret) << rows[i].name;
        }
}

// A row is whole for its kind, and the value an empty field stands for
// (the registry's default of a setting, the trunk's answered default, the
// row's own otherwise) is a value of its kind; the server's defaults are
// never copied into a row, which gives one only where they have none.
TEST(field_descriptors, rows_are_whole_and_defaults_fit_their_kind) {
    for (const described_table& t : described_tables()) {
        const char* table = table_declaration(t.id).name;
        for (const field_descriptor& d : t.fields) {
            const char* fixed = t.id == table_id::trunks ? trunk_default(d.name) : nullptr;
            EXPECT_FALSE(fixed && d.default_value) << table << "." << d.name << ": the trunks' table gives its default";
            EXPECT_EQ(problem_of(d, fixed ? fixed : d.default_value), "") << table << "." << d.name;
            if (d.action) {
                EXPECT_NE(described_column(t.id, str(d.action)), nullptr)
                    << table << "." << d.name << ": its action column " << d.action << " has no row";
            }
        }
    }
    std::span<const field_descriptor> rows = setting_fields();
    for (size_t i = 0; i < std::min(rows.size(), setting_names.size()); ++i) {
        const bool registry_default = *setting_names[i].value != '\0';
        EXPECT_FALSE(registry_default && rows[i].default_value) << rows[i].name << ": the registry gives its default";
        EXPECT_EQ(problem_of(rows[i], registry_default ? setting_names[i].value : rows[i].default_value), "")
            << rows[i].name;
    }
}

// The walk of every descriptor: a column or setting left as free text is
// one that the list of free text names with its reason, so a column added
// without its form fails here; and the list names only text rows, once.
TEST(field_descriptors, free_text_is_only_what_the_list_names) {
    const std::set<std::string> reasons{"words", "patterns", "bodies", "state", "outside", "files", "grammar", "unread"};
    std::set<std::string> listed;
    for (const free_text_entry& entry : free_text_fields()) {
        EXPECT_TRUE(reasons.count(entry.reason)) << entry.scope << ": no reason \"" << entry.reason << "\"";
        for (const std::string& name : split(entry.names, ' '))
            EXPECT_TRUE(listed.insert(std::string(entry.scope) + "." + name).second) << entry.scope << "." << name
                                                                                    << " is listed twice";
    }
    std::set<std::string> text_rows;
    auto walk = [&](const char* scope, std::span<const field_descriptor> rows) {
        for (const field_descriptor& d : rows) {
            if (d.kind != field_kind::text) continue;
            text_rows.insert(std::string(scope) + "." + d.name);
            EXPECT_NE(free_text_entry_of(scope, d.name), nullptr)
                << scope << "." << d.name << " is free text without a reason: give it its form";
        }
    };
    for (const described_table& t : described_tables()) walk(table_declaration(t.id).name, t.fields);
    walk("settings", setting_fields());
    walk("room_actions", room_action_fields());
    for (const std::string& name : listed) EXPECT_TRUE(text_rows.count(name)) << name << " is listed but no text row";
    EXPECT_EQ(free_text_entry_of("settings", "ip_sip_udp_port"), nullptr);
}

// The checks themselves refuse what they are there for.
TEST(field_descriptors, the_checks_refuse_broken_rows) {
    const struct {
        field_descriptor row;
        const char* start;
        const char* problem;
    } cases[] = {
        {field::choice("c", "one"), nullptr, "a choice of fewer than two values"},
        {field::choice("c", "a|b|a"), nullptr, "a value twice"},
        {field::choice("c", "a|b"), "c", "the default \"c\" is none of the values"},
        {field::number("n").range(5, 1), nullptr, "the range is empty"},
        {field::number("n").range(1, 5), "6", "the default \"6\" is out of range"},
        {field::number("n"), "3s", "the default \"3s\" is no whole number"},
        {field::duration("d", "weeks"), nullptr, "no duration unit \"weeks\""},
        {field::toggle("s"), "yes", "the default \"yes\" is no switch"},
        {field::text("t").range(0, 1), nullptr, "a range belongs to a number, decimal or duration only"},
        {field::account("a", "extensions people"), nullptr, "no account kind \"people\""},
        {field::language("l", "sign"), nullptr, "a language names its list: web, audio or tones"},
        {field::by_action("k", nullptr), nullptr, "an action's argument, and only it, names the column of its action"},
    };
    for (const auto& c : cases) EXPECT_EQ(problem_of(c.row, c.start), c.problem) << c.row.name;
    EXPECT_EQ(problem_of(field::choice("c", "|a|b").by_default(""), ""), "");
    EXPECT_EQ(problem_of(field::duration("d", "s").range(0, 60), "30"), "");
    EXPECT_EQ(problem_of(field::duration("d", "period"), "4w"), "");
    EXPECT_EQ(problem_of(field::duration("d", "period"), "4x"), "the default \"4x\" is no whole number");
    EXPECT_EQ(problem_of(field::duration("d", "period"), "w"), "the default \"w\" is no period");
}

}  // namespace
