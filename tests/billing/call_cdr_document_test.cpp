// The document of a finished call: the JSON one (member order, numbers,
// DTMF histories, escaping, empty calls) and the MongoDB insert command,
// decoded by pymongo's BSON decoder (types, time order of the arrays,
// defaults), with the "mongodb:" targets.
#include "billing/call_cdr_document.h"

#include <fstream>

#include "../run_command.h"
#include "../test_sources.h"
#include "billing/mongodb_cdr.h"
#include "cdr_world.h"
#include "core/bson_writer.h"
#include "core/json.h"
#include "system/process.h"

namespace {

// Builds one finished call in the CDR tables and checks the two documents made from it. The call
// row, its extension and trunk legs, its states and its recordings are joined by the call-ID, and
// both writers read the same rows. The JSON text is parsed back or searched directly, whereas the
// BSON command goes through a file and a Python decoder whose output is parsed as JSON. The two
// differ in order: JSON keeps the legs in row order, BSON sorts them by start time. The last two
// tests need no call and check array joining and target parsing.
struct call_document : cdr_world {
    disk_table& cdr = disk_table_of(table_id::cdr);
    int row = 0;

    // Adds a row with just the given cells, so a column left out stands for a value the call never
    // had. The returned row id is what the document functions take.
    int add(table_id table, const std::vector<std::pair<const char*, const char*>>& cells) {
        disk_table& t = disk_table_of(table);
        int id = t.new_row(false);
        for (const auto& [column, value] : cells) t.set(id, str(column), str(value), true);
        return id;
    }
    // A call of 201 to the outside: two extension legs written in the
    // order B, A but started A, B, a trunk leg that never connected, a
    // state and a recording.
    void make_call() {
        // The fixture's row must be set before a test asks for a document. The start time ends in
        // .250 so that lost milliseconds would show.
        row = add(table_id::cdr, {{"i", "c-1@pbx"},
                                  {"d", "1"},
                                  {"f", "\"Q\\\"\" <sip:201@sales>"},
                                  {"t", "<sip:49@x>"},
                                  {"t0", "1700000000.250"},
                                  {"t1", "1700000002.000"},
                                  {"t2", "1700000060.999"}});
        std::string a201s = std::to_string(a201);
        add(table_id::cdre, {{"cid", "c-1@pbx"},
                             {"i", "B"},
                             {"s", "1700000001.000"},
                             {"u", a201s.c_str()},
                             {"idle", "12"},
                             {"dtmf", "5:1700000000.250 #:1700000001.000"}});
        // Leg A has no "u" cell and no "dtmf" cell; the tests expect an empty extension and an
        // empty key list for it.
        add(table_id::cdre, {{"cid", "c-1@pbx"}, {"i", "A"}, {"s", "1700000000.500"}});
        // Belongs to another call-ID. If the join ignored "cid", three legs would come out instead
        // of two.
        add(table_id::cdre, {{"cid", "other"}, {"i", "X"}});
        std::string trunks = std::to_string(trunk);
        add(table_id::cdrt, {{"cid", "c-1@pbx"}, {"i", trunks.c_str()}, {"k", "486"}, {"s", "1700000000.300"}});
        add(table_id::cdri, {{"cid", "c-1@pbx"}, {"y", "ring"}, {"s", "1700000000.250"}, {"dr", ""}, {"dt", "58000"}});
        // Recordings name their call in column "c", where the leg and state tables use "cid".
        add(table_id::recs,
            {{"c", "c-1@pbx"}, {"t", "1700000002.000"}, {"f", "recordings/r.wav"}, {"a", a201s.c_str()}});
    }
    std::string decoded(const str& bytes) {
        {
            // The enclosing block closes the stream, which flushes it, before the decoder opens
            // the file. Binary mode and the explicit length matter because BSON contains zero
            // bytes.
            std::ofstream out("doc.bson", std::ios::binary);
            out.write(bytes.view().data(), bytes.length());
        }
        // Debian's own interpreter, for which python3-bson is installed.
        return run_command(std::string("/usr/bin/python3 ") + test_source_file("billing/bson_decode.py") + " doc.bson");
    }
};

TEST_F(call_document, the_json_document_gathers_the_calls_rows) {
    make_call();
    str doc = call_cdr_json(domain, row);
    json_value v(doc);
    ASSERT_EQ(v.type(), json_type::object) << text(doc);
    EXPECT_EQ(text(v.get_string(str("version"))), product_version());
    EXPECT_EQ(text(v.get_string(str("domain"))), "sales");
    EXPECT_EQ(text(v.get_string(str("from"))), "\"Q\\\"\" <sip:201@sales>");
    EXPECT_EQ(text(v.get_string(str("connect"))), "1700000002.000");
    const auto& legs = v.get_array(str("extensionlegs")).items();
    ASSERT_EQ(legs.size(), 2u);
    EXPECT_EQ(text(legs[0].get_string(str("callid"))), "B") << "row order, not start order";
    EXPECT_EQ(text(legs[0].get_string(str("extension"))), "201");
    EXPECT_EQ(text(legs[1].get_string(str("extension"))), "");
    EXPECT_EQ(legs[1].get_array(str("dtmf")).items().size(), 0u);
    const auto& keys = legs[0].get_array(str("dtmf")).items();
    // The history "5:1700000000.250 #:1700000001.000" splits at the blank into two key:time pairs.
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(text(keys[1].get_string(str("dtmf"))), "#");
    EXPECT_EQ(text(keys[0].get_string(str("date"))), "1700000000.250");
    const auto& trunks = v.get_array(str("trunklegs")).items();
    ASSERT_EQ(trunks.size(), 1u);
    EXPECT_EQ(text(trunks[0].get_string(str("trunk-name"))), "carrier");
    // Searched in the raw text, where a number and a quoted "486" differ visibly.
    EXPECT_NE(doc.find(str("\"code\":486,")), -1) << "a bare number";
    EXPECT_NE(doc.find(str("\"recordings\":[{\"id\":1,")), -1);
    EXPECT_EQ(v.get_array(str("states")).items().size(), 1u);
    // The top-level members in their order, each once.
    int at = 0;
    for (const char* name : {"version", "system", "domain", "callid", "from", "to", "wuc", "rating", "start", "connect",
                             "end", "recordings", "trunklegs", "extensionlegs", "states"}) {
        // Finds the first occurrence, so names that return inside the legs, such as "callid", do
        // not disturb the order. A missing member gives -1, which is below any position found
        // before it and fails the check.
        int found = doc.find(str("\"%s\":", format_arg_cstr(name)));
        EXPECT_GE(found, at) << name;
        at = found;
    }
}

TEST_F(call_document, an_empty_call_and_odd_dtmf_histories) {
    int empty = add(table_id::cdr, {{"i", "lonely"}});
    str doc = call_cdr_json(domain, empty);
    EXPECT_NE(doc.find(str("\"recordings\":[],\"trunklegs\":[],\"extensionlegs\":[],\"states\":[]}")), -1) << text(doc);
    // A trailing blank opens a second, empty entry. Runs of colons count as one separator and
    // leading ones are skipped, so "::7::9" is key 7 at time 9. Quotes and backslashes come out
    // escaped.
    const std::pair<const char*, const char*> histories[] = {
        {"", ""},
        {"5:1700000000.250", "{\"date\":\"1700000000.250\",\"dtmf\":\"5\"}"},
        {"5:1 ", "{\"date\":\"1\",\"dtmf\":\"5\"},{\"date\":\"\",\"dtmf\":\"\"}"},
        {"::7::9", "{\"date\":\"9\",\"dtmf\":\"7\"}"},
        {"\":\\", "{\"date\":\"\\\\\",\"dtmf\":\"\\\"\"}"},
    };
    for (const auto& [history, json] : histories) EXPECT_EQ(text(dtmf_list_json(str(history))), json) << history;
    // A row id that does not exist still gives a document, with an empty call-ID.
    EXPECT_EQ(text(json_value(call_cdr_json(domain, 999)).get_string(str("callid"))), "");
}

TEST_F(call_document, the_mongodb_insert_decodes_with_types_and_time_order) {
    make_call();
    // The decoder wraps values as {"$date": ...} and {"$int32": ...}, so the checks below cover
    // the BSON type as well as the value.
    std::string out = decoded(mongodb_insert_command(domain, row, str("calls"), str("127.0.0.1")));
    json_value v{str(out.c_str())};
    ASSERT_EQ(v.type(), json_type::object) << out;
    EXPECT_EQ(text(v.get_string(str("insert"))), "calls");
    const auto& docs = v.get_array(str("documents")).items();
    ASSERT_EQ(docs.size(), 1u) << out;
    const json_value& d = docs[0];
    EXPECT_EQ(text(d.get_string(str("ip"))), "127.0.0.1");
    // The stored "1700000000.250" seconds become 1700000000250 milliseconds, the unit of a BSON
    // date.
    EXPECT_EQ(d.get_object(str("start")).get_long(str("$date")), 1700000000250);
    const auto& legs = d.get_array(str("extensionlegs")).items();
    ASSERT_EQ(legs.size(), 2u);
    EXPECT_EQ(text(legs[0].get_string(str("callid"))), "A") << "by start";
    EXPECT_EQ(legs[1].get_object(str("idle")).get_int(str("$int32")), 12);
    EXPECT_EQ(legs[0].get_array(str("dtmf")).items().size(), 0u);
    const auto& keys = legs[1].get_array(str("dtmf")).items();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].get_object(str("date")).get_long(str("$date")), 1700000000250);
    const json_value& t = d.get_array(str("trunklegs")).items().at(0);
    EXPECT_EQ(t.get_object(str("code")).get_int(str("$int32")), 486);
    EXPECT_EQ(t.get_object(str("connect")).get_long(str("$date")), 0) << "never connected";
    const json_value& s = d.get_array(str("states")).items().at(0);
    // The state's "dr" cell is empty, and an empty number is sent as 0 instead of being left out.
    EXPECT_EQ(s.get_object(str("durationring")).get_int(str("$int32")), 0);
    EXPECT_EQ(s.get_object(str("durationtalk")).get_int(str("$int32")), 58000);
    EXPECT_EQ(d.get_array(str("recordings")).items().at(0).get_object(str("id")).get_int(str("$int32")), 1);
}

TEST_F(call_document, array_elements_are_named_by_position_after_ordering) {
    // The later document is inserted first; the map's ascending keys put time 10 ahead of 20. A
    // multimap also keeps two entries with the same time.
    std::multimap<int64_t, str> documents{{20, bson_document(str())}, {10, bson_document(str("x"))}};
    str joined = join_time_ordered(documents);
    // "0" holds the earlier one (its 6-byte frame), then "1".
    EXPECT_EQ(joined.length(), 3 + 6 + 3 + 5);
    EXPECT_EQ(joined.at(0), 0x03);
    EXPECT_EQ(joined.at(1), '0');
    // Each element is a type byte, a one-digit name and a zero byte, then the document. The first
    // document's length, 4 + 1 + 1 = 6, is therefore at offset 3, and the second element starts at
    // 3 + 6 = 9.
    EXPECT_EQ(joined.at(3), 6);
    EXPECT_EQ(joined.at(9 + 1), '1');
}

TEST_F(call_document, mongodb_targets) {
    struct target_case {
        const char* rest;
        const char* host;
        int32_t port;
        const char* database;
        const char* collection;
    };
    // A port of 0 or one that is not a number falls back to 27017. An empty database or collection
    // part gets its default, so "//x" means pbx and x. {domain} matches in either case, an unknown
    // placeholder vanishes, and path parts after the second are ignored.
    const target_case cases[] = {
        {"", "127.0.0.1", 27017, "pbx", "cdr"},
        {"127.0.0.1:27018/{domain}/calls", "127.0.0.1", 27018, "sales", "calls"},
        {"localhost:0//x", "127.0.0.1", 27017, "pbx", "x"},
        {"[::1]:27019/{DOMAIN}{other}", "::1", 27019, "sales", "cdr"},
        {"10.0.0.1:http/a/b/c", "10.0.0.1", 27017, "a", "b"},
    };
    for (const target_case& c : cases) {
        mongodb_target t = parse_mongodb_target(str(c.rest), str("sales"));
        EXPECT_EQ(text(t.host), c.host) << c.rest;
        EXPECT_EQ(t.port, c.port) << c.rest;
        EXPECT_EQ(text(t.database), c.database) << c.rest;
        EXPECT_EQ(text(t.collection), c.collection) << c.rest;
    }
}

}  // namespace
