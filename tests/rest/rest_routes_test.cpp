// The REST route tables: every row reaches its handler with the arguments
// of its table, the segment counts that rows need, the scope objects and
// their kinds, "self", the domain image fallback, and the path's own
// decoding (runs of "/", an encoded "/" inside a segment, "=" as ":").
#include "rest/rest_routes.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "rest_fixture.h"

namespace {
class rest_routes_test : public rest_world {
protected:
    // "$D", "$A" and the other marks as the ids of the world.
    std::string ids(std::string text) const {
        std::pair<const char*, int32_t> marks[] = {{"$D", domain}, {"$A", a40},  {"$T", attendant},
                                                   {"$I", ivr},    {"$P", page}, {"$C", conference},
                                                   {"$Q", acd},    {"$H", hunt}, {"$O", o40}};
        for (auto& [mark, id] : marks)
            for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark))
                text.replace(at, 2, std::to_string(id));
        return text;
    }
};

// One table of the routes: the path with "%w" for the resource word, the
// arguments after the connection, and the words with their handlers.
struct route_table {
    const char* path;
    const char* arguments;
    std::vector<std::pair<const char*, const char*>> rows;
};

const route_table tables[] = {
    {"/rest/domain/pbx.example/%w/s4/s5/s6",
     "$D,PUT,B",
     {{"config", "rest_domain_config"},
      {"admin", "rest_domain_admin"},
      {"settings", "rest_domain_settings"},
      {"did", "rest_domain_did"},
      {"log", "rest_domain_log"},
      {"audiofiles", "rest_domain_audiofiles"},
      {"sms", "rest_domain_sms"},
      {"syncrpc", "rest_domain_syncrpc"},
      {"registrations", "rest_domain_registrations"},
      {"domain_action", "rest_domain_action"},
      {"users", "rest_domain_users"},
      {"location", "rest_domain_location"},
      {"actionurl_settings", "rest_domain_actionurl_settings"},
      {"email", "rest_domain_email"}}},
    {"/rest/domain/pbx.example/%w",
     "$D,PUT,B,q=1",
     {{"billing", "rest_domain_billing"},
      {"parameters", "rest_domain_parameters"},
      {"webtempl", "rest_domain_webtempl"},
      {"domain_trunks", "rest_domain_trunks"},
      {"calls", "rest_domain_calls"},
      {"credit", "rest_domain_credit"},
      {"macs", "rest_domain_macs"},
      {"dialplans", "rest_domain_dialplans"},
      {"edit_dialplan", "rest_domain_edit_dialplan"},
      {"adrbook", "rest_domain_adrbook"},
      {"locations", "rest_domain_locations"},
      {"moh", "rest_domain_moh"},
      {"import", "rest_domain_import"}}},
    {"/rest/domain/pbx.example/%w",
     "$D,PUT,q=1",
     {{"weblogin", "rest_domain_weblogin"},
      {"check-sync", "rest_domain_check_sync"},
      {"extensions", "rest_domain_extensions"},
      {"srvflags", "rest_domain_srvflags"},
      {"paging", "rest_domain_paging"},
      {"callingcards", "rest_domain_callingcards"},
      {"orbits", "rest_domain_orbits"},
      {"acds", "rest_domain_acds"},
      {"hunts", "rest_domain_hunts"},
      {"conferences", "rest_domain_conferences"},
      {"attendants", "rest_domain_attendants"},
      {"ivrnodes", "rest_domain_ivrnodes"},
      {"colines", "rest_domain_colines"},
      {"reghist", "rest_domain_reghist"},
      {"stats", "rest_domain_stats"},
      {"trunk-stats", "rest_domain_trunk_stats"}}},
    {"/rest/domain/pbx.example/%w/s4/s5",
     "$D,PUT,B,s4",
     {{"user_settings", "rest_domain_user_settings"},
      {"edit_trunk", "rest_domain_edit_trunk"},
      {"audio", "rest_domain_audio"},
      {"edit_adrbook", "rest_domain_edit_adrbook"},
      {"status", "rest_domain_status"},
      {"userlist", "rest_domain_userlist"},
      {"system_setting", "rest_domain_system_setting"},
      {"addacc", "rest_domain_addacc"},
      {"demo", "rest_domain_demo"}}},
    {"/rest/domain/pbx.example/%w", "$D,PUT,B,", {{"status", "rest_domain_status"}}},
    {"/rest/domain/pbx.example/%w/s4",
     "$D,PUT,s4",
     {{"ringtones", "rest_domain_ringtones"}, {"pnp_dialplans", "rest_domain_pnp_dialplans"}}},
    {"/rest/domain/pbx.example/%w/s4",
     "$D,0,PUT,B,q=1",
     {{"cdrs", "rest_cdrs"},
      {"button_templates", "rest_button_templates"},
      {"recs", "rest_recs"},
      {"image", "rest_image"},
      {"groups", "rest_groups"}}},
    {"/rest/domain/pbx.example/%w/s4", "$D,PUT,B,s4,q=1", {{"cdr", "rest_domain_cdr"}}},
    {"/rest/domain/pbx.example/%w/s4/s5", "$D,PUT,s4,s5,B", {{"wave", "rest_domain_wave"}}},
    {"/rest/domain/pbx.example/%w/s4/s5", "$D,PUT,B,s4,s5,", {{"room", "rest_domain_room"}}},
    {"/rest/domain/pbx.example/%w/s4/s5/s6", "$D,PUT,B,s4,s5,s6", {{"room", "rest_domain_room"}}},
    {"/rest/domain/pbx.example/account/40/%w",
     "$D,$A,PUT,B,q=1",
     {{"user_settings", "rest_user_settings"}, {"image", "rest_image"}, {"acd_login", "rest_account_acd_login"}}},
    {"/rest/domain/pbx.example/account/40/%w", "$D,$A,PUT,q=1", {{"login_cred", "rest_account_login_cred"}}},
    {"/rest/domain/pbx.example/account/40/%w",
     "$D,$A,PUT,B",
     {{"update_cdrs", "rest_account_update_cdrs"}, {"msgtempl", "rest_account_msgtempl"}}},
    {"/rest/domain/pbx.example/account/40/%w/s6", "$D,$A,PUT,B,s6", {{"list", "rest_account_list"}}},
    {"/rest/system/%w/s3/s4/s5",
     "PUT,B",
     {{"failover", "rest_system_failover"},
      {"administrators", "rest_system_administrators"},
      {"audiofiles", "rest_system_audiofiles"},
      {"log", "rest_system_log"},
      {"sms", "rest_system_sms"},
      {"dns", "rest_system_dns"},
      {"audiocache", "rest_system_audiocache"},
      {"parameters", "rest_system_parameters"},
      {"swupdate", "rest_system_swupdate"},
      {"trunks", "rest_system_trunks"},
      {"domaininfo", "rest_system_domaininfo"},
      {"prov_phones", "rest_system_prov_phones"},
      {"http", "rest_system_http"},
      {"did", "rest_system_did"},
      {"users", "rest_system_users"},
      {"numbers", "rest_system_numbers"},
      {"syncrpc", "rest_system_syncrpc"},
      {"testemail", "rest_system_testemail"}}},
    {"/rest/system/%w",
     "PUT,B,q=1",
     {{"config", "rest_system_config"},
      {"token", "rest_system_token"},
      {"certs", "rest_system_certs"},
      {"billing", "rest_system_billing"},
      {"mongodb", "rest_system_mongodb"},
      {"textedit", "rest_system_textedit"},
      {"script", "rest_system_script"},
      {"location", "rest_system_location"},
      {"webtempl", "rest_system_webtempl"},
      {"csta", "rest_system_csta"},
      {"pcap", "rest_system_pcap"},
      {"moh", "rest_system_moh"},
      {"access", "rest_system_access"}}},
    {"/rest/system/%w",
     "PUT,q=1",
     {{"stats", "rest_system_stats"}, {"visibility", "rest_system_visibility"}, {"weblogin", "rest_system_weblogin"}}},
    {"/rest/system/%w", "PUT", {{"css", "rest_system_css"}}},
    {"/rest/system/%w/s3/s4",
     "PUT,B,s3",
     {{"domains", "rest_system_domains"},
      {"cdr", "rest_system_cdr"},
      {"localization", "rest_system_localization"},
      {"audio", "rest_system_audio"},
      {"status", "rest_system_status"},
      {"langedit", "rest_system_langedit"},
      {"pagetemplate", "rest_system_pagetemplate"},
      {"pagedefault", "rest_system_pagedefault"}}},
    {"/rest/system/%w", "PUT,B,", {{"domains", "rest_system_domains"}}},
    {"/rest/system/%w/s3", "PUT,s3", {{"ringtones", "rest_system_ringtones"}}},
    {"/rest/system/%w", "PUT,", {{"ringtones", "rest_system_ringtones"}}},
    {"/rest/system/%w/s3/one,two",
     "PUT,B,s3,one,two",
     {{"translation", "rest_system_translation"}, {"help", "rest_system_help"}}},
    {"/rest/system/%w/s3/s4", "PUT,s3,s4,B", {{"wave", "rest_system_wave"}}},
    {"/rest/system/%w", "PUT,B,,", {{"getip", "rest_system_getip"}}},
    {"/rest/system/%w/s3/s4", "PUT,B,s3,s4", {{"getip", "rest_system_getip"}}},
    {"/rest/system/%w", "0,0,PUT,B,q=1", {{"cdrs", "rest_cdrs"}, {"image", "rest_image"}, {"recs", "rest_recs"}}},
    {"/rest/system/%w", "PUT,B,pbx.example", {{"session", "rest_system_session"}}},
    {"/rest/system/%w", "PUT,B,,,", {{"dict", "rest_system_dict"}}},
    {"/rest/system/%w/a", "PUT,B,a,,", {{"dict", "rest_system_dict"}}},
    {"/rest/system/%w/a/b", "PUT,B,a,,b", {{"dict", "rest_system_dict"}}},
    {"/rest/system/%w/a/b/c/d", "PUT,B,a,b,c", {{"dict", "rest_system_dict"}}},
    {"/rest/account/40@pbx.example/%w", "$A,PUT,B,text/plain,", {{"alias", "rest_account_alias"}}},
    {"/rest/account/40@pbx.example/%w/s4", "$A,PUT,B,text/plain,s4", {{"alias", "rest_account_alias"}}},
    {"/rest/user/40@pbx.example/%w", "$D,$A,PUT,B,q=1", {{"recs", "rest_recs"}}},
    {"/rest/user/71@pbx.example/%w", "$D,$P,PUT,B,q=1", {{"recs", "rest_recs"}}},
    {"/rest/user/71@pbx.example/%w/s4", "$P,PUT,s4,,,B,q=1", {{"message", "rest_user_message"}}},
    {"/rest/user/40@pbx.example/%w/s4/s5/s6", "$A,PUT,s4,s5,s6,B,q=1", {{"message", "rest_user_message"}}},
    {"/rest/user/40@pbx.example/%w",
     "$A,PUT,B,q=1",
     {{"messages", "rest_user_messages"},
      {"parameters", "rest_user_parameters"},
      {"acdcalls", "rest_user_acdcalls"},
      {"acdcdr", "rest_user_acdcdr"},
      {"acdinfo", "rest_user_acdinfo"},
      {"calls", "rest_user_calls"},
      {"generated", "rest_user_generated"},
      {"history", "rest_user_history"},
      {"sip", "rest_user_sip"},
      {"adrbook", "rest_user_adrbook"},
      {"webtempl", "rest_user_webtempl"},
      {"fax", "rest_user_fax"},
      {"dnd", "rest_user_dnd"}}},
    {"/rest/user/40@pbx.example/%w",
     "$A,PUT",
     {{"log", "rest_user_log"}, {"starcodes", "rest_user_starcodes"}, {"syslog", "rest_user_syslog"}}},
    {"/rest/user/40@pbx.example/%w",
     "$A,PUT,B",
     {{"orbits", "rest_user_orbits"},
      {"pnp", "rest_user_pnp"},
      {"buttons", "rest_user_buttons"},
      {"ani", "rest_user_ani"},
      {"syncrpc", "rest_user_syncrpc"},
      {"acd", "rest_user_acd"}}},
    {"/rest/user/40@pbx.example/%w",
     "$A,PUT,q=1",
     {{"stats", "rest_user_stats"},
      {"chat-history", "rest_user_chat_history"},
      {"pwhist", "rest_user_pwhist"},
      {"check-sync", "rest_user_check_sync"},
      {"reghist", "rest_user_reghist"}}},
    {"/rest/user/40@pbx.example/%w",
     "$A,PUT,q=1,B",
     {{"srvflags", "rest_user_srvflags"}, {"im", "rest_user_im"}, {"registration", "rest_user_registration"}}},
    {"/rest/user/40@pbx.example/%w/s4",
     "$A,PUT,s4,B",
     {{"greetings", "rest_user_greetings"}, {"wallboard", "rest_user_wallboard"}}},
    {"/rest/user/40@pbx.example/%w", "$A,PUT,,B", {{"greetings", "rest_user_greetings"}}},
    {"/rest/user/40@pbx.example/%w/s4", "$A,PUT,s4", {{"ringtones", "rest_user_ringtones"}}},
    {"/rest/user/40@pbx.example/%w",
     "$D,$A,PUT,B,q=1",
     {{"groups", "rest_groups"},
      {"cdrs", "rest_cdrs"},
      {"button_templates", "rest_button_templates"},
      {"accounts", "rest_user_accounts"}}},
    {"/rest/user/40@pbx.example/%w", "$A,PUT,B,Text/Plain ; charset=x,q=1", {{"chat", "rest_user_chat"}}},
    {"/rest/attendant/60@pbx.example/%w", "$T,PUT,B", {{"settings", "rest_attendant_settings"}}},
    {"/rest/attendant/60@pbx.example/%w/s4", "$T,s4,PUT,B", {{"wave", "rest_attendant_wave"}}},
    {"/rest/ivrnode/70@pbx.example/%w",
     "$I,PUT,B",
     {{"settings", "rest_ivrnode_settings"}, {"wave", "rest_ivrnode_wave"}}},
    {"/rest/ivrnode/70@pbx.example/%w/s4", "$I,PUT,s4,q=1", {{"dial", "rest_ivrnode_dial"}}},
    {"/rest/page/71@pbx.example/%w", "$P,PUT,B,q=1", {{"playback", "rest_page_playback"}}},
    {"/rest/page/71@pbx.example/%w", "$P,PUT,B", {{"wave", "rest_page_wave"}}},
    {"/rest/conference/72@pbx.example/%w", "$C,PUT,B", {{"list", "rest_conference_list"}}},
    {"/rest/acd/73@pbx.example/%w", "$Q,PUT", {{"wallboard", "rest_acd_wallboard"}}},
    {"/rest/acd/73@pbx.example/%w", "$D,$Q,PUT,B,q=1", {{"recs", "rest_recs"}}},
    {"/rest/acd/73@pbx.example/%w",
     "$Q,PUT,B,q=1",
     {{"cdr", "rest_acd_cdr"}, {"stat", "rest_acd_stat"}, {"outbound", "rest_acd_outbound"}}},
    {"/rest/acd/73@pbx.example/%w/s4", "$Q,s4,PUT,B", {{"wave", "rest_acd_wave"}}},
    {"/rest/hunt/74@pbx.example/%w/s4", "$H,PUT,s4", {{"dial", "rest_hunt_dial"}}},
};
}  // namespace

// Every row of every table, with its arguments in the order of its table.
TEST_F(rest_routes_test, every_row_reaches_its_handler_with_its_arguments) {
    int rows = 0;
    for (const route_table& t : tables) {
        for (const auto& [word, handler] : t.rows) {
            std::string path = t.path;
            path.replace(path.find("%w"), 2, word);
            EXPECT_EQ(route(path), ids(std::string(handler) + "(" + t.arguments + ")")) << path;
            ++rows;
        }
    }
    EXPECT_GE(rows, 190);
}

// Paths that name no handler: 404 with an empty body and no log line.
TEST_F(rest_routes_test, paths_that_name_no_handler_answer_404) {
    const char* paths[] = {
        "/rest",
        "/rest/system",
        "/rest/system/",
        "/api/system/config",
        "/rest/nothing/x/y",
        "/rest/system/Config",
        "/rest/system/nothing",
        "/rest/system/pagetemplate",
        "/rest/system/translation/x",
        "/rest/system/wave/x",
        "/rest/system/guestlogin",
        "/rest/domain/pbx.example",
        "/rest/domain/pbx.example/nothing",
        "/rest/domain/PBX.example.invalid/users",
        "/rest/domain/pbx.example/wave/s4",
        "/rest/domain/pbx.example/account/40",
        "/rest/domain/pbx.example/account/99/msgtempl",
        "/rest/domain/pbx.example/account/40/list",
        "/rest/domain/pbx.example/x/y/image",
        "/rest/domain/nowhere.example/users",
        "/rest/account/99@pbx.example/alias",
        "/rest/account/40@pbx.example/other",
        "/rest/user/99@pbx.example/log",
        "/rest/user/60@pbx.example/log",
        "/rest/user/71@pbx.example/log",
        "/rest/user/71@pbx.example/message",
        "/rest/user/40@pbx.example/message",
        "/rest/user/40@pbx.example/nothing",
        "/rest/attendant/40@pbx.example/settings",
        "/rest/attendant/60@pbx.example/wave",
        "/rest/ivrnode/60@pbx.example/settings",
        "/rest/ivrnode/70@pbx.example/dial",
        "/rest/page/72@pbx.example/wave",
        "/rest/conference/73@pbx.example/list",
        "/rest/acd/74@pbx.example/wallboard",
        "/rest/acd/73@pbx.example/wave",
        "/rest/hunt/73@pbx.example/dial/1",
        "/rest/hunt/74@pbx.example/dial",
        "/rest/ivrnode/self/settings",
    };
    log_capture log(log_category::webserver, 7);
    for (const char* path : paths) {
        EXPECT_EQ(route(path), "HTTP/1.1 404 Not Found") << path;
        EXPECT_NE(sent().find("\r\nContent-Length: 0\r\n"), std::string::npos) << path;
    }
    EXPECT_EQ(log.text(), "");
}

// Runs of "/" count as one; each segment is decoded on its own.
TEST_F(rest_routes_test, the_path_is_split_before_it_is_decoded) {
    EXPECT_EQ(route("//rest//system///config/"), "rest_system_config(PUT,B,q=1)");
    EXPECT_EQ(route("/rest/system/dict/a%2Fb/x=y+z%3D"), "rest_system_dict(PUT,B,a/b,,x:y+z=)");
    EXPECT_EQ(route("/rest/system/translation/s3/a%2Cb,c"), "rest_system_translation(PUT,B,s3,a,b,c)");
    EXPECT_EQ(route("/rest/user/40%40pbx.example/log"), ids("rest_user_log($A,PUT)"));
    EXPECT_EQ(route("/rest/user/40@pbx.example%2Fx/log"), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(route("/rest/system/config", "options"), "rest_system_config(options,B,q=1)");
}

// "self" follows the connection's session; the image fallback serves a
// domain that does not exist.
TEST_F(rest_routes_test, self_follows_the_session) {
    EXPECT_EQ(route("/rest/domain/self/users"), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(route("/rest/user/self/log"), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(route("/rest/user/self/recs"), "rest_recs(0,0,PUT,B,q=1)");
    EXPECT_EQ(route("/rest/domain/pbx.example/account/self/msgtempl"), "HTTP/1.1 404 Not Found");
    bind_session(session_level_user, a40, domain);
    EXPECT_EQ(route("/rest/domain/self/users"), ids("rest_domain_users($D,PUT,B)"));
    EXPECT_EQ(route("/rest/user/self/log"), ids("rest_user_log($A,PUT)"));
    EXPECT_EQ(route("/rest/domain/pbx.example/account/self/msgtempl"), ids("rest_account_msgtempl($D,$A,PUT,B)"));
    EXPECT_EQ(route("/rest/domain/other.example/account/40/msgtempl"),
              ids("rest_account_msgtempl(" + std::to_string(other) + ",$O,PUT,B)"));
    bind_session(session_level_user, attendant, domain);
    EXPECT_EQ(route("/rest/attendant/self/settings"), ids("rest_attendant_settings($T,PUT,B)"));
    for (const char* path :
         {"/rest/domain/nowhere.example/account/40/image", "/rest/domain/nowhere.example/x/y/image/z"})
        EXPECT_EQ(route(path), "rest_image(0,0,PUT,B,q=1)") << path;
}
