// CSTA call events from dialog states: the events each dialog state asks
// for, for an extension and for an IVR node (table); the extension's walk
// ending at the first dialog without a Call-ID (the do-not-disturb entry
// behind the ringing dialogs); the IVR node's walk, which has no such end;
// repeated lists that give Delivered and Established once per Call-ID;
// and the devices in the domain's dialling form.
#include "interfaces/csta/csta_call_events.h"

#include <gtest/gtest.h>

#include <string>

#include "csta_monitor_fixture.h"
#include "db/schema.h"

using presence::dialog_phase;
using presence::dialog_state;

namespace {

dialog_state dialog(const char* cid, dialog_phase state, const char* dir = "recipient", bool rendering = true,
                    bool resume = false) {
    dialog_state d;
    d.id = str(cid);
    d.cid = str(cid);
    d.state = state;
    d.dir = str(dir);
    d.rendering = rendering;
    d.resume = resume;
    d.remote.identity = str("sip:+12125551234@pbx.example");
    d.local.identity = str("sip:40@pbx.example");
    return d;
}

std::string names(const std::vector<csta_call_event>& events) {
    static const char* const words[] = {"originated", "delivered", "established", "held", "retrieved", "cleared"};
    std::string out;
    for (csta_call_event e : events) out += std::string(words[static_cast<int>(e)]) + " ";
    return out;
}

class csta_call_events : public csta_monitor_world {};

}  // namespace

TEST(csta_dialog_events, each_state_of_an_extension_and_an_ivr_node) {
    using p = dialog_phase;
    struct {
        const char* behaviour;
        dialog_state d;
        const char* extension;
        const char* ivr_node;
    } cases[] = {
        {"terminated", dialog("c", p::terminated), "cleared ", "cleared "},
        {"placed, trying", dialog("c", p::trying, "initiator"), "originated delivered ", "originated delivered "},
        {"placed, early", dialog("c", p::early, "initiator"), "originated delivered ", "originated delivered "},
        {"ringing in", dialog("c", p::early), "delivered ", "delivered "},
        {"ringing, no direction", dialog("c", p::trying, ""), "delivered ", "delivered "},
        {"talking", dialog("c", p::confirmed), "established ", "established "},
        {"holding", dialog("c", p::confirmed, "recipient", false), "held ", "established "},
        {"taken back", dialog("c", p::confirmed, "recipient", true, true), "retrieved ", "established "},
        {"held and once held", dialog("c", p::confirmed, "recipient", false, true), "held ", "established "},
        {"ringing while held", dialog("c", p::early, "recipient", false), "delivered ", ""},
        {"ringing, resumed flag", dialog("c", p::early, "initiator", true, true), "originated delivered ", ""},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(names(csta_dialog_events(k.d, false)), k.extension) << k.behaviour;
        EXPECT_EQ(names(csta_dialog_events(k.d, true)), k.ivr_node) << k.behaviour;
    }
}

// Global numbers longer than five characters take the domain's dialling
// form; extension numbers, short texts and empty identities stay.
TEST_F(csta_call_events, devices_in_the_dialling_form_of_the_domain) {
    memory_table(table_id::domains).set(domain, str("country_code"), str("1"), db_write::none);
    memory_table(table_id::domains).set(domain, str("area_code"), str("212"), db_write::none);
    struct {
        const char* identity;
        const char* device;
    } cases[] = {
        {"sip:+12125551234@pbx.example", "2125551234"},
        {"sip:+4930123456@gw.example;user=phone", "0114930123456"},
        {"tel:+12125551234", "2125551234"},
        {"sip:40@pbx.example", "40"},
        {"sip:+1234@pbx.example", "+1234"},
        {"", ""},
    };
    for (const auto& k : cases) EXPECT_EQ(text_of(csta_call_device(domain, str(k.identity))), k.device) << k.identity;
}

// The do-not-disturb entry (no Call-ID) ends the extension's walk: the
// ringing dialog before it is told, the call behind it is not.
TEST_F(csta_call_events, an_extension_walk_ends_at_the_first_dialog_without_call_id) {
    monitor(a40, "40");
    presence::dialog_list list;
    list.append(dialog("ringing@pbx", dialog_phase::early));
    dialog_state dnd;
    dnd.id = str("dnd");
    dnd.state = dialog_phase::confirmed;
    dnd.remote.display = str("Do Not Disturb");
    list.append(dnd);
    list.append(dialog("talking@pbx", dialog_phase::confirmed));
    csta_notify_extension(a40, list);
    EXPECT_EQ(event_names(sent()), "DeliveredEvent ");
    EXPECT_EQ(event_documents(sent())[0].find("talking"), std::string::npos);
}

// The same list changing five times gives each of Delivered and
// Established once, Originated every time it is asked for; the terminated
// copy clears; an account without monitors gives nothing.
TEST_F(csta_call_events, repeated_lists_give_delivered_and_established_once) {
    const int32_t node = create_user(domain, 0, {str("500")}, str("ivrnodes"), true, false).to_int();
    monitor(a40, "40");
    presence::dialog_list placed;
    placed.append(dialog("x@pbx", dialog_phase::early, "initiator"));
    presence::dialog_list talking;
    talking.append(dialog("x@pbx", dialog_phase::confirmed, "initiator"));
    presence::dialog_list ended;
    ended.append(dialog("x@pbx", dialog_phase::terminated, "initiator"));
    for (const presence::dialog_list* list : {&placed, &placed, &talking, &talking, &ended})
        csta_notify_extension(a40, *list);
    EXPECT_EQ(event_names(sent()),
              "OriginatedEvent DeliveredEvent OriginatedEvent EstablishedEvent ConnectionClearedEvent ");
    sent().clear();
    csta_notify_ivr_node(node, talking);
    csta_notify_extension(a41, talking);
    EXPECT_EQ(sent(), "");
    // An IVR node's walk passes over dialogs without Call-ID.
    monitor(node, "500");
    presence::dialog_list two;
    two.append(dialog("", dialog_phase::confirmed));
    two.append(dialog("y@pbx", dialog_phase::confirmed));
    csta_notify_ivr_node(node, two);
    EXPECT_EQ(event_names(sent()), "DeliveredEvent EstablishedEvent DeliveredEvent EstablishedEvent ");
    std::vector<std::string> got = event_documents(sent());
    EXPECT_NE(got[0].find("<callingDevice><deviceIdentifier>+12125551234<"), std::string::npos) << got[0];
}
