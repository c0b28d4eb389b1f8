// Messages 31 and 32 decoded into the incoming-call record: every item into
// its field, History-Info entries in order, privacy only for exactly
// "true", missing items empty; and message 31 reaching the caller
// authorisation, which answers with command 64.
#include "calls/incoming_call_message.h"

#include <gtest/gtest.h>

#include <string>

#include "calls/call_receivers.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/queues.h"
#include "channel/srv_commands.h"

namespace {
// Turns a str into a std::string so that a failed comparison prints readable text.
std::string incoming_text(const str& s) { return std::string(s.view()); }

// A list of pairs, not a map, because the order of the items matters and a tag may repeat: the
// test below writes three history items and two codecs. Items are written exactly in the order
// given.
str incoming_message(std::initializer_list<std::pair<int, const char*>> items) {
    msg_writer w;
    for (const auto& [tag, payload] : items) w.text(tag, payload);
    return w.take();
}

TEST(incoming_call_message, every_item_reaches_its_field) {
    // Some items are there for a rule, not just for their field: codec comes twice with 8 and then
    // 9, privacy is in capitals, and the last tag has no field in the record and must not disturb
    // the others.
    str payload = incoming_message({
        {msg_tag::port, "12"},
        {msg_tag::call_id, "abc@far"},
        {msg_tag::called, "sip:41@pbx.test"},
        {msg_tag::from, "\"Bob\" <sip:bob@far.test>;tag=1"},
        {msg_tag::to, "<sip:41@pbx.test>"},
        {msg_tag::contact, "<sip:bob@10.0.0.2:5062>"},
        {msg_tag::diversion, "<sip:40@pbx.test>;reason=busy"},
        {msg_tag::trunk, "3"},
        {msg_tag::replaces, "x;to-tag=a;from-tag=b"},
        {msg_tag::codec, "8"},
        {msg_tag::preferred, "<sip:ppi@far>"},
        {msg_tag::asserted, "<sip:pai@far>"},
        {msg_tag::remote_party, "<sip:rpid@far>"},
        {msg_tag::registration, "reg-1"},
        {msg_tag::source, "udp:[2001:db8::1]:5060"},
        {msg_tag::history, "<sip:a>;index=1"},
        {msg_tag::history, "<sip:b>;index=1.1"},
        {msg_tag::history, "<sip:c>;index=1.1.1"},
        {msg_tag::privacy, "TRUE"},
        {msg_tag::auto_answer, "true"},
        {msg_tag::connection, "udp:1"},
        {msg_tag::user_agent, "phone/1.0"},
        {msg_tag::transport_port, "5062"},
        {msg_tag::codec, "9"},
        {msg_tag::detail, "a tag these messages do not use"},
    });
    incoming_call_record r;
    decode_incoming_call(payload, r);
    // The record keeps the undecoded message as well, so that a call put on hold can be decoded
    // again from it later.
    EXPECT_EQ(incoming_text(r.message), incoming_text(payload));
    EXPECT_EQ(incoming_text(r.port), "12");
    EXPECT_EQ(incoming_text(r.call_id), "abc@far");
    EXPECT_EQ(incoming_text(r.called_uri), "sip:41@pbx.test");
    EXPECT_EQ(incoming_text(r.from), "\"Bob\" <sip:bob@far.test>;tag=1");
    EXPECT_EQ(incoming_text(r.to), "<sip:41@pbx.test>");
    EXPECT_EQ(incoming_text(r.contact), "<sip:bob@10.0.0.2:5062>");
    EXPECT_EQ(incoming_text(r.diversion), "<sip:40@pbx.test>;reason=busy");
    EXPECT_EQ(incoming_text(r.replaces), "x;to-tag=a;from-tag=b");
    EXPECT_EQ(incoming_text(r.ppi), "<sip:ppi@far>");
    EXPECT_EQ(incoming_text(r.pai), "<sip:pai@far>");
    EXPECT_EQ(incoming_text(r.rpi), "<sip:rpid@far>");
    EXPECT_EQ(incoming_text(r.source), "udp:[2001:db8::1]:5060");
    EXPECT_TRUE(r.auto_answer);
    EXPECT_EQ(incoming_text(r.trunk), "3");
    EXPECT_EQ(incoming_text(r.codec), "9") << "a repeated item keeps the last value";
    EXPECT_EQ(incoming_text(r.registration), "reg-1");
    ASSERT_EQ(r.history.size(), 3u);
    // The third entry in third place shows that repeated history items are collected in order,
    // whereas a repeated codec overwrites the earlier one.
    EXPECT_EQ(incoming_text(r.history[2]), "<sip:c>;index=1.1.1");
    EXPECT_FALSE(r.privacy_id) << "only exactly \"true\"";
    // The port travels as text, "5062", and is a number in the record.
    EXPECT_EQ(r.source_port, 5062);
    EXPECT_EQ(incoming_text(r.user_agent), "phone/1.0");
}

// Filled by the command handler and compared after the queues have run. It lives outside the test
// because the handler captures nothing.
std::string incoming_answer;

TEST(incoming_call_message, a_held_invite_without_identities_still_reaches_the_authorisation) {
    // No trunk, registration or identity item is written, so the record's fields for them must
    // come out empty. The body item plays no part in the checks.
    str payload = incoming_message({{msg_tag::port, "7"},
                                    {msg_tag::called, "sip:41@pbx.test"},
                                    {msg_tag::from, "<sip:bob@far.test>;tag=1"},
                                    {msg_tag::to, "<sip:41@pbx.test>"},
                                    {msg_tag::body, "INVITE sip:41@pbx.test SIP/2.0\r\n\r\n"},
                                    {msg_tag::privacy, "true"}});
    // Decoding directly first separates the two questions: whether the record is right, and
    // whether the same payload gets through the authorisation.
    incoming_call_record r;
    decode_incoming_call(payload, r);
    EXPECT_TRUE(r.privacy_id);
    EXPECT_TRUE(r.ppi.empty() && r.pai.empty() && r.rpi.empty());
    EXPECT_TRUE(r.registration.empty() && r.trunk.empty());

    set_srv_command_handler(srv_command::soap_release_held_invites, [](const str& p) {
        msg_fields f(p);
        incoming_answer = incoming_text(f.text(msg_tag::port)) + " " + incoming_text(f.text(msg_tag::accepted));
    });
    // This entry point takes the raw payload, not the record decoded above. Its answer goes
    // through the queues, so both calls below must run before incoming_answer is compared.
    ctrl_on_authorise_call(payload);
    pbxsrv_flush();
    pbxsrv_soap();
    EXPECT_EQ(incoming_answer, "7 true") << "a caller of no domain is challenged like any other";
}
}  // namespace
