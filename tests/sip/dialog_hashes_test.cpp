// The local To tag and the Via branch key: the exact texts hashed (checked
// against MD5 values computed by Python's hashlib), and that the sends of one
// transaction share a branch.
#include "sip/dialog_hashes.h"

#include <gtest/gtest.h>

#include <string>

#include "test_util.h"

namespace {

sip_message hashed_message(std::initializer_list<const char*> lines) {
    return sip_message::parse_text(crlf_lines(lines));
}

}  // namespace

TEST(dialog_hashes, branch_key_hashes_call_id_top_via_branch_cseq_and_method) {
    struct {
        const char* method;
        const char* via;  // nullptr: no Via header
        bool cancel_of_invite;
        const char* key;
    } cases[] = {
        {"INVITE", "Via: SIP/2.0/UDP h;branch=z9hG4bK-1;rport", false, "db3f518c450efb7ae4ba7d1625195263"},
        {"INVITE", nullptr, false, "824bd9b05b6eb428a5d8b0c41bf787a9"},
        {"INVITE", "Via: SIP/2.0/UDP h;rport", false, "824bd9b05b6eb428a5d8b0c41bf787a9"},  // no branch
        // The top Via's branch only, unquoted, whatever the form of the header.
        {"INVITE", "v: SIP/2.0/UDP h;branch=z9hG4bK-1, SIP/2.0/UDP g;branch=z9hG4bK-2", false,
         "db3f518c450efb7ae4ba7d1625195263"},
        {"INVITE", "Via: SIP/2.0/UDP h;BRANCH = \"z9hG4bK-1\"", false, "db3f518c450efb7ae4ba7d1625195263"},
        {"CANCEL", "Via: SIP/2.0/UDP h;branch=z9hG4bK-1", false, "5191f00b40c8f15f3ac112637f11dfe6"},
        // The CANCEL of an INVITE and the ACK of a non-2xx get the INVITE's branch.
        {"CANCEL", "Via: SIP/2.0/UDP h;branch=z9hG4bK-1", true, "db3f518c450efb7ae4ba7d1625195263"},
        {"ACK", "Via: SIP/2.0/UDP h;branch=z9hG4bK-1", true, "db3f518c450efb7ae4ba7d1625195263"},
    };
    for (const auto& c : cases) {
        std::string start = std::string(c.method) + " sip:x@h SIP/2.0";
        std::string cseq = std::string("CSeq: 7 ") + c.method;
        sip_message m = c.via ? hashed_message({start.c_str(), c.via, "Call-ID: abc", cseq.c_str()})
                              : hashed_message({start.c_str(), "Call-ID: abc", cseq.c_str()});
        m.cancel_of_invite = c.cancel_of_invite;
        EXPECT_EQ(branch_key(m), c.key) << c.method << " " << (c.via ? c.via : "(no Via)");
    }
}

TEST(dialog_hashes, local_tag_is_a_hash_of_request_uri_and_call_id) {
    sip_message a = hashed_message({"INVITE sip:100@example.com SIP/2.0", "Call-ID: c1@h", "CSeq: 1 INVITE",
                                    "To: <sip:100@example.com>", "From: <sip:200@h>;tag=f"});
    make_local_tag(a);
    EXPECT_EQ(a.to().tag(), "b21c509d7d");
    sip_message b = hashed_message({"INVITE sip:100@example.com SIP/2.0", "Call-ID: c1@h", "CSeq: 2 INVITE",
                                    "To: <sip:100@example.com>", "From: <sip:200@h>;tag=g"});
    make_local_tag(b);
    EXPECT_EQ(b.to().tag(), a.to().tag());  // a repeated initial request gets the same tag
}
