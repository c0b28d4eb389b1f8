/*
 * Builds the JSON text of one call by plain string appending, without a tree in memory. The call's
 * row gives the call-ID, which then selects the recordings, trunk legs, extension legs and states.
 * One function per table writes a row as an object through a shared writer that sets the commas,
 * and `array_of` joins these objects into a list. Member names and order are fixed by the small
 * name and column tables, and the same column name can mean different things in different tables.
 */
#include "billing/call_cdr_document.h"

#include "accounts/account_names.h"
#include "billing/installation_id.h"
#include "core/format.h"
#include "db/schema.h"
#include "system/process.h"

namespace {

// Appends "name":value with the comma that separates it from the next.
struct object_writer {
    // A length of 1 means that no member has been written yet; `separate` relies on this to leave
    // out the first comma.
    str out{"{"};
    void string(const char* name, const str& value) {
        separate();
        out += str("\"%s\":%j", format_arg_cstr(name), format_arg_str(value));
    }
    void number(const char* name, int32_t value) {
        separate();
        out += str("\"%s\":%d", format_arg_cstr(name), format_arg_int(value));
    }
    // The text goes in unescaped, so the caller must pass finished JSON, such as an array.
    void raw(const char* name, const str& json) {
        separate();
        out += str("\"%s\":", format_arg_cstr(name));
        out += json;
    }
    // Writes two members from one account id. An id of 0 or below gives two empty strings without
    // a lookup, so the members are present in either case.
    void account(const char* name, const char* display, const str& id) {
        int32_t account = id.to_int();
        string(name, account > 0 ? account_name(account) : str());
        string(display, account > 0 ? account_display_name(account) : str());
    }
    // Changes `out` itself, so it is called once, after the last member; a second call would add
    // another brace.
    str close() {
        out.append('}');
        return out;
    }

private:
    void separate() {
        if (out.length() > 1) out.append(',');
    }
};

str recording_object(disk_table& t, int row) {
    object_writer o;
    o.number("id", row);
    o.string("time", t.get(row, str("t")));
    o.string("file", t.get(row, str("f")));
    o.string("log", t.get(row, str("l")));
    o.account("account", "account-name", t.get(row, str("a")));
    o.account("extension", "extension-name", t.get(row, str("e")));
    return o.close();
}

// An empty history gives "[]", which keeps the member valid JSON.
str dtmf_array(const str& history) { return str("[") + dtmf_list_json(history) + "]"; }

str trunk_leg_object(disk_table& t, int row) {
    object_writer o;
    // The pairs are member name and column. They are split into several tables so that the
    // looked-up and numeric members can stand between them in the fixed order.
    const char* const first[][2] = {{"direction", "o"},   {"from", "f"},       {"to", "t"},
                                    {"remoteparty", "r"}, {"localparty", "l"}, {"trunk", "i"}};
    for (const auto& [name, column] : first) o.string(name, t.get(row, str(column)));
    // The column's text is written as "trunk" above, while its number serves to look up the name;
    // 0 or below gives an empty name.
    str trunk = t.get(row, str("i"));
    int32_t trunk_id = trunk.to_int();
    o.string("trunk-name", trunk_id > 0 ? memory_table(table_id::trunks).get(trunk_id, str("name")) : str());
    const char* const times[][2] = {{"cost", "u"}, {"start", "s"}, {"connect", "c"}, {"end", "e"}};
    for (const auto& [name, column] : times) o.string(name, t.get(row, str(column)));
    o.number("code", t.get(row, str("k")).to_int());
    const char* const more[][2] = {{"ipadr", "p"}, {"quality", "vq"}, {"cmc", "cmc"}};
    for (const auto& [name, column] : more) o.string(name, t.get(row, str(column)));
    o.raw("dtmf", dtmf_array(t.get(row, str("dtmf"))));
    o.account("extension", "extension-name", t.get(row, str("x")));
    o.string("codec", t.get(row, str("tc")));
    o.string("mos", t.get(row, str("mos")));
    return o.close();
}

// Here "i" is the call-ID, while in a trunk leg it is the trunk, so column names can't be carried
// over from one table to another.
str extension_leg_object(disk_table& t, int row) {
    object_writer o;
    const char* const first[][2] = {{"callid", "i"}, {"from", "f"}, {"to", "t"}, {"direction", "o"}};
    for (const auto& [name, column] : first) o.string(name, t.get(row, str(column)));
    o.account("extension", "extension-name", t.get(row, str("u")));
    const char* const more[][2] = {{"redirect", "r"}, {"idle", "idle"},  {"start", "s"},    {"connect", "c"},
                                   {"end", "e"},      {"ipadr", "p"},    {"quality", "vq"}, {"type", "ct"},
                                   {"read", "rd"},    {"deleted", "dl"}, {"ua", "ua"},      {"cmc", "cmc"}};
    for (const auto& [name, column] : more) o.string(name, t.get(row, str(column)));
    o.raw("dtmf", dtmf_array(t.get(row, str("dtmf"))));
    o.string("codec", t.get(row, str("xc")));
    return o.close();
}

str state_object(disk_table& t, int row) {
    object_writer o;
    // "dl" is the idle time in this table but the deleted mark in an extension leg, and "l" is the
    // language here but the local party in a trunk leg.
    const char* const columns[][2] = {{"type", "y"},          {"from", "f"},          {"to", "t"},
                                      {"language", "l"},      {"start", "s"},         {"durationivr", "di"},
                                      {"durationring", "dr"}, {"durationtalk", "dt"}, {"durationhold", "dh"},
                                      {"durationidle", "dl"}, {"reason", "r"}};
    for (const auto& [name, column] : columns) o.string(name, t.get(row, str(column)));
    o.account("account", "account-name", t.get(row, str("u")));
    o.account("extension", "extension-name", t.get(row, str("e")));
    return o.close();
}

// `object` writes one row, and `column` is the table's call-ID column: "c" for recordings, "cid"
// for the other three. No matching rows give "[]".
str array_of(table_id table, const char* column, const str& call_id, str (*object)(disk_table&, int)) {
    disk_table& t = disk_table_of(table);
    str out("[");
    for (int row : t.select(str(column), call_id)) {
        if (out.length() > 1) out.append(',');
        out += object(t, row);
    }
    out.append(']');
    return out;
}

}  // namespace

std::vector<dtmf_entry> dtmf_entries(const str& history) {
    std::vector<dtmf_entry> entries;
    if (history.empty()) return entries;
    int start = 0;
    // The loop runs one step past the last character so that the last entry is closed without a
    // blank after it. "1:10.5  2:11.0" gives three entries, the middle one empty.
    for (int i = 0; i <= history.length(); ++i) {
        if (i < history.length() && history.at(i) != ' ') continue;
        str piece = history.substr(start, i - start);
        // Fields split at runs of ':', leading ones skipped.
        int at = 0;
        while (at < piece.length() && piece.at(at) == ':') ++at;
        int key_end = at;
        while (key_end < piece.length() && piece.at(key_end) != ':') ++key_end;
        int time_start = key_end;
        while (time_start < piece.length() && piece.at(time_start) == ':') ++time_start;
        int time_end = time_start;
        while (time_end < piece.length() && piece.at(time_end) != ':') ++time_end;
        // "5:17.250" gives key "5" and time "17.250", and "5" alone gives an empty time. A third
        // field is ignored: "5:1:2" has time "1".
        entries.push_back({piece.substr(at, key_end - at), piece.substr(time_start, time_end - time_start)});
        start = i + 1;
    }
    return entries;
}

str dtmf_list_json(const str& history) {
    str out;
    for (const dtmf_entry& e : dtmf_entries(history)) {
        // Even an empty entry writes a whole object, so an empty `out` reliably means the first
        // one.
        if (!out.empty()) out.append(',');
        // Keys and times are escaped: the history holds what a peer sent.
        out += str("{\"date\":%j,\"dtmf\":%j}", format_arg_str(e.time), format_arg_str(e.key));
    }
    return out;
}

str call_cdr_json(int32_t domain, int32_t row) {
    disk_table& cdr = disk_table_of(table_id::cdr);
    // Read once from the row, as it links all four lists below; the domain name comes from the
    // caller's `domain`, not from the row.
    str call_id = cdr.get(row, str("i"));
    object_writer o;
    o.string("version", str(product_version()));
    o.string("system", installation_digest());
    o.string("domain", domain_name(domain));
    o.string("callid", call_id);
    const char* const columns[][2] = {{"from", "f"},   {"to", "t"},       {"wuc", "w"}, {"rating", "r"},
                                      {"start", "t0"}, {"connect", "t1"}, {"end", "t2"}};
    for (const auto& [name, column] : columns) o.string(name, cdr.get(row, str(column)));
    o.raw("recordings", array_of(table_id::recs, "c", call_id, recording_object));
    o.raw("trunklegs", array_of(table_id::cdrt, "cid", call_id, trunk_leg_object));
    o.raw("extensionlegs", array_of(table_id::cdre, "cid", call_id, extension_leg_object));
    o.raw("states", array_of(table_id::cdri, "cid", call_id, state_object));
    return o.close();
}
