// The call history table: one row per stage of a call, labelled by kind
// and account, with durations rounded to whole seconds, the extension, the
// language and the exit reason; the translations are shown as
// "page.item" so that the table shows which label was chosen.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "apps/call_history.h"
#include "attendant_fixture.h"
#include "calls/call_state_services.h"

namespace {

struct call_history : attendant {
    void SetUp() override {
        attendant::SetUp();
        call_state_services_to_install().translate_text = [](const str& page, const str& item, const str& language) {
            return str("%s.%s/%s", format_arg_str(page), format_arg_str(item), format_arg_str(language));
        };
        set_extension(caller, "display_name", "Anna & Co");
    }
    void TearDown() override { call_state_services_to_install().translate_text = nullptr; }

    struct stage {
        int32_t u, e;
        const char* y;
        const char* l;
        const char* s;
        const char *di, *dr, *dt, *dh;
        const char* r;
    };
    void add_stage(const char* call_id, const stage& st) {
        disk_table& stages = disk_table_of(table_id::cdri);
        int row = stages.new_row(false);
        const std::pair<const char*, str> cells[] = {
            {"cid", str(call_id)}, {"u", str(st.u, 0)}, {"e", str(st.e, 0)}, {"y", str(st.y)},
            {"l", str(st.l)},      {"s", str(st.s)},    {"di", str(st.di)},  {"dr", str(st.dr)},
            {"dt", str(st.dt)},    {"dh", str(st.dh)},  {"r", str(st.r)},
        };
        for (const auto& [column, value] : cells) stages.set(row, str(column), value, false);
        stages.write_row(row);
    }
    int32_t finished_call(const char* call_id, const char* t0) {
        disk_table& cdrs = disk_table_of(table_id::cdr);
        int row = cdrs.new_row(false);
        cdrs.set(row, str("i"), str(call_id), false);
        cdrs.set(row, str("t0"), str(t0), false);
        cdrs.write_row(row);
        return row;
    }
};

// The parts joined ("R" stands for a row's start, "C" for the break
// between its two cells).
std::string html(std::initializer_list<const char*> parts) {
    std::string out;
    for (const char* part : parts) {
        if (std::string_view(part) == "R")
            out.append("<tr class=\"cdr-detail\"><td style=\"vertical-align: top\"><p>");
        else if (std::string_view(part) == "C")
            out.append("</p></td><td style=\"vertical-align: top\"><p>");
        else
            out.append(part);
    }
    return out;
}

TEST_F(call_history, stages_as_rows) {
    struct row {
        const char* name;
        stage st;
        std::string expected;  // after the row's start: offset, label and list
    };
    // Extension 40 (caller) shows as "Anna &amp; Co: 40", 41 without a
    // name as "41: 41"; account ids are filled in below.
    const row cases[] = {
        {"1499 ms rounds down, 1500 ms up; zero durations give no item",
         {-1, 0, "mailbox", "", "1000.250", "1499", "1500", "0", "", ""},
         html({"00:00", "C", "Anna &amp; Co: 40 (dom_callog.mailbox/de)</p><ul>",
               "<li>dom_acd4.durivr/de: 00:01</li>\n<li>dom_acd4.durring/de: 00:02</li></ul></td></tr>"})},
        {"a kind not in the table has no parenthesis",
         {-1, 0, "extcall", "", "1065.000", "", "", "", "", ""},
         html({"01:05", "C", "Anna &amp; Co: 40</p></td></tr>"})},
        {"attendant without account: the extension it connected",
         {0, -2, "attendant", "fr", "1000.000", "", "", "61000", "3000", "reason-user"},
         html({"00:00", "C", "41: 41 (dom_accounts.name_ext/de)</p><ul>",
               "<li>dom_acd4.durtalk/de: 01:01</li>\n<li>dom_acd4.durhold/de: 00:03</li>\n",
               "<li>dom_accounts.name_ext/de: 41 (41)</li>\n<li>usr_header.lang/de: fr</li>\n",
               "<li>usr_header.reason/de: dom_acd3.userexit/de (reason-user)</li></ul></td></tr>"})},
        {"a reason not in the table is other, with the raw word",
         {-1, -1, "hunt", "", "4600.000", "", "", "", "", "<odd>"},
         html({"1:00:00", "C", "Anna &amp; Co: 40 (dom_accounts.name_hunt/de)</p><ul>",
               "<li>dom_accounts.name_ext/de: Anna &amp; Co (40)</li>\n",
               "<li>usr_header.reason/de: dom_acd3.other/de (&lt;odd&gt;)</li></ul></td></tr>"})},
    };
    int n = 0;
    for (const row& c : cases) {
        SCOPED_TRACE(c.name);
        std::string call_id = "hist-" + std::to_string(++n);
        stage st = c.st;
        auto account_of = [&](int32_t code) { return code == -1 ? caller : code == -2 ? callee : code; };
        st.u = account_of(st.u);
        st.e = account_of(st.e);
        add_stage(call_id.c_str(), st);
        int32_t cdr = finished_call(call_id.c_str(), "1000.000");
        EXPECT_EQ(att_text(call_history_html(cdr, str("de"), false)),
                  html({"<table class=\"cText\">", "R", c.expected.c_str(), "</table>"}));
    }
}

TEST_F(call_history, running_call_and_edges) {
    add_stage("live-1", {callee, 0, "acd", "", "2010.000", "", "", "", "", ""});
    add_stage("live-1", {caller, 0, "conference", "", "2020.000", "", "", "", "", ""});
    memory_table(table_id::cobjs).set(call, str("id"), str("live-1"), db_write::none);
    memory_table(table_id::cobjs).set(call, str("t0"), str("2000.000"), db_write::none);
    EXPECT_EQ(att_text(call_history_html(call, str("en"), true)),
              html({"<table class=\"cText\">", "R", "00:10", "C", "41: 41 (dom_accounts.name_acd/en)</p></td></tr>\n",
                    "R", "00:20", "C", "Anna &amp; Co: 40 (dom_accounts.name_conf/en)</p></td></tr></table>"}));
    EXPECT_EQ(att_text(call_history_html(0, str("en"), false)), "");
    EXPECT_EQ(att_text(call_history_html(finished_call("no-stages", "1.000"), str("en"), false)),
              "<table class=\"cText\"></table>");
}

}  // namespace
