// Script events per second: "cdr" events whose record is built from the
// disk tables at each event (a call with 3 extension legs, 2 trunk legs and
// 4 states) and "call-answered" events whose call and leg objects are built
// from their rows, each handed to a counting system.emit, against Debian's
// command-line Duktape ("duk") running the same handler over the same
// records parsed from JSON at each event.  Rounds interleave, ours first
// then the peer.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "app/wiring.h"
#include "bench/duk_peer.h"
#include "db/disk_table.h"
#include "db/schema.h"
#include "script/js_call_frame.h"
#include "script/js_host.h"
#include "script/natives/call_event_natives.h"
#include "script/natives/cdr_event_natives.h"
#include "system/registry.h"

namespace {

// Both sides get this same text: js_run_rest_script runs it in the host and compare writes it into
// peer.js. It assigns to system, so that object has to exist first, which is why peer.js begins by
// declaring one.
constexpr const char* event_handler = "var events = 0; system.emit = function (e, d) { events++; };\n";
constexpr int events_per_round = 20000;

int disk_row(table_id table, std::initializer_list<std::pair<const char*, const char*>> cells) {
    disk_table& t = disk_table_of(table);
    int id = t.new_row(false);
    // The cells are filled first and write_row then stores the finished row once; memory_row has
    // no such step.
    for (const auto& [column, value] : cells) t.set(id, str(column), str(value), false);
    t.write_row(id);
    return id;
}

int memory_row(table_id table, std::initializer_list<std::pair<const char*, std::string>> cells) {
    db_table& t = memory_table(table);
    int id = t.new_row(false);
    for (const auto& [column, value] : cells) t.set(id, str(column), str(value.c_str()), db_write::none);
    return id;
}

// The JSON text of the object that `push` makes in the main context, as a
// script's string literal.
std::string json_literal(const std::function<void(duk_context*)>& push) {
    // push must leave exactly one value on the stack. The first encode replaces it with its JSON
    // text, the second turns that text into a quoted literal: {"a":1} becomes "{\"a\":1}". Both
    // work in place, so one pop restores the stack, and the text is copied before that pop because
    // Duktape owns it.
    push(js_context);
    duk_json_encode(js_context, -1);
    duk_json_encode(js_context, -1);
    std::string text = duk_get_string(js_context, -1);
    duk_pop(js_context);
    return text;
}

// Rounds of `ours` (events_per_round each) against duk parsing the record
// and calling the handler as often.
void compare(benchmark::State& state, const char* event, const std::string& record, const std::function<void()>& ours) {
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // duk reads it. The record goes in without added quotes since it already is a literal, and
    // JSON.parse sits inside the loop so that the peer also makes a fresh object for each event.
    std::ofstream("peer.js") << "var system = {};\n"
                             << event_handler << "var text = " << record << ";\nvar t0 = Date.now();\n"
                             << "for (var i = 0; i < " << events_per_round << "; i++) {\n"
                             << "  var d = JSON.parse(text); var f = system.emit;\n"
                             << "  if (typeof f == 'function') f('" << event << "', d);\n}\n"
                             << "print(Date.now() - t0);\n";
    double mine = 0, theirs = 0;
    for (auto _ : state) {
        auto a = std::chrono::steady_clock::now();
        for (int i = 0; i < events_per_round; ++i) ours();
        mine += std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
        double peer = duk_peer_round();
        if (peer <= 0) {
            state.SkipWithError("duk did not run the loop");
            break;
        }
        theirs += peer;
    }
    double rounds = static_cast<double>(state.iterations());
    state.counters["calvorn_events_per_s"] = events_per_round * rounds / mine;
    state.counters["duk_events_per_s"] = events_per_round * rounds / theirs;
    // Both sides handle equally many events, so dividing the times gives the ratio of the rates:
    // 0.2 s for ours against 0.1 s for duk is 0.5, half the peer's rate.
    state.counters["ratio"] = theirs / mine;
}

// The scratch directory with the tables, the domain, the account 41 and
// the rows of one call; ctrl_run_mutex held while it lives.
class event_world {
public:
    // An early return leaves ready false. Callers have to test it before using the ids, and the
    // destructor relies on it to know that the mutex was taken.
    explicit event_world(benchmark::State& state) {
        if (system("command -v duk >/dev/null 2>&1") != 0) {
            state.SkipWithError("duk (package duktape) is not installed");
            return;
        }
        home_ = std::filesystem::current_path();
        if (!mkdtemp(pattern_) || chdir(pattern_) != 0) {
            state.SkipWithError("scratch directory");
            return;
        }
        install_wiring();
        init_settings();
        init_tables();
        create_domain({str("pbx.example")});
        domain = find_domain_exact(str("pbx.example"));
        const std::string d = std::to_string(domain);
        int user = memory_row(table_id::users, {{"domain", d}});
        // User and alias refer to each other, so the user row cannot be complete when it is made:
        // the alias takes the user's id here, and the user row gets the alias id afterwards.
        int alias = memory_row(table_id::user_alias, {{"name", "41"}, {"domain", d}, {"user", std::to_string(user)}});
        memory_table(table_id::users).set(user, str("alias"), str(alias, 0), db_write::none);
        account = user;
        const char* id = "bench-call@far";
        // This call id ties the rows together: it is i in the cdr row and cid in the cdre, cdrt
        // and cdri rows, so it has to be the same text in all of them.
        cdr = disk_row(table_id::cdr, {{"i", id},
                                       {"f", "\"Ann\" <sip:+4930123@carrier>"},
                                       {"t", "41"},
                                       {"t0", "1700000000.100"},
                                       {"t1", "1700000003.200"},
                                       {"t2", "1700000063.300"}});
        for (const char* leg : {"1", "2", "3"})
            disk_row(table_id::cdre, {{"cid", id},
                                      {"i", leg},
                                      {"f", "+4930123"},
                                      {"t", "41"},
                                      {"o", "O"},
                                      {"u", "1"},
                                      {"s", "1700000000.1"},
                                      {"c", "1700000003.2"},
                                      {"e", "1700000063.3"}});
        for (const char* leg : {"I", "O"})
            disk_row(table_id::cdrt, {{"cid", id},
                                      {"o", leg},
                                      {"f", "+4930123"},
                                      {"t", "41"},
                                      {"i", "1"},
                                      {"s", "1700000000.1"},
                                      {"c", "1700000003.2"},
                                      {"e", "1700000063.3"}});
        for (const char* type : {"attendant", "hunt", "acd", "mailbox"})
            disk_row(table_id::cdri, {{"cid", id}, {"y", type}, {"im", "40 41"}, {"u", "1"}, {"c", "200"}});
        call = memory_row(table_id::cobjs, {{"id", id},
                                            {"from", "\"Ann\" <sip:+4930123@carrier>"},
                                            {"t0", "1700000000.100"},
                                            {"dt", "60000"},
                                            {"domain", d},
                                            {"ia", std::to_string(account)}});
        // ref holds the row id of the cobjs row, not the call's id text, so the call row has to be
        // made first.
        leg = memory_row(table_id::legs, {{"ref", std::to_string(call)},
                                          {"ext", std::to_string(account)},
                                          {"inbound", "false"},
                                          {"state", "connected"},
                                          {"domain", d}});
        ctrl_run_mutex.lock("event_world", 1);
        js_init();
        js_run_rest_script(str(event_handler));
        ready = true;
    }
    // Leaves the scratch directory before deleting it; if going home fails, the directory is kept,
    // since the process still works in it.
    ~event_world() {
        if (!ready) return;
        ctrl_run_mutex.unlock("event_world", 2);
        if (chdir(home_.c_str()) != 0) return;
        std::filesystem::remove_all(pattern_);
    }
    // A copy would unlock the mutex and remove the directory a second time.
    event_world(const event_world&) = delete;
    event_world& operator=(const event_world&) = delete;

    bool ready = false;
    int32_t domain = 0, account = 0, cdr = 0, call = 0, leg = 0;

private:
    std::string home_;
    // mkdtemp overwrites the X characters in place, so this has to be a writable array; afterwards
    // it holds the real name for remove_all.
    char pattern_[40] = "/tmp/calvorn-event-bench-XXXXXX";
};

void bm_script_cdr_events(benchmark::State& state) {
    event_world world(state);
    if (!world.ready) return;
    // Built once, outside the timing, as the text the peer parses. Our side is handed only the two
    // ids at each event.
    std::string record = json_literal([&](duk_context* ctx) { js_cdr_record_json(ctx, world.domain, world.cdr); });
    compare(state, "cdr", record, [&] { js_emit_cdr(world.domain, world.cdr); });
}
BENCHMARK(bm_script_cdr_events)->Unit(benchmark::kMillisecond)->Iterations(5);

void bm_script_call_answered_events(benchmark::State& state) {
    event_world world(state);
    if (!world.ready) return;
    std::string record = json_literal([&](duk_context* ctx) {
        // Each value is pushed on top of the new object, so -2 names the object;
        // duk_put_prop_string takes the value off again, which leaves just the object for
        // json_literal to encode.
        duk_push_object(ctx);
        js_leg_json(ctx, world.leg);
        duk_put_prop_string(ctx, -2, "leg");
        js_call_object_json(ctx, world.call);
        duk_put_prop_string(ctx, -2, "call");
        duk_push_int(ctx, world.account);
        duk_put_prop_string(ctx, -2, "user");
    });
    compare(state, "call-answered", record,
            [&] { js_emit_call_action(str("call-answered"), world.call, world.leg, world.account); });
}
BENCHMARK(bm_script_call_answered_events)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
