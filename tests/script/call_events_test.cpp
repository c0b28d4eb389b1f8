// What scripts learn of calls: the call and leg objects of the call events,
// the "cdr" record built from the disk tables, the trunk scripts' header
// and number answers in their own contexts, and the caller lookup with its
// bounded wait.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "../hand_clock.h"
#include "../test_util.h"
#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/installs.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "core/timer.h"
#include "db/disk_table.h"
#include "script/js_call_frame.h"
#include "script/natives/call_event_natives.h"
#include "script/natives/caller_lookup_natives.h"
#include "script/natives/cdr_event_natives.h"
#include "script/natives/trunk_script_natives.h"
#include "script_fixture.h"

namespace {

// Runs the natives that report calls to scripts and ask scripts about them, inside a real script
// engine. The fixture replaces system.emit with a function that stores each event as text in the
// script array `seen`; a test fills table rows, calls a native and then inspects `seen` through
// script expressions. Two derived fixtures store script files of their own, for trunk answers and
// for caller lookups, and read their effect from the log. The engine's globals, the log and the
// hand-driven clock are shared state: lines() empties the log as it reads it, so the order of the
// checks matters.
class call_events : public script_host {
protected:
    // In a fresh working directory: the disk tables keep their rows in files.
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/calvorn-call-events-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        directory = tmpl;
        // Saved before the chdir, because TearDown needs the way back before it can delete the
        // directory.
        ASSERT_EQ(getcwd(previous, sizeof previous), previous);
        ASSERT_EQ(chdir(tmpl), 0);
        // From here on time stands still for the timers until a test advances hand_clock_ns.
        use_hand_clock();
        script_host::SetUp();
        install_accounts();
        create_domain({str("pbx.example")});
        domain = find_domain_exact(str("pbx.example"));
        account = new_account("41");
        js_init();
        // The data is turned into text at once, so a stored event can't change later. An entry is
        // the event name, a blank and the JSON, which is why tests cut off the name's length plus
        // one: slice(4) for "cdr".
        EXPECT_TRUE(
            js_run_rest_script(str("var seen = []; system.emit = function (e, d) {"
                                   " seen.push(e + ' ' + JSON.stringify(d)); };")));
        // Throws away what the setup logged, so that a test can expect an empty log.
        lines();
    }
    void TearDown() override {
        // Timers still armed by a test, such as lookup deadlines, must not outlive the engine that
        // is torn down next.
        http_thread_queue.disarm_all();
        script_host::TearDown();
        EXPECT_EQ(chdir(previous), 0);
        EXPECT_EQ(system(("rm -rf " + directory).c_str()), 0);
    }
    // An account of the domain under that alias name.
    int32_t new_account(const char* name) const {
        db_table& aliases = memory_table(table_id::user_alias);
        db_table& users = memory_table(table_id::users);
        // Both rows are created before any cell is set, because each refers to the other: the
        // alias holds the user's id and the user holds the alias's id.
        int32_t user = users.new_row(false);
        int32_t alias = aliases.new_row(false);
        aliases.set(alias, str("name"), str(name), db_write::none);
        aliases.set(alias, str("domain"), str(domain, 0), db_write::none);
        aliases.set(alias, str("user"), str(user, 0), db_write::none);
        users.set(user, str("alias"), str(alias, 0), db_write::none);
        users.set(user, str("domain"), str(domain, 0), db_write::none);
        return user;
    }
    // Adds a row to a memory table and returns its id. Cells are given as text whatever the column
    // holds, and columns not named stay unset.
    static int32_t row(table_id table, std::initializer_list<std::pair<const char*, std::string>> cells) {
        db_table& t = memory_table(table);
        int32_t id = t.new_row(false);
        for (const auto& [column, value] : cells) t.set(id, str(column), str(value.c_str()), db_write::none);
        return id;
    }
    // The counterpart of row() for disk tables; write_row comes last, once for the whole row,
    // after its cells are set.
    static int32_t disk_row(table_id table, std::initializer_list<std::pair<const char*, std::string>> cells) {
        disk_table& t = disk_table_of(table);
        int32_t id = t.new_row(false);
        for (const auto& [column, value] : cells) t.set(id, str(column), str(value.c_str()), false);
        t.write_row(id);
        return id;
    }
    // The events emitted since the last call, one per line.
    static std::string events() {
        std::string all = value("var s = seen.join('\\n'); seen = []; s");
        return all;
    }

    // Hides the base's version so that expressions put together with row ids can be passed as
    // std::string. Variables declared in one expression remain for the next, and the tests rely on
    // that.
    static std::string value(const std::string& expression) { return script_host::value(expression.c_str()); }

    int32_t domain = 0;
    // Row id of the user, not its name; the name "41" is in the alias row. Events are checked for
    // which of the two they show.
    int32_t account = 0;
    std::string directory;
    char previous[4096] = {};
};

// Object.keys gives names in the order they were added, so comparing with this text checks the set
// of keys and their order at once. A column added to the event has to be added here in the same
// place.
const char* call_key_order =
    "id,leg,ofrom,oto,from,to,t0,t1,sc,ss,st,dw,dr,dt,hs,dh,tr,state,type,is,if,i1,i2,i3,i4,i5,i6,i7,i8,iu,il,ia,"
    "domain,clip,flag,lang,diversion,loop,cmc,priority,tp,cdrid,dialplan,history,wuc,score";
const char* leg_key_order =
    "ref,leg,id,cid,ext,trunk,reg,inbound,from,to,ppi,pai,rpi,state,code,start,connect,stamp,last,dtmfhist,cu,cr,cl,"
    "cp,cd,cc,rate,cn,sec,codec,tap,listener,source,reci,rm,prio,stat,number,party,reason,redirect,cell_leg,history";

}  // namespace

// The event data {leg, call, user}: keys in the documented order, numbers
// where the columns are counts, account names where they hold ids, and no
// captures, DTMF or bookkeeping columns.
TEST_F(call_events, call_and_leg_objects) {
    // The cells cover the conversions: "12x" must come out as the count 12, the account and domain
    // ids as names, and pcap, dtmf and nolog must not come out at all.
    int32_t call = row(table_id::cobjs, {{"id", "abc@far"},
                                         {"leg", "3"},
                                         {"from", "<sip:+4930123@carrier>"},
                                         {"t0", "1700000000.250"},
                                         {"dt", "12x"},
                                         {"ia", std::to_string(account)},
                                         {"domain", std::to_string(domain)},
                                         {"pcap", "yes"},
                                         {"dtmf", "123"},
                                         {"nolog", "true"}});
    int32_t leg = row(table_id::legs, {{"ref", std::to_string(call)},
                                       {"ext", std::to_string(account)},
                                       {"inbound", "false"},
                                       {"state", "alerting"},
                                       {"domain", std::to_string(domain)},
                                       {"moh", "music"}});
    js_emit_call_action(str("call-received"), call, leg, account);
    // "call-received" has 13 letters and a blank follows, so the JSON starts at 14. The variable d
    // is used again by the checks below.
    EXPECT_EQ(value("var d = JSON.parse(seen[0].slice(14)); Object.keys(d).join()"), "leg,call,user");
    EXPECT_EQ(value("Object.keys(d.call).join()"), call_key_order);
    EXPECT_EQ(value("Object.keys(d.leg).join()"), leg_key_order);
    // The user is passed as the numeric id, unlike the account columns inside the call, which show
    // the name.
    EXPECT_EQ(value("[typeof d.user, d.user === " + std::to_string(account) + "].join()"), "number,true");
    // t0 keeps its last zero, so it is passed as text; as a number it would read 1700000000.25. iu
    // was never set and reads as empty.
    EXPECT_EQ(value("[d.call.id, d.call.leg, d.call.t0, d.call.dt, d.call.ia, d.call.iu, d.call.domain].join('|')"),
              "abc@far|3|1700000000.250|12|41||pbx.example");
    // `ref` is the id of the call's row, while `leg` is the id of the leg's own row.
    EXPECT_EQ(value("[d.leg.ref === " + std::to_string(call) + ", d.leg.leg, d.leg.ext, d.leg.state].join('|')"),
              "true|" + std::to_string(leg) + "|41|alerting");
    EXPECT_EQ(lines(), "");

    // Rows that are not there read as empty cells; "leg" stays the id asked.
    js_emit_call_action(str("call-dialed"), 0, 9999, 0);
    // Columns that are counts or ids read 0 when the row is missing, the others read as empty
    // text.
    EXPECT_EQ(value("d = JSON.parse(seen[1].slice(12)); [d.leg.ref, d.leg.leg, d.leg.ext, d.call.id, d.call.leg, "
                    "d.call.loop, d.user].join('|')"),
              "0|9999|||0|0|0");
}

// The remote-call pages' temporary call: only domain, from and to are set.
TEST_F(call_events, not_available_event_with_a_temporary_call) {
    int32_t call = row(table_id::cobjs, {{"domain", std::to_string(domain)}, {"from", "41"}, {"to", "030555"}});
    js_emit_call_error_notavailable(call, account);
    // The call row has no id and there is no leg, so the leg object is still present but carries 0
    // for both ref and leg.
    EXPECT_EQ(value("var d = JSON.parse(seen[0].slice(24)); [d.call.id, d.call.leg, d.call.domain, d.call.from, "
                    "d.call.to, d.call.type, d.leg.ref, d.leg.leg, d.user === " +
                    std::to_string(account) + "].join('|')"),
              "|0|pbx.example|41|030555||0|0|true");
}

// The record of a call: whole seconds, "connect" 0 when never connected,
// the four arrays in row id order with only the call's rows, "missed" split
// without empty words; an agent login record (no Call-ID) gets empty arrays
// although rows without a Call-ID exist.
TEST_F(call_events, cdr_record) {
    // The fractions show that seconds are cut and not rounded: .900 must give 1700000000. No t1 is
    // set, which is what makes "connect" 0.
    int32_t cdr = disk_row(table_id::cdr, {{"i", "c1@far"},
                                           {"f", "+4930123"},
                                           {"t", "41"},
                                           {"t0", "1700000000.900"},
                                           {"t2", "1700000031.100"},
                                           {"p", "hidden"}});
    // The id of the fixture's one account as text; the record is expected to show it as "41" in
    // the account and extension fields.
    std::string other = std::to_string(account);
    disk_row(table_id::recs, {{"c", "c1@far"}, {"f", "first.wav"}, {"t", "1700000001.5"}, {"a", other}});
    disk_row(table_id::recs, {{"c", "other@far"}, {"f", "foreign.wav"}});
    // Belongs to no call. It must be missing from this record and also from the login record
    // below, whose Call-ID is empty too.
    disk_row(table_id::recs, {{"c", ""}, {"f", "loose.wav"}});
    disk_row(table_id::recs, {{"c", "c1@far"}, {"f", "second.wav"}});
    // The blanks before, between and after the numbers must not produce empty entries: the result
    // is ["41","42"].
    disk_row(table_id::cdri, {{"cid", "c1@far"}, {"im", " 41  42 "}, {"u", other}, {"c", "200"}});
    disk_row(table_id::cdri, {{"cid", ""}, {"im", "x"}});
    disk_row(table_id::cdrt, {{"cid", "c1@far"}, {"o", "in"}, {"x", other}, {"s", "1700000000.9"}});
    disk_row(table_id::cdre, {{"cid", "c1@far"}, {"u", other}, {"c", ""}, {"dl", "false"}});
    disk_row(table_id::cdre, {{"cid", ""}, {"u", other}});
    js_emit_cdr(domain, cdr);
    EXPECT_EQ(value("var r = JSON.parse(seen[0].slice(4)); Object.keys(r).join()"),
              "domain,callid,from,to,wuc,rating,start,connect,end,recordings,states,trunklegs,extensionlegs");
    EXPECT_EQ(value("[r.domain, r.callid, r.start, r.connect, r.end].join('|')"),
              "pbx.example|c1@far|1700000000|0|1700000031");
    // The second file has neither time nor account, which read as 0 and as empty. The foreign and
    // the loose recording are absent.
    EXPECT_EQ(value("r.recordings.map(function (x) { return x.file + ':' + x.time + ':' + x.account; }).join()"),
              "first.wav:1700000001:41,second.wav:0:");
    // The pieces run together without separators: the missed list, one state, the account's id,
    // then its name 41 and the code 200, which read as "41200".
    EXPECT_EQ(value("JSON.stringify(r.states[0].missed) + r.states.length + r.states[0].accountuser + "
                    "r.states[0].account + r.states[0].code"),
              "[\"41\",\"42\"]1" + other + "41200");
    EXPECT_EQ(value("[r.trunklegs.length, r.trunklegs[0].extension, r.trunklegs[0].start, "
                    "r.extensionlegs.length, r.extensionlegs[0].extension, r.extensionlegs[0].connect].join('|')"),
              "1|41|1700000000|1|41|0");

    // An empty Call-ID would match the loose rows above if it were compared like any other, so all
    // four arrays must come back empty.
    int32_t login = disk_row(table_id::cdr, {{"i", ""}, {"f", "41"}});
    js_emit_cdr(domain, login);
    EXPECT_EQ(value("r = JSON.parse(seen[1].slice(4)); [r.callid, r.from, r.recordings.length, r.states.length, "
                    "r.trunklegs.length, r.extensionlegs.length].join('|')"),
              "|41|0|0|0|0");
}

// An exception escaping the engine while the record is built is logged in
// the domain's log even when SCRIPT is off globally.
TEST_F(call_events, cdr_escape_reaches_the_domain_log) {
    int32_t cdr = disk_row(table_id::cdr, {{"i", "c2@far"}});
    // A setter on the prototype is reached by a plain assignment to "callid" on any object without
    // its own, so building the record throws from within the native and not from a script.
    EXPECT_TRUE(js_run_rest_script(
        str("Object.defineProperty(Object.prototype, 'callid', { set: function () { throw 1; } });")));
    // The global level would suppress the message and the domain's level admits it, so an entry in
    // the domain log can only be there because of the second.
    set_log_level(log_category::script, str("0"));
    set_domain_log_level(domain, log_category::script, str("1"));
    set_domain_log_length(domain, -1);
    js_emit_cdr(domain, cdr);
    // Has to be an ASSERT: back() on an empty list is undefined.
    ASSERT_FALSE(domain_log(domain).entries.empty());
    EXPECT_EQ(text(domain_log(domain).entries.back().text), "JavaScript threw error emit CDR");
    EXPECT_TRUE(js_run_rest_script(str("delete Object.prototype.callid;")));
    // The error path must leave the engine's value stack as it found it, or repeated failures
    // would make it grow.
    EXPECT_EQ(duk_get_top(js_context), 0);
}

namespace {

// Adds a common script and one for the code "alpha". Each logs its own file name when it is
// evaluated, which lets a test see when files are loaded, and the functions log their argument,
// which shows what a script is given.
class trunk_scripts : public call_events {
protected:
    void SetUp() override {
        call_events::SetUp();
        set_log_level(log_category::trunk, str("2"));
        store("trunks.js", "console.log('trunks.js');");
        // The file name is "trunk-" with the trunk's code and ".js". header() returns one value of
        // each kind: an object, text and a number.
        store("trunk-alpha.js",
              "console.log('trunk-alpha.js');\n"
              "function header(r) {\n"
              "  console.log(Object.keys(r).join() + ' ' + Object.keys(r.settings).join() + ' ' + r.uri + ' ' +\n"
              "              r.ani + ' ' + r.cnam + ' ' + r.number + ' ' + r.clip + ' ' + r.user + ' ' +\n"
              "              r.legs.length + ' ' + r.cobj.id);\n"
              "  return { From: { name: 'Ann', uri: 'sip:+49301@carrier.example' },\n"
              "           'P-Asserted-Identity': '<sip:+49301@carrier.example>', 'X-Unknown': 'y', Privacy: 5,\n"
              "           Other: 'a\\r\\nX-Evil: 1' };\n"
              "}\n"
              "function number(r) {\n"
              "  console.log(JSON.stringify(r));\n"
              "  return r.to === 'bad' ? { did: 'a\\nb', ani: '1' } : { did: r.to, ani: r.from === 'none' ? '' : "
              "'+4930777' };\n"
              "}\n");
    }
    static int32_t trunk(const char* code) {
        // reg_pass and domain are filled in on purpose, so that the header test can prove they are
        // kept out of the settings a script sees.
        return row(table_id::trunks, {{"name", std::string("carrier-") + code},
                                      {"code", code},
                                      {"domain", "1"},
                                      {"reg_pass", "secret"},
                                      {"spam", "true"}});
    }
};

}  // namespace

// Codes that are no usable script name count as no script: nothing is
// loaded, the callouts answer "not handled" and the trunk's rules apply.
TEST_F(trunk_scripts, trunks_without_a_usable_code) {
    std::string refused;
    // In turn: no code, one that leaves the script directory, one with a blank and one with a dot.
    for (const char* code : {"", "../x", "a b", "trunk.js"}) {
        int32_t t = trunk(code);
        trunk_script_answer answer = js_trunk_call_headers({t, account, 0, false, str("sip:1@x"), {}, {}, {}});
        EXPECT_FALSE(answer.handled) << code;
        trunk_numbers numbers;
        EXPECT_FALSE(js_trunk_number_headers(t, {}, numbers)) << code;
        // Copied before lines() empties the log, since the refusal is looked for only after the
        // loop.
        for (const log_entry& e : global_log().entries) refused += text(e.text) + "\n";
        std::string logged = lines();
        // Not even the common script may run for such a trunk.
        EXPECT_EQ(logged.find("trunks.js"), std::string::npos) << code << ": " << logged;
    }
    // The trunk's name is "carrier-" with its code, so this is the message for the code "../x".
    EXPECT_NE(refused.find("Trunk script code of trunk carrier-../x refused"), std::string::npos) << refused;
}

// The header answer: a {name, uri} object becomes a name-addr, text stays
// text, anything else is empty; the first call evaluates the files, the
// second nothing.
TEST_F(trunk_scripts, header_answers) {
    int32_t t = trunk("alpha");
    int32_t call = row(table_id::cobjs, {{"id", "out@pbx"}});
    // Two legs that refer to the call; header() logs their number as the 2 in front of "out@pbx".
    row(table_id::legs, {{"ref", std::to_string(call)}});
    row(table_id::legs, {{"ref", std::to_string(call)}});
    trunk_script_call request{t,          account,      call, true, str("sip:030555@carrier.example"), str("+4930140"),
                              str("Bob"), str("030555")};
    trunk_script_answer answer = js_trunk_call_headers(request);
    EXPECT_TRUE(answer.handled);
    std::string logged = lines();
    // The common script is evaluated before the trunk's own, so the latter can build on it.
    EXPECT_NE(logged.find("trunks.js\ntrunk-alpha.js\n"), std::string::npos) << logged;
    EXPECT_NE(logged.find("cobj,legs,settings,uri,ani,cnam,number,clip,user "), std::string::npos) << logged;
    EXPECT_EQ(logged.find("reg_pass"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("domain"), std::string::npos) << logged;
    // Read in the order header() prints: uri, ani, cnam, number, clip, the user's name, the number
    // of legs and the call's id.
    EXPECT_NE(logged.find(" sip:030555@carrier.example +4930140 Bob 030555 true 41 2 out@pbx"), std::string::npos)
        << logged;
    EXPECT_EQ(text(name_addr(answer.values[str("From")]).display_name()), "Ann");
    EXPECT_EQ(text(name_addr(answer.values[str("From")]).uri().to_string()), "sip:+49301@carrier.example");
    EXPECT_EQ(text(answer.values[str("P-Asserted-Identity")]), "<sip:+49301@carrier.example>");
    // Privacy was the number 5, which is neither text nor a {name, uri} object.
    EXPECT_EQ(text(answer.values[str("Privacy")]), "");
    EXPECT_TRUE(answer.values.contains(str("X-Unknown")));

    // header() itself runs and logs again, but its line doesn't contain "trunk"; only the two
    // file-name lines do, so their absence shows that neither file was evaluated twice.
    js_trunk_call_headers(request);
    logged = lines();
    EXPECT_EQ(logged.find("trunk"), std::string::npos) << "nothing evaluated again: " << logged;
}

// The number answer is used only when both numbers are 1 to 64 printable
// bytes.
TEST_F(trunk_scripts, number_answers) {
    int32_t t = trunk("alpha");
    // In the second row only the calling number is unusable, in the third only the called one,
    // which contains a line break. Both results stay empty each time, so half an answer is never
    // used.
    const struct {
        const char* to;
        const char* from;
        const char* did;
        const char* ani;
    } cases[] = {
        {"+4930999", "+4930123", "+4930999", "+4930777"},
        {"+4930999", "none", "", ""},
        {"bad", "+4930123", "", ""},
    };
    for (const auto& c : cases) {
        trunk_numbers numbers;
        // True even when the numbers are rejected: it says that the script took part, not that its
        // answer was good.
        EXPECT_TRUE(js_trunk_number_headers(t, {str("+4930999"), str(c.to), str(c.from), {}, {}, {}}, numbers));
        EXPECT_EQ(text(numbers.called), c.did) << c.to;
        EXPECT_EQ(text(numbers.calling), c.ani) << c.from;
    }
    EXPECT_NE(lines().find("{\"settings\":{"), std::string::npos);
}

// A trunk script that never returns is stopped at the time bound; the call
// still counts as scripted, with an empty answer.
TEST_F(trunk_scripts, a_looping_script_is_stopped) {
    store("trunk-loop.js", "function header(r) { for (;;) {} }");
    int32_t t = trunk("loop");
    trunk_script_answer answer = js_trunk_call_headers({t, account, 0, false, str("sip:1@x"), {}, {}, {}});
    EXPECT_TRUE(answer.handled);
    EXPECT_TRUE(answer.values.empty());
    EXPECT_NE(lines().find("Script time limit reached in Trunk header loop"), std::string::npos);
}

namespace {

// Its script answers in one of three ways chosen by the global `mode`: at once from inside the
// lookup, with the number 1 in place of true, or by keeping message and callback in `held` for the
// test to use later. Whether a call went on is read from the log.
class caller_lookup : public call_events {
protected:
    void SetUp() override {
        call_events::SetUp();
        set_log_level(log_category::app, str("5"));
        store("lookup.js",
              "var mode = 'sync', held = [];\n"
              "system.lookup = function (domain, provider, names, message, callback) {\n"
              "  console.log(domain + ' ' + provider + ' ' + JSON.stringify(names));\n"
              "  if (mode === 'sync') { callback(message, { score: 7.9, 'from-display': 'Spam' }); return true; }\n"
              "  if (mode === 'one') return 1;\n"
              "  held.push({ m: message, c: callback });\n"
              "  return true;\n"
              "};\n");
        js_load_script(js_context, str("lookup.js"));
        // Sets the starting state explicitly; tests change these same globals to steer the script
        // between lookups.
        value("mode = 'sync'; held = []");
    }
    // A minimal held call: the Call-ID is put both into the message and into the record's own
    // field, and the two have to agree.
    static incoming_call_record record(const char* call_id) {
        msg_writer w;
        w.text(msg_tag::port, "7");
        w.text(msg_tag::call_id, call_id);
        incoming_call_record r;
        r.message = w.take();
        r.call_id = str(call_id);
        return r;
    }
    bool lookup(const char* call_id) {
        // The order matters: provider, called address, then display name and number of the caller,
        // then those of the called side. The first test checks each under its script name.
        spam_lookup_query query{str("provider.example"), str("sip:+4930999@pbx.example"),
                                str("Caller"),           str("+4930123"),
                                str("Office"),           str("+4930999")};
        // True means that the script has taken the call over; on false the caller of js_lookup
        // still has it.
        return js_lookup(domain, record(call_id), query);
    }
    // How many calls went on (the routing's first line of each).
    static int resumed() {
        // Counts since the log was last emptied, so a lines() or clear_log() between two checks
        // sets it back to 0.
        int count = 0;
        for (const log_entry& e : global_log().entries)
            if (e.text.view().find("Incoming call in domain") != std::string_view::npos) ++count;
        return count;
    }
};

}  // namespace

TEST_F(caller_lookup, answers_and_declines) {
    EXPECT_TRUE(lookup("sync@far"));
    // The callback ran inside the lookup, so the call has already gone on when js_lookup returns.
    EXPECT_EQ(resumed(), 1);
    EXPECT_NE(lines().find("pbx.example provider.example {\"uri\":\"sip:+4930999@pbx.example\",\"from-display\":"
                           "\"Caller\",\"from-number\":\"+4930123\",\"to-display\":\"Office\",\"to-number\":"
                           "\"+4930999\"}"),
              std::string::npos);
    clear_log();
    value("mode = 'one'");
    EXPECT_FALSE(lookup("one@far")) << "only the boolean true takes the call";
    // A declined lookup must neither resume the call nor leave an entry waiting, or the call could
    // go on twice.
    EXPECT_EQ(resumed(), 0);
    EXPECT_EQ(js_lookup_pending_count(), 0);
}

// A held call goes on once: at the script's first answer, or at the
// deadline without one; later and made-up answers are ignored.
TEST_F(caller_lookup, held_calls_go_on_once) {
    // Any mode but 'sync' and 'one' makes the script hold the call.
    value("mode = 'hold'");
    EXPECT_TRUE(lookup("late@far"));
    EXPECT_TRUE(lookup("answered@far"));
    EXPECT_EQ(js_lookup_pending_count(), 2);
    clear_log();
    // Answers the second call first: an answer is matched to its call by the message, not by the
    // order of waiting.
    value("held[1].c(held[1].m, { score: 3 })");
    EXPECT_EQ(resumed(), 1);
    // One repeated answer and one with a message that was never handed out; neither may resume a
    // call or use up the entry of the other.
    value("held[1].c(held[1].m, { score: 3 }); held[1].c('made up', {})");
    EXPECT_EQ(resumed(), 1);
    EXPECT_EQ(js_lookup_pending_count(), 1);

    // One millisecond short of the deadline nothing may happen; the next one reaches it exactly
    // and must release the call.
    hand_clock_ns += ms_to_ns(js_lookup_deadline_ms - 1);
    run_due_timers(http_thread_queue);
    EXPECT_EQ(resumed(), 1);
    hand_clock_ns += ms_to_ns(1);
    run_due_timers(http_thread_queue);
    // The log was not emptied since the first answer, so this is that call plus the one released
    // by the deadline.
    EXPECT_EQ(resumed(), 2);
    EXPECT_NE(lines().find("Caller lookup timed out for late@far"), std::string::npos);
    // The lines() call above emptied the log, so the count starts again from 0 for the late
    // answer.
    EXPECT_EQ(resumed(), 0);
    value("held[0].c(held[0].m, {})");
    EXPECT_EQ(resumed(), 0) << "an answer after the deadline is ignored";
    EXPECT_EQ(js_lookup_pending_count(), 0);
}

TEST_F(caller_lookup, waiting_lookups_are_bounded) {
    value("mode = 'hold'");
    // Every lookup uses the same Call-ID and each still takes a place of its own. ASSERT stops at
    // the first refusal, as the rest would then mean nothing.
    for (int i = 0; i < js_lookup_pending_limit; ++i) ASSERT_TRUE(lookup("many@far"));
    // Empties only the script's list, so that a length of 0 afterwards shows the script was not
    // asked. The places on the native side stay taken, as the last check confirms.
    value("held = []");
    EXPECT_FALSE(lookup("one-more@far"));
    EXPECT_EQ(value("held.length"), "0") << "the script is not called";
    EXPECT_EQ(js_lookup_pending_count(), js_lookup_pending_limit);
}
