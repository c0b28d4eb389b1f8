// Dialog-info documents as phones receive them: the exact text of an empty
// list and of the do-not-disturb dialog (and that xmllint reads them), the
// elements' attributes, targets, hold rendering, escaping, the list a
// "tuvo" phone gets, and the documents of one round of notifications.
#include "presence/dialog_info.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "../run_command.h"
#include "accounts/account_setting_store.h"
#include "presence_fixture.h"
#include "tests/test_util.h"

using namespace presence;

namespace {

dialog_participant side(const char* display, const char* identity, const char* target, const char* tag) {
    return {str(display), str(identity), str(target), str(tag)};
}

// The common starting point of the cases, which copy it and then change only the id, state or user
// they are about. Only the remote side has a display name and a target, so a target found in the
// printed dialog can come from that side alone.
dialog_state ringing_call() {
    dialog_state d;
    d.id = str("12");
    d.cid = str("abc@host");
    d.dir = str("recipient");
    d.state = dialog_phase::early;
    d.remote = side("Forty", "sip:40@pbx.example", "sip:*8741@pbx.example", "t40");
    d.local = side("", "sip:41@pbx.example", "", "t41");
    return d;
}

// True only if xmllint exits with 0, so a document that is not well-formed counts as unreadable.
// The file is overwritten by each call, which is fine within one test because the calls follow one
// another.
bool xmllint_reads(const std::string& document) {
    // In the test's own working directory: tests of this file run side by
    // side under ctest, and a shared path let one read the other's document.
    std::string path = "dialog_info.xml";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before xmllint opens it. A named stream would still hold the text in its buffer.
    std::ofstream(path) << document;
    // Starts as a failure, so a run that never reports a status does not pass as a readable
    // document.
    int status = -1;
    run_command("xmllint --noout " + path + " 2>&1", &status);
    return status == 0;
}

// Compares whole documents byte for byte, including the CRLF line ends, the indentation and the
// order of the attributes. Any change to the printed layout has to be made here too.
TEST(dialog_info, empty_list_and_dnd_dialog_print_as_phones_expect) {
    dialog_list empty;
    empty.version = 1;
    std::string none = text(format_dialog_info(empty, str("sip:41@pbx.example")));
    EXPECT_EQ(none,
              "<?xml version=\"1.0\"?>\r\n<dialog-info xmlns=\"urn:ietf:params:xml:ns:dialog-info\" version=\"1\" "
              "state=\"full\" entity=\"sip:41@pbx.example\">\r\n</dialog-info>\r\n");
    EXPECT_TRUE(xmllint_reads(none));

    // Only the id, state and remote display name are set. The expected text shows what follows: no
    // call-id, tag or direction attributes, no local element, and an identity element that is
    // present but empty.
    dialog_list dnd;
    dnd.version = 3;
    dialog_state d;
    d.id = str("dnd");
    d.state = dialog_phase::confirmed;
    d.remote.display = str("Do Not Disturb");
    dnd.append(d);
    std::string one = text(format_dialog_info(dnd, str("sip:41@pbx.example")));
    EXPECT_EQ(one,
              "<?xml version=\"1.0\"?>\r\n<dialog-info xmlns=\"urn:ietf:params:xml:ns:dialog-info\" version=\"3\" "
              "state=\"full\" entity=\"sip:41@pbx.example\">\r\n"
              "  <dialog id=\"dnd\">\r\n    <state>confirmed</state>\r\n"
              "    <remote><identity display=\"Do Not Disturb\"></identity></remote>\r\n"
              "  </dialog>\r\n</dialog-info>\r\n");
    EXPECT_TRUE(xmllint_reads(one));
}

TEST(dialog_info, elements_attributes_targets_and_escaping) {
    dialog_list list;
    list.version = 7;
    list.append(ringing_call());
    // The call-id and display name hold characters that XML reserves, one for an attribute such as
    // call-id="x&lt;y" and one for the display. The local target differs from the local identity
    // on purpose, so the check can tell which of the two is printed for a held call.
    dialog_state held;
    held.id = str("13");
    held.cid = str("x<y");
    held.dir = str("initiator");
    held.state = dialog_phase::confirmed;
    held.rendering = false;
    held.local = side("Me & You", "sip:41@pbx.example", "sip:own@pbx.example", "");
    held.remote = side("", "sip:42@pbx.example", "", "");
    list.append(held);
    // Copied from the ringing call, whose remote side has a target, so its absence from the output
    // is due to the terminated state and not to missing data. It is appended last because the
    // check below searches from this dialog to the end of the document.
    dialog_state ended = ringing_call();
    ended.id = str("14");
    ended.state = dialog_phase::terminated;
    list.append(ended);

    std::string doc = text(format_dialog_info(list, str("sip:41@pbx.example")));
    EXPECT_TRUE(xmllint_reads(doc)) << doc;
    EXPECT_NE(doc.find("  <dialog id=\"12\" call-id=\"abc@host\" local-tag=\"t41\" remote-tag=\"t40\" "
                       "direction=\"recipient\">\r\n    <state>early</state>\r\n"
                       "    <local><identity>sip:41@pbx.example</identity></local>\r\n"
                       "    <remote><identity display=\"Forty\">sip:40@pbx.example</identity>"
                       "<target uri=\"sip:*8741@pbx.example\"/></remote>\r\n  </dialog>\r\n"),
              std::string::npos)
        << doc;
    // The next element starts with a blank before its indentation.
    EXPECT_NE(doc.find("</dialog>\r\n   <dialog id=\"13\" call-id=\"x&lt;y\""), std::string::npos) << doc;
    // On hold: the local identity as target, rendering "no", whatever the
    // local target was.
    EXPECT_NE(doc.find("<local><identity display=\"Me &amp; You\">sip:41@pbx.example</identity><target "
                       "uri=\"sip:41@pbx.example\"><param pname=\"+sip.rendering\" pval=\"no\"/></target></local>"),
              std::string::npos)
        << doc;
    // A terminated dialog carries no target.
    size_t ended_at = doc.find("<dialog id=\"14\"");
    // Must stop the test here: a search that starts at npos finds nothing, so the check for a
    // missing target would then pass without having looked at this dialog.
    ASSERT_NE(ended_at, std::string::npos);
    EXPECT_EQ(doc.find("<target", ended_at), std::string::npos) << doc;
}

struct tuvo_phones : presence_fixture {};

// The user agent is read from the registration row, so each case writes a row of its own. The busy
// dialog goes in first and the ringing one second, which shows that the reduction picks by state
// and not by position.
TEST_F(tuvo_phones, lower_case_tuvo_gets_the_ringing_call_alone) {
    dialog_state busy = ringing_call();
    busy.id = str("11");
    busy.state = dialog_phase::confirmed;
    struct case_row {
        const char* user_agent;
        int dialogs;
        size_t expected;
    } cases[] = {
        {"tuvo-phone 1.0", 2, 1},
        {"Tuvo-phone 1.0", 2, 2},
        {"tuvo-phone 1.0", 1, 1},
        {"other", 2, 2},
    };
    db_table& registrations = memory_table(table_id::registrations);
    for (const case_row& c : cases) {
        int32_t row = registrations.new_row(false);
        registrations.set(row, str("user_agent"), str(c.user_agent), db_write::none);
        dialog_list list;
        list.append(busy);
        if (c.dialogs == 2) list.append(ringing_call());
        reduce_to_ringing_dialog(row, list);
        ASSERT_EQ(list.dialogs.size(), c.expected) << c.user_agent;
        // The id is checked only where a dialog was dropped. In the row with one dialog the list
        // holds just the confirmed "11", which stays although nothing is ringing, so expecting
        // "12" there would fail.
        if (c.expected == 1 && c.dialogs == 2) {
            EXPECT_EQ(list.dialogs[0].id, "12");
        }
    }
}

}  // namespace

struct notification_round : presence_fixture {};

// One round of notifications prints each distinct document once: every
// subscriber still gets exactly the document printed for it alone, whatever
// the subscribers before it saw (pickup right, "tuvo" reduction, entity).
TEST_F(notification_round, every_subscriber_gets_its_own_document) {
    int32_t watched = extension("41");
    int32_t picker = extension("42");
    int32_t resident = extension("43");
    // This setting is what sets extension 43 apart from 42: in the cases below its documents never
    // contain the early state.
    set_account_settings(resident, str("euse"), str("resident"));
    dialog_state busy = ringing_call();
    busy.id = str("11");
    busy.state = dialog_phase::confirmed;
    dialog_state ringing = ringing_call();
    ringing.user = watched;
    dialog_list stored;
    stored.version = 5;
    stored.append(busy);
    stored.append(ringing);
    // The last two fields are separate results: sees_ringing says whether the printed text has an
    // early dialog, and dialogs is the length of the list after sending. For 43 with a "desk"
    // agent the list keeps both dialogs, yet the text shows no early one.
    struct subscriber {
        const char* what;
        int32_t watcher;
        const char* user_agent;
        const char* entity;
        bool sees_ringing;
        size_t dialogs;
    } cases[] = {
        {"may pick up", picker, "desk", "sip:41@pbx.example", true, 2},
        {"may not pick up", resident, "desk", "sip:41@pbx.example", false, 2},
        {"may pick up again", picker, "desk", "sip:41@pbx.example", true, 2},
        {"tuvo, may not pick up", resident, "tuvo 2", "sip:41@pbx.example", false, 1},
        {"tuvo, may pick up", picker, "tuvo 2", "sip:41@pbx.example", true, 1},
        {"another entity", picker, "desk", "sip:41@10.0.0.1", true, 2},
        {"may not pick up again", resident, "desk", "sip:41@pbx.example", false, 2},
    };
    db_table& registrations = memory_table(table_id::registrations);
    // Created once, outside the loop, and handed to every send of the round. The cases alternate
    // between watchers, agents and entities, so a text reused for the wrong kind of subscriber
    // shows up as a difference.
    dialog_info_texts texts(stored);
    for (const subscriber& c : cases) {
        int32_t row = registrations.new_row(false);
        registrations.set(row, str("fuser"), str(c.watcher, 0), db_write::none);
        registrations.set(row, str("user_agent"), str(c.user_agent), db_write::none);
        registrations.set(row, str("contact"), str("<sip:w@192.0.2.9:5060>"), db_write::none);
        dialog_list alone = stored;
        reduce_to_ringing_dialog(row, alone);
        // Copied after the reduction and before the first send, so both sends start from the same
        // list and nothing the first one does to its list can reach the second.
        dialog_list in_round = alone;
        // Without the shared texts this is the reference document. Its body is read out at once,
        // because the next send uses the same row and column.
        send_dialog_info(watched, row, alone, str(c.entity));
        std::string printed_alone = text(registrations.get(row, str("body")));
        send_dialog_info(watched, row, in_round, str(c.entity), &texts);
        std::string printed_in_round = text(registrations.get(row, str("body")));
        EXPECT_EQ(printed_in_round, printed_alone) << c.what;
        EXPECT_EQ(printed_in_round.find("<state>early</state>") != std::string::npos, c.sees_ringing) << c.what;
        EXPECT_EQ(in_round.dialogs.size(), c.dialogs) << c.what;
        EXPECT_NE(printed_in_round.find(std::string("entity=\"") + c.entity + "\""), std::string::npos) << c.what;
    }
    // A later version of the list is printed anew.
    stored.bump_version();
    int32_t row = registrations.new_row(false);
    registrations.set(row, str("fuser"), str(picker, 0), db_write::none);
    registrations.set(row, str("contact"), str("<sip:w@192.0.2.9:5060>"), db_write::none);
    dialog_list next = stored;
    send_dialog_info(watched, row, next, str("sip:41@pbx.example"), &texts);
    EXPECT_NE(text(registrations.get(row, str("body"))).find("version=\"6\""), std::string::npos);
}
