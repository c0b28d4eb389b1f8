// The REST form saver's selector table (see the header).
#include "web/classic/form_data_saving.h"

#include "web/classic/adrbook_forms.h"
#include "web/classic/conference_forms.h"
#include "web/classic/form_permissions.h"
#include "web/classic/list_actions.h"
#include "web/classic/user_forms.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

namespace {

// One form's parameters and the ids it acts for.
struct saved_form {
    http_request& c;
    const std::map<str, str>& params;
    const str& domain;
    const str& account;
};

void mark(const saved_form& f, const char* type) {
    if (const int32_t account = f.account.to_int(); account != 0)
        set_adrbook_entry_type(f.params, f.domain.to_int(), account, str(type));
}

void keep_search(const saved_form& f) {
    if (f.c.has_session()) keep_address_book_search(f.c.get_session().properties, f.params);
}

struct saver_row {
    const char* selector;
    void (*action)(const saved_form& form);
};

// clang-format off
constexpr saver_row saver_rows[] = {
    {"white_list",       [](const saved_form& f) { mark(f, "white"); }},
    {"black_list",       [](const saved_form& f) { mark(f, "black"); }},
    {"searchadrbook",    keep_search},
    {"activesync",       [](const saved_form& f) {
         if (!f.account.empty()) start_account_activesync(f.domain.to_int(), f.account.to_int(), "save_form_data");
     }},
    {"addadrbook",       [](const saved_form& f) { add_adrbook_entry(f.params, f.domain, f.account); }},
    {"delete_voicemail", [](const saved_form& f) { delete_voicemail_messages(f.params, f.account.to_int()); }},
    {"addconf",          [](const saved_form& f) { schedule_conference(f.params, f.account); }},
    {"sendim",           [](const saved_form& f) { send_instant_messages_as(f.c, f.params, f.account.to_int()); }},
    {"setloc",           [](const saved_form& f) {
         set_account_location(f.c, f.params, f.account.to_int(), f.domain.to_int());
     }},
};
// clang-format on

}  // namespace

void save_form_data(http_request& c, const std::map<str, str>& params, const str& domain, const str& account) {
    const saved_form form{c, params, domain, account};
    for (const saver_row& row : saver_rows) {
        if (!button_pressed(params, row.selector)) continue;
        return row.action(form);
    }
}
