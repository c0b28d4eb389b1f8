// The audio-file and dial-plan template lists on the world of
// rest_fixture.h: a domain's own files before the shared ones and never
// another domain's, the system's list with every "domain", the template
// keys without a language and their translations with one, and refusals.
#include "rest/audio_file_lists.h"

#include <gtest/gtest.h>

#include <string>

#include "provisioning/description_translations.h"
#include "provisioning/dialplans.h"
#include "rest_fixture.h"

namespace {

// The tests call the list handlers directly and compare whole answers, so the order of entries and
// members counts as much as their content. SetUp creates four files, one shared, two of the test's
// domain and one of another, and loads two dial-plan templates. The templates and the translation
// hook are global to the process, so TearDown resets both.
class audio_file_lists : public rest_world {
protected:
    int32_t shared = 0, own = 0, foreign = 0, own2 = 0;
    void SetUp() override {
        rest_world::SetUp();
        // The rows are mixed on purpose: the shared file comes first and the foreign one sits
        // between the domain's two. The domain's list must therefore reorder them to own, own2,
        // shared, while the system's list keeps the order of creation.
        shared = file("moh.wav", "moh", "");
        own = file("welcome.wav", "prompt", std::to_string(domain));
        foreign = file("theirs.wav", "prompt", std::to_string(other));
        own2 = file("night.wav", "prompt", std::to_string(domain));
        reset_dialplan_templates_for_test();
        // "Night" is written with a capital and after "standard", yet the lists show it as "night"
        // and first.
        load_dialplan_templates(str(R"(<dialplans default="standard"><plan name="standard"/><plan name="Night"/></dialplans>)"));
    }
    void TearDown() override {
        description_translation_services_to_install().translate_text = nullptr;
        reset_dialplan_templates_for_test();
        rest_world::TearDown();
    }
    // The domain is passed as text, and an empty one makes the file shared.
    static int32_t file(const char* name, const char* type, const std::string& in) {
        return row(table_id::audiofiles, {{"name", name}, {"atype", type}, {"desc", std::string("d-") + name}, {"domain", in}});
    }
    // The object is left open so that the caller can close it or first append the "domain" member
    // that only the system's list has.
    static std::string item(int32_t id, const char* name, const char* type) {
        return "{\"id\":" + std::to_string(id) + ",\"name\":\"" + name + "\",\"type\":\"" + type +
               "\",\"description\":\"d-" + name + "\"";
    }
};

TEST_F(audio_file_lists, a_domain_lists_its_own_files_then_the_shared_ones) {
    bind_session(session_level_domain_admin, 0, domain);
    rest_domain_audiofiles(*c, domain, str("GET"), str());
    EXPECT_EQ(queued_answer(), "200 application/json [" + item(own, "welcome.wav", "prompt") + "}," +
                                   item(own2, "night.wav", "prompt") + "}," + item(shared, "moh.wav", "moh") + "}]");
    rest_domain_audiofiles(*c, domain, str("POST"), str());
    EXPECT_EQ(queued_answer(), "404  ");
    // The session is an administrator's, but of the first domain, so another domain's list is
    // refused.
    rest_domain_audiofiles(*c, other, str("GET"), str());
    EXPECT_EQ(queued_answer(), "403  ");
    // This request goes through the routing instead of straight to the handler, and a domain
    // administrator is turned away there.
    EXPECT_EQ(route_answer("/rest/system/audiofiles", "GET"), "HTTP/1.1 403 Permission Denied");
    bind_session(session_level_system_admin, 0, 0);
    rest_system_audiofiles(*c, str("GET"), str());
    const std::string d = std::to_string(domain);
    // The id is a number, but "domain" is a string, empty for the shared file.
    EXPECT_EQ(queued_answer(), "200 application/json [" + item(shared, "moh.wav", "moh") + ",\"domain\":\"\"}," +
                                   item(own, "welcome.wav", "prompt") + ",\"domain\":\"" + d + "\"}," +
                                   item(foreign, "theirs.wav", "prompt") + ",\"domain\":\"" + std::to_string(other) +
                                   "\"}," + item(own2, "night.wav", "prompt") + ",\"domain\":\"" + d + "\"}]");
    // The method is refused even for the system administrator, with 404 and not 403.
    rest_system_audiofiles(*c, str("DELETE"), str());
    EXPECT_EQ(queued_answer(), "404  ");
}

TEST_F(audio_file_lists, templates_show_keys_without_a_language) {
    bind_session(session_level_domain_admin, 0, domain);
    description_translation_services_to_install().translate_text = [](const str&, const str& item, const str& lang) {
        return item == "night" && lang == "de" ? str("Nacht") : str();
    };
    rest_domain_pnp_dialplans(*c, domain, str("GET"), str());
    EXPECT_EQ(queued_answer(), R"(200 application/json [{"id":"night","name":"night"},{"id":"standard","name":"standard"}])");
    // "standard" has no German text, so its name falls back to the key; the ids stay keys in
    // either case.
    rest_domain_pnp_dialplans(*c, domain, str("GET"), str("de"));
    EXPECT_EQ(queued_answer(), R"(200 application/json [{"id":"night","name":"Nacht"},{"id":"standard","name":"standard"}])");
    rest_domain_pnp_dialplans(*c, domain, str("POST"), str("de"));
    EXPECT_EQ(queued_answer(), "404  ");
    // Account 40 belongs to this domain, but a user's session is not enough to read the templates.
    bind_session(session_level_user, a40, domain);
    rest_domain_pnp_dialplans(*c, domain, str("GET"), str());
    EXPECT_EQ(queued_answer(), "403  ");
}

}  // namespace
