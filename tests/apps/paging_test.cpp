// The paging application on call objects of an in-memory database: a live
// page calls the group's registered members and starts once they settled;
// pages without members end at once; hoot requests queue per group.  What
// it sends to the call ports is read from the server half's command queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../channel/poster_capture.h"
#include "../hand_clock.h"
#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/installs.h"
#include "accounts/user_creation.h"
#include "apps/paging/call_announcement.h"
#include "apps/paging/hoot_cobj.h"
#include "apps/mailbox/message_store.h"
#include "apps/paging/page_destinations.h"
#include "apps/paging/stored_pages.h"
#include "core/file.h"
#include "core/format.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

// Gives the checks a std::string, which gtest can compare with literals and print when they
// differ.
std::string pg_text(const str& s) { return std::string(s.view()); }

// Keeps the set's own iteration order. Tests compare the result with an ascending list, so
// expected ids written in another order are sorted first.
std::vector<int32_t> pg_ids(const id_set& set) {
    std::vector<int32_t> out;
    for (int32_t id : set) out.push_back(id);
    return out;
}

// Every test starts from the same call: 201 has called group 300, and the call has one leg, the
// caller's. Its "iu" is the group, so any search for the group's calls finds this row as well as
// the pages a test starts.
struct paging : testing::Test {
    int32_t domain = 0, caller = 0, group = 0, call = 0, primary = 0;

    void SetUp() override {
        // The tables must exist before the rest, which writes rows into them. Rebuilding them for
        // each test also keeps rows of one test out of the next.
        init_tables();
        reset_registry_for_test();
        init_settings();
        install_accounts();
        poster_capture::install();
        create_domain({str("pbx.example")});
        domain = find_domain_exact(str("pbx.example"));
        caller = account("201", "extensions", table_id::extensions);
        group = account("300", "hoots", table_id::hoots);
        db_table& cobjs = memory_table(table_id::cobjs);
        call = cobjs.new_row(false);
        cobjs.set(call, str("domain"), str(domain, 0), db_write::none);
        cobjs.set(call, str("type"), str("hoot"), db_write::none);
        cobjs.set(call, str("iu"), str(group, 0), db_write::none);
        cobjs.set(call, str("from"), str("<sip:201@pbx.example>;tag=1"), db_write::none);
        db_table& legs = memory_table(table_id::legs);
        primary = legs.new_row(false);
        // This "id" is the text by which call events name a leg, as on_connected does below; it is
        // not the row number kept in primary.
        legs.set(primary, str("id"), str("7"), db_write::silent);
        legs.set(primary, str("ref"), str(call, 0), db_write::none);
        legs.set(primary, str("ext"), str(caller, 0), db_write::none);
        cobjs.set(call, str("leg"), str(primary, 0), db_write::none);
    }
    // Commands captured during one test would otherwise still be there when the next one reads the
    // queue.
    void TearDown() override { poster_capture::drain(); }

    // An account is two rows: one in users, and one in the table of its kind, whose number is
    // stored in the users row's "id". The users row number is returned, and it is the one that
    // calls, legs and registrations refer to.
    int32_t account(const char* name, const char* type, table_id kind) {
        int32_t a = create_user(domain, 0, {str(name)}, str(type), true, false).to_int();
        int32_t row = memory_table(kind).new_row(false);
        memory_table(table_id::users).set(a, str("id"), str(row, 0), db_write::none);
        return a;
    }
    // Group settings are in the hoots row, not in the users row that group names, so the number is
    // looked up through "id" first.
    void set_group(const char* column, const char* value) {
        int32_t row = memory_table(table_id::users).get(group, str("id")).to_int();
        memory_table(table_id::hoots).set(row, str(column), str(value), db_write::none);
    }
    // The row number makes the call id unique, so an account can have several phones: row 5 gets
    // "reg-5". A leg whose "reg" holds that text marks the phone as being in a call.
    void register_phone(int32_t a) {
        db_table& regs = memory_table(table_id::registrations);
        int32_t row = regs.new_row(false);
        regs.set(row, str("tuser"), str(a, 0), db_write::none);
        regs.set(row, str("contact"), str("<sip:x@127.0.0.1:5099>"), db_write::none);
        regs.set(row, str("callid"), str("reg-%d", format_arg_int(row)), db_write::none);
    }
    std::string cobj(int32_t c, const char* column) {
        return pg_text(memory_table(table_id::cobjs).get(c, str(column)));
    }
    // A page keeps the row number of its message as text in "i3". The fixture's own call matches
    // the group too but not the message, so it is passed over; 0 means that no call plays the
    // message.
    int32_t page_of_message(int32_t message) {
        for (int32_t c : memory_table(table_id::cobjs).select(str("iu"), str(group, 0)))
            if (cobj(c, "i3") == std::to_string(message)) return c;
        return 0;
    }
    std::string message_column(int32_t m, const char* column) {
        return pg_text(memory_table(table_id::messages).get(m, str(column)));
    }
    // Lists the legs that the page added, leaving out the caller's. No call port answers here to
    // give them ids, so a leg without one gets "9" plus its row number, 12 becoming "912". Ids
    // already set are kept, so a second call gives the same answer.
    std::vector<int32_t> member_legs() {
        std::vector<int32_t> out;
        db_table& legs = memory_table(table_id::legs);
        for (int32_t l : legs.select(str("ref"), str(call, 0))) {
            if (l == primary) continue;
            if (legs.get(l, str("id")).empty()) legs.set(l, str("id"), str("9%d", format_arg_int(l)), db_write::silent);
            out.push_back(l);
        }
        return out;
    }
};

TEST_F(paging, a_live_page_calls_every_member_and_starts_when_they_answered) {
    int32_t a = account("202", "extensions", table_id::extensions);
    int32_t b = account("203", "extensions", table_id::extensions);
    register_phone(a);
    register_phone(b);
    // 999 belongs to no account, so two legs are expected from three names.
    set_group("ext", "202 203 999");
    set_group("playback", "false");
    { hoot_cobj(call, 0).start(); }
    EXPECT_EQ(cobj(call, "is"), "i");
    std::vector<int32_t> members = member_legs();
    ASSERT_EQ(members.size(), 2u);
    // "i2" counts the members still to settle: 2 after the start, 0 once both have answered.
    EXPECT_EQ(cobj(call, "i2"), "2");
    for (int32_t m : members) {
        // Each event is handled by a new object, so the progress of the page has to survive in the
        // columns of its row.
        hoot_cobj h(call, 0);
        h.on_connected(memory_table(table_id::legs).get(m, str("id")));
    }
    // No tone file in the test's directory: the start tone is skipped.
    EXPECT_EQ(cobj(call, "is"), "s");
    // "i1" gathers the ids of the answered legs in the order they connected, parted by tabs: rows
    // 4 and 5 give "94", a tab and "95".
    EXPECT_EQ(cobj(call, "i2"), "0");
    EXPECT_EQ(cobj(call, "i1"), "9" + std::to_string(members[0]) + "\t9" + std::to_string(members[1]));
}

// A phone that two members reach (the second forwards its registrations to
// the first) rings once: when the second member's turn comes, the phone is
// in this page's call already.
TEST_F(paging, a_phone_two_members_share_is_called_once) {
    int32_t a = account("202", "extensions", table_id::extensions);
    int32_t b = account("203", "extensions", table_id::extensions);
    memory_table(table_id::extensions)
        .set(memory_table(table_id::users).get(b, str("id")).to_int(), str("cfr"), str("202"), db_write::none);
    register_phone(a);
    // Checked first because a single leg would also be the result if 203 reached no phone at all;
    // the counts below would then prove nothing about sharing.
    ASSERT_EQ(pageable_registrations(b).contacts.size(), 1u) << "203 reaches the phone of 202";
    set_group("ext", "202 203");
    set_group("playback", "false");
    { hoot_cobj(call, 0).start(); }
    EXPECT_EQ(member_legs().size(), 1u);
    EXPECT_EQ(cobj(call, "i2"), "1");
}

// Whatever the playback column, a caller whose only phone is in this call
// adds nobody to a group whose members are not registered.
TEST_F(paging, a_page_without_registered_members_is_refused) {
    account("202", "extensions", table_id::extensions);
    set_group("ext", "202");
    register_phone(caller);
    const str calling_phone =
        memory_table(table_id::registrations).get(memory_table(table_id::registrations).first(), str("callid"));
    // Ties the caller's phone to the running call. With an empty playback column a free phone of
    // the caller would be paged, and the call would no longer be without destinations.
    memory_table(table_id::legs).set(primary, str("reg"), calling_phone, db_write::none);
    for (const char* playback : {"false", ""}) {
        set_group("playback", playback);
        // The second round must start from a page without a state, whatever the first one left in
        // the row.
        memory_table(table_id::cobjs).set(call, str("is"), str(), db_write::none);
        { hoot_cobj(call, 0).start(); }
        EXPECT_TRUE(member_legs().empty()) << playback;
        EXPECT_EQ(cobj(call, "state"), "idle") << playback;
        EXPECT_EQ(cobj(call, "is"), "") << "never answered: " << playback;
    }
}

// The caller is paged too, as any member with a phone that is free, unless
// the group's playback is "false".
TEST_F(paging, the_caller_joins_the_page_by_the_playback_column) {
    int32_t a = account("202", "extensions", table_id::extensions);
    register_phone(a);
    struct row {
        const char* playback;
        bool caller_registered;  // a phone of the caller that is not in a call
        bool caller_listed;      // 201 is a member of the group
        std::vector<int32_t> expected;
    };
    // With "false" the caller is left out even when listed as a member. With "" or "true" a
    // registered caller is in the set, and being listed as well does not add a second entry.
    // Without a phone the caller is not added.
    const row cases[] = {
        {"", true, false, {a, caller}}, {"", false, false, {a}},    {"true", true, true, {a, caller}},
        {"false", true, false, {a}},    {"false", true, true, {a}},
    };
    for (const row& c : cases) {
        // The rounds differ in who has a phone, so the registrations are built anew each time.
        memory_table(table_id::registrations).delete_all();
        register_phone(a);
        if (c.caller_registered) register_phone(caller);
        set_group("playback", c.playback);
        page_registrations found;
        id_set destinations = collect_page_destinations(domain, str(c.caller_listed ? "202 201" : "202"), 3, found);
        // Works on the set just collected and must come after it: it can add the caller or take a
        // listed caller out again.
        apply_playback_rule(destinations, group, caller, found);
        std::vector<int32_t> want = c.expected;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(pg_ids(destinations), want) << c.playback << " " << c.caller_registered << " " << c.caller_listed;
    }
}

TEST_F(paging, hoot_requests_for_one_group_play_one_after_the_other) {
    // A multicast group can play without member phones, so these requests need no members or
    // registrations to start.
    set_group("mode", "multicast");
    set_group("ip", "239.0.0.1:5000");
    start_hoot_request(caller, domain, str("300"), str("recordings/a.wav"), false);
    // The last argument ends up in the message's "urgent" column. Urgent or not, this request has
    // to wait: the first page is not interrupted.
    start_hoot_request(caller, domain, str("300"), str("recordings/b.wav"), true);
    db_table& messages = memory_table(table_id::messages);
    ASSERT_EQ(messages.row_count(), 2u);
    int32_t first = messages.first(), second = messages.next(first);
    EXPECT_EQ(pg_text(messages.get(second, str("urgent"))), "true");
    int32_t playing = 0;
    for (int32_t c : memory_table(table_id::cobjs).select(str("iu"), str(group, 0)))
        if (cobj(c, "i3") == std::to_string(first)) playing = c;
    ASSERT_NE(playing, 0) << "the first request plays";
    EXPECT_EQ(cobj(playing, "is"), "2r");
    // A search for the first message alone would not notice a second page running beside it, so
    // every call of the group is checked.
    for (int32_t c : memory_table(table_id::cobjs).select(str("iu"), str(group, 0)))
        EXPECT_NE(cobj(c, "i3"), std::to_string(second)) << "the second waits for the first";
}

TEST_F(paging, a_hoot_request_outside_the_working_directory_is_not_queued) {
    // An absolute path, a path that climbs out after a harmless start, and a list in which the
    // second file is outside: one bad entry refuses the whole request. The group itself exists, so
    // the file name is what decides.
    for (const char* file : {"/etc/passwd", "recordings/../../x.wav", "$a/x.wav ../y.wav"}) {
        start_hoot_request(caller, domain, str("300"), str(file), false);
        EXPECT_EQ(memory_table(table_id::messages).row_count(), 0u) << file;
    }
}

TEST_F(paging, destinations_follow_members_of_members_to_depth_three) {
    int32_t a = account("202", "extensions", table_id::extensions);
    int32_t b = account("203", "extensions", table_id::extensions);
    account("204", "extensions", table_id::extensions);  // never registered
    register_phone(a);
    register_phone(b);
    // Three ways to be reached through another account: 310 is a group with member 203, 311 is a
    // group whose "record" is "trigger", and 320 is a hunt whose first stage names 202.
    int32_t inner = account("310", "hoots", table_id::hoots);
    int32_t trigger = account("311", "hoots", table_id::hoots);
    int32_t hunt = account("320", "hunts", table_id::hunts);
    memory_table(table_id::hoots)
        .set(memory_table(table_id::users).get(inner, str("id")).to_int(), str("ext"), str("203"), db_write::none);
    memory_table(table_id::hoots)
        .set(memory_table(table_id::users).get(trigger, str("id")).to_int(), str("record"), str("trigger"),
             db_write::none);
    memory_table(table_id::hunts)
        .set(memory_table(table_id::users).get(hunt, str("id")).to_int(), str("st1_ext"), str("202"), db_write::none);
    struct row {
        const char* names;
        int32_t depth;
        std::vector<int32_t> expected;
    };
    // Depth counts the levels that may be opened: at 0 group 310 yields nothing, at 1 it yields
    // 203. The trigger group is itself a destination, without a registration. In "320 202 310"
    // account 202 is reached twice, through the hunt and by name, but appears once. Unregistered
    // 204 and the unknown name add nothing.
    const row cases[] = {
        {"202 204 nobody", 3, {a}}, {"310", 3, {b}}, {"310", 0, {}}, {"311 320", 3, {a, trigger}},
        {"320 202 310", 1, {a, b}},
    };
    for (const row& c : cases) {
        page_registrations found;
        std::vector<int32_t> ids = pg_ids(collect_page_destinations(domain, str(c.names), c.depth, found));
        std::vector<int32_t> want = c.expected;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(ids, want) << c.names << " depth " << c.depth;
    }
}

TEST_F(paging, registrations_of_browsers_and_phones_in_a_call_are_not_paged) {
    int32_t a = account("202", "extensions", table_id::extensions);
    register_phone(a);
    register_phone(a);
    register_phone(a);
    db_table& regs = memory_table(table_id::registrations);
    // One account, three phones: the first stays free, the second gets a browser's contact, the
    // third is put in a call.
    int32_t first = regs.first(), second = regs.next(first), third = regs.next(second);
    regs.set(second, str("contact"), str("<sip:x@127.0.0.1:5098;wrtc=true>"), db_write::none);
    int32_t busy = memory_table(table_id::legs).new_row(false);
    // The match on the call id is enough to make the phone busy; this leg has no state and belongs
    // to no call.
    memory_table(table_id::legs).set(busy, str("reg"), regs.get(third, str("callid")), db_write::none);
    // The contacts are row numbers of registrations, not accounts, which is why the result is
    // compared with first and not with a.
    EXPECT_EQ(pg_ids(pageable_registrations(a).contacts), std::vector<int32_t>{first});
}

TEST_F(paging, the_callers_hang_up_ends_the_page_by_its_state) {
    struct row {
        const char* state;
        const char* after;  // "" when the whole call was hung up
    };
    // Once the page has started ("s"), a hang-up of the caller moves it on to "d". In the other
    // three states the page has not begun to play to members, so the caller's leg is terminated.
    const row cases[] = {{"i", ""}, {"a", ""}, {"s", "d"}, {"pr", ""}};
    for (const row& c : cases) {
        memory_table(table_id::cobjs).set(call, str("is"), str(c.state), db_write::none);
        // An earlier round may have terminated the leg; without this reset the next check would
        // pass on the old value.
        memory_table(table_id::legs).set(primary, str("state"), str("connected"), db_write::none);
        { hoot_cobj(call, 0).on_hangup(primary, primary); }
        if (*c.after)
            EXPECT_EQ(cobj(call, "is"), c.after) << c.state;
        else
            EXPECT_EQ(pg_text(memory_table(table_id::legs).get(primary, str("state"))), "terminated") << c.state;
    }
}

TEST_F(paging, a_recorded_page_is_queued_when_the_caller_hangs_up_and_kept_for_an_hour) {
    // Installed before the page sets its timer, so that the hour passes by run_clock_s alone.
    use_hand_clock();
    set_group("record", "true");
    { hoot_cobj(call, 0).start(); }
    // With "record" set to "true" the start leads to "pr" instead of calling members; the end of
    // that playback then leads to "dr".
    EXPECT_EQ(cobj(call, "is"), "pr");
    { hoot_cobj(call, 0).on_eof(); }
    EXPECT_EQ(cobj(call, "is"), "dr");
    // The message row exists from this point, before the caller has finished. "i3" holds its
    // number and "i4" its file name, while "new" is still "true", which keeps it out of the queue.
    int32_t message = std::stoi(cobj(call, "i3"));
    EXPECT_EQ(cobj(call, "i4"), message_column(message, "filename"));
    EXPECT_EQ(message_column(message, "new"), "true");
    // The wiper row stands for the pending deletion and has to vanish together with the message.
    EXPECT_EQ(memory_table(table_id::wipers).row_count(), 1u);
    { hoot_cobj(call, 0).on_hangup(primary, primary); }
    // The hang-up is what releases the recording to the queue.
    EXPECT_EQ(message_column(message, "new"), "to_be_played");
    // Nobody to play it to: the page fails, but its hour still holds the row.
    play_next_stored_page(group, 0);
    EXPECT_EQ(message_column(message, "new"), "wait_for_delete");
    const std::string recording = message_column(message, "filename");
    // Throws away the commands sent so far, so that the deletions counted below come from the
    // clock runs.
    poster_capture::drain();
    // 3599 seconds are one short of the hour: message and wiper must both still be there, and the
    // one second after that removes them.
    run_clock_s(http_thread_queue, 3599);
    EXPECT_TRUE(memory_table(table_id::messages).exists(message));
    EXPECT_EQ(memory_table(table_id::wipers).row_count(), 1u);
    run_clock_s(http_thread_queue, 1);
    EXPECT_FALSE(memory_table(table_id::messages).exists(message));
    EXPECT_EQ(memory_table(table_id::wipers).row_count(), 0u);
    int deletions = 0;
    // The file name is searched for within each payload of the delete commands, as it may be
    // surrounded by other text; more than one hit is accepted.
    for (const posted_command& c : poster_capture::drain())
        if (c.command == static_cast<int>(srv_command::soap_delete_file))
            for (const auto& [tag, payload] : c.items) deletions += payload.find(recording) != std::string::npos;
    EXPECT_GE(deletions, 1) << "the recording goes with its row";
}

TEST_F(paging, queued_pages_play_in_order_and_urgent_ones_without_tones) {
    const char* tone = "paging_test_tone.wav";
    // The file has to exist on disk, since a start tone without a file is skipped and the expected
    // lists would then lack it.
    write_file(str("RIFF...."), str(tone));
    int32_t audio = memory_table(table_id::audiofiles).new_row(false);
    memory_table(table_id::audiofiles).set(audio, str("name"), str(tone), db_write::none);
    // The column holds the row number of the audio file, not its name.
    set_group("start_page_audio", std::to_string(audio).c_str());
    set_group("mode", "multicast");
    set_group("ip", "239.0.0.1:5000");
    // The permanent message is created first on purpose: if row order alone decided, it would play
    // first.
    int32_t permanent = new_message_row(group, str("page"), str("recordings/p.wav"), str(), str(), str("c1"));
    int32_t later = new_message_row(group, str("page"), str("recordings/l.wav"), str(), str(), str("c2"));
    int32_t urgent = new_message_row(group, str("page"), str("recordings/u.wav"), str(), str(), str("c3"));
    db_table& messages = memory_table(table_id::messages);
    messages.set(permanent, str("new"), str("permanent"), db_write::none);
    messages.set(later, str("new"), str("to_be_played"), db_write::none);
    messages.set(urgent, str("new"), str("to_be_played"), db_write::none);
    messages.set(urgent, str("urgent"), str("true"), db_write::none);
    struct row {
        int32_t message;
        std::string files;
    };
    // Messages marked "to_be_played" go before the permanent one, in row order. The urgent mark
    // does not move a message forward; it drops the tone, so its list is just its own file.
    const row order[] = {{later, std::string(tone) + " recordings/l.wav"},
                         {urgent, "recordings/u.wav"},
                         {permanent, std::string(tone) + " recordings/p.wav"}};
    for (const row& r : order) {
        play_next_stored_page(group, 0);
        int32_t page = page_of_message(r.message);
        ASSERT_NE(page, 0) << r.message;
        EXPECT_EQ(cobj(page, "if"), r.files);
        play_next_stored_page(group, 0);  // the group is busy: nothing else starts
        // Two calls are the fixture's and the page now playing; a third would mean that a busy
        // group had started another.
        EXPECT_EQ(memory_table(table_id::cobjs).select(str("iu"), str(group, 0)).size(), 2u);
        // Frees the group for the next round. While this row exists, play_next_stored_page starts
        // nothing.
        memory_table(table_id::cobjs).delete_row(page);
    }
    // The tone lies in the working directory, where later tests would find it.
    remove_file(str(tone), true);
}

TEST_F(paging, a_stop_from_the_web_marks_only_the_message_named) {
    set_group("mode", "multicast");
    set_group("ip", "239.0.0.1:5000");
    start_hoot_request(caller, domain, str("300"), str("recordings/a.wav"), false);
    start_hoot_request(caller, domain, str("300"), str("recordings/b.wav"), false);
    db_table& messages = memory_table(table_id::messages);
    int32_t first = messages.first(), second = messages.next(first);
    int32_t playing = page_of_message(first);
    ASSERT_NE(playing, 0);
    // Two things follow from one stop: the message is marked, and the call playing it is ended.
    // The other request stays "permanent" and so remains in the queue.
    stop_page_from_web(group, first);
    EXPECT_EQ(message_column(first, "new"), "marked_for_delete");
    EXPECT_EQ(message_column(second, "new"), "permanent");
    db_table& legs = memory_table(table_id::legs);
    // The legs are found through the call's row number, so this covers the streams of the stopped
    // page and not the fixture's leg.
    for (int32_t stream : legs.select(str("ref"), str(playing, 0)))
        EXPECT_EQ(pg_text(legs.get(stream, str("state"))), "terminated") << "the playing page ended";
}

// An uploaded page is its own queued message: it plays as itself, no
// second message of its file waits behind it, and once stopped the next
// queue run removes it and plays nothing more.
TEST_F(paging, an_uploaded_message_plays_once_and_a_stop_leaves_nothing_queued) {
    set_group("mode", "multicast");
    set_group("ip", "239.0.0.1:5000");
    db_table& messages = memory_table(table_id::messages);
    const int32_t upload = new_message_row(group, str("page"), str(".wav"), str(), str(), str("c1@pbx"));
    // Queued by hand, in the state that an upload is in when its turn comes.
    messages.set(upload, str("new"), str("to_be_played"), db_write::none);
    play_page_message(group, upload);
    const int32_t playing = page_of_message(upload);
    ASSERT_NE(playing, 0);
    // Starting the page already takes the message out of the "to_be_played" state, so a later
    // queue run does not pick it again.
    EXPECT_EQ(message_column(upload, "new"), "wait_for_delete");
    // A count of 1 shows that the page used the uploaded row and did not queue a copy of its file.
    EXPECT_EQ(messages.select2(str("user"), str(group, 0), str("type"), str("page")).size(), 1u);
    stop_page_from_web(group, upload);
    EXPECT_EQ(message_column(upload, "new"), "marked_for_delete");
    // The call's row is removed by hand so that the group counts as free; the queue run after it
    // can then clear the marked message.
    memory_table(table_id::cobjs).delete_row(playing);
    play_next_stored_page(group, 0);
    EXPECT_FALSE(messages.exists(upload));
    EXPECT_EQ(memory_table(table_id::cobjs).select(str("iu"), str(group, 0)).size(), 1u) << "only the fixture's call";
}

TEST_F(paging, an_announcement_says_what_the_group_asks_for) {
    set_group("mode", "multicast");  // the message stays while its page plays
    set_group("ip", "239.0.0.1:5000");
    int32_t called = account("202", "extensions", table_id::extensions);
    // An announced call is one to an account, so the fixture's call is turned from the group to
    // 202. The group becomes the place where the announcement is played.
    memory_table(table_id::cobjs).set(call, str("iu"), str(called, 0), db_write::none);
    memory_table(table_id::cobjs).set(call, str("from"), str("<sip:2125551234@pbx.example>;tag=1"), db_write::none);
    struct row {
        const char* mode;
        bool from, to;
    };
    // "from" and "to" are switched on separately by the text of "call_mode"; an empty mode leaves
    // the opening prompt without either part.
    const row cases[] = {{"fromto", true, true}, {"from", true, false}, {"to", false, true}, {"", false, false}};
    for (const row& c : cases) {
        set_group("call_mode", c.mode);
        // The messages of the previous round are deleted first, so that the count of 1 belongs to
        // this announcement.
        db_table& messages = memory_table(table_id::messages);
        while (messages.first() != 0) messages.delete_row(messages.first());
        announce_call(call, str("300"));
        ASSERT_EQ(memory_table(table_id::messages).row_count(), 1u) << c.mode;
        int32_t m = memory_table(table_id::messages).first();
        std::string prompts = message_column(m, "filename");
        // Searching backwards from position 0 can match only at the very start, so this checks
        // that the list begins with the opening prompt.
        EXPECT_EQ(prompts.rfind("$a/aa_incoming_anonymous.wav", 0), 0u) << prompts;
        EXPECT_EQ(prompts.find("$a/bi_from.wav") != std::string::npos, c.from) << prompts;
        EXPECT_EQ(prompts.find("$a/bi_to.wav") != std::string::npos, c.to) << prompts;
        EXPECT_EQ(message_column(m, "urgent"), "true");
    }
}

TEST_F(paging, a_called_account_in_another_call_gets_no_announcement_unless_all_calls_are) {
    set_group("mode", "multicast");
    set_group("ip", "239.0.0.1:5000");
    int32_t called = account("202", "extensions", table_id::extensions);
    db_table& cobjs = memory_table(table_id::cobjs);
    cobjs.set(call, str("iu"), str(called, 0), db_write::none);
    // A second call of the same account is what makes it busy; the "iu" column is enough for that.
    int32_t other = cobjs.new_row(false);
    cobjs.set(other, str("iu"), str(called, 0), db_write::none);
    announce_call(call, str("300"));
    EXPECT_EQ(memory_table(table_id::messages).row_count(), 0u);
    // With "all" the other call no longer matters, though it is still there.
    set_group("call_first", "all");
    announce_call(call, str("300"));
    EXPECT_EQ(memory_table(table_id::messages).row_count(), 1u);
    // An unknown group and an empty name queue nothing. As "call_first" is still "all", the busy
    // account cannot be the reason, and the count stays at the 1 from before.
    announce_call(call, str("no-such-group"));
    announce_call(call, str());
    EXPECT_EQ(memory_table(table_id::messages).row_count(), 1u);
}

}  // namespace
