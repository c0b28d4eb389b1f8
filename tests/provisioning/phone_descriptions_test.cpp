// The ring-tone and dial-plan descriptions: loading (and loading again),
// the lists for the web clients, the dial plan of a vendor, and the default
// files the program carries.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "../log_capture.h"
#include "../test_sources.h"
#include "db/schema.h"
#include "provisioning/description_translations.h"
#include "provisioning/dialplans.h"
#include "provisioning/ringtones.h"
#include "system/registry.h"
#include "tests/test_util.h"

namespace {

// The tone and plan tables live as long as the process: each case starts
// from empty ones, without translations.
void start_empty() {
    reset_ringtones_for_test();
    reset_dialplan_templates_for_test();
    // Assigning a default-constructed value removes whatever an earlier case put here, such as a
    // lambda in translate_text, which would otherwise outlive its test.
    description_translation_services_to_install() = description_translation_services();
}

// Renders the entries in the order find_ringtone delivers them, as [ua|kind|text], so that one
// string comparison checks order, count and content. "none" stands for a failed lookup; a tone
// found without entries would give an empty string instead.
std::string vendors(const str& name) {
    std::vector<ringtone_vendor> entries;
    if (!find_ringtone(name, entries)) return "none";
    std::string out;
    for (const ringtone_vendor& v : entries) out += "[" + text(v.ua) + "|" + text(v.kind) + "|" + text(v.text) + "]";
    return out;
}

// The five tone elements take the positions 0 to 4: "bell" at 0 and again at 3, the nameless one
// at 1, "chime" at 2 and "alarm" at 4. The text also holds an escaped address, a vendor without a
// type, an element that is no vendor, and a comment ahead of the root.
const char* const tones_text = R"(<?xml version="1.0"?>
<!-- a comment before the root -->
<ringtones>
  <tone name="bell" type="intercom" file="bell.wav">
    <vendor type="Answer-Mode" ua="Yealink">Auto</vendor>
    <vendor type="call-info" ua="Polycom">&lt;sip:{domain}&gt;;answer-after=0</vendor>
    <vendor ua="">plain</vendor>
    <other>ignored</other>
  </tone>
  <tone type="internal"><vendor>nameless</vendor></tone>
  <tone name="chime" type="internal"/>
  <tone name="bell" type="external" file="bell2.wav"/>
  <tone name="alarm" type="external"><vendor type="x">a &amp; b</vendor></tone>
</ringtones>)";

TEST(ringtones, tones_load_with_their_vendor_entries_and_types) {
    start_empty();
    load_ringtones(str(tones_text));
    // Five elements leave three tones: the nameless one is not stored and the two named "bell"
    // share one entry.
    EXPECT_EQ(ringtone_count(), 3);
    // The later "bell" wins, with the index of its own position; the
    // nameless tone is counted.
    const ringtone& bell = ringtones().at(str("bell"));
    EXPECT_EQ(bell.index, 3);
    EXPECT_FALSE(bell.intercom);
    EXPECT_EQ(text(bell.file), "bell2.wav");
    EXPECT_EQ(ringtones().at(str("chime")).index, 2);
    // The unknown type "x" becomes an empty kind and the missing ua an empty pattern, while the
    // entity arrives decoded.
    EXPECT_EQ(vendors(str("alarm")), "[||a & b]");
    EXPECT_EQ(vendors(str("nothing")), "none");
    // An intercom tone sets no other type; the last of a type wins.
    EXPECT_EQ(text(intercom_ringtone()), "bell");
    // "bell" was external when it was read the second time, yet it keeps the intercom role from
    // its first element. For the external role, "bell" at position 3 gives way to "alarm" at
    // position 4.
    EXPECT_EQ(text(internal_ringtone()), "chime");
    EXPECT_EQ(text(external_ringtone()), "alarm");

    // The second load runs over the tables left by the first, without a reset, to show what a
    // reload replaces and what it keeps.
    load_ringtones(str(R"(<ringtones><tone name="bell" type="intercom" file="bell.wav">
      <vendor type="Answer-Mode" ua="Yealink">Auto</vendor><vendor type="CALL-INFO" ua="Polycom">x</vendor>
      <vendor ua="">plain</vendor></tone></ringtones>)"));
    // Tones the new text leaves out stay; so do the type names it sets none of.
    EXPECT_EQ(ringtone_count(), 3);
    // Exactly three entries in file order: a reload replaces a tone's entries and does not append
    // to them. Both "Answer-Mode" and "CALL-INFO" are stored in lower case.
    EXPECT_EQ(vendors(str("bell")), "[Yealink|answer-mode|Auto][Polycom|call-info|x][||plain]");
    EXPECT_TRUE(ringtones().at(str("bell")).intercom);
    // Tone positions start at 0 again with each load, so "bell" goes from 3 to 0. Dial plans
    // differ: their indexes continue from the previous load.
    EXPECT_EQ(ringtones().at(str("bell")).index, 0);
    EXPECT_EQ(text(internal_ringtone()), "chime");
    EXPECT_EQ(text(external_ringtone()), "alarm");
}

// One valid tone and one valid plan are loaded first, so that a rejected text which cleared or
// overwrote something would show. Each text goes to both loaders, so each of them also meets the
// other's root name; the names differ from the accepted ones only in their capital letter.
TEST(ringtones, a_wrong_root_or_unreadable_text_changes_nothing_and_says_nothing) {
    start_empty();
    load_ringtones(str(R"(<ringtones><tone name="a" type="intercom"/></ringtones>)"));
    load_dialplan_templates(str(R"(<dialplans default="a"><plan name="a"/></dialplans>)"));
    log_capture log(log_category::general, 9);
    for (const char* text : {"<Ringtones><tone name=\"b\" type=\"intercom\"/></Ringtones>",
                             "<Dialplans default=\"b\"><plan name=\"b\"/></Dialplans>", "", "\xff\xfe<r",
                             "not xml at all", "<!-- only a comment -->"}) {
        load_ringtones(str(text));
        load_dialplan_templates(str(text));
    }
    EXPECT_EQ(ringtone_count(), 1);
    EXPECT_EQ(text(intercom_ringtone()), "a");
    EXPECT_EQ(dialplan_templates().size(), 1u);
    // A rejected root leaves the default plan alone, whereas an accepted root without a default
    // attribute empties it.
    EXPECT_EQ(text(default_dialplan()), "a");
    EXPECT_EQ(log.text(), "");
}

struct ringtone_list : testing::Test {
    void SetUp() override {
        start_empty();
        init_tables();
        reset_registry_for_test();
    }
    // Adds a row describing a sound file. Empty domain and user make it a system-wide row, a
    // domain alone makes it the domain's, and both make it a user's.
    static void page(const char* name, const char* domain, const char* user, const char* comment) {
        db_table& t = memory_table(table_id::webpages);
        int32_t r = t.new_row(false);
        t.set(r, str("name"), str(name), db_write::none);
        t.set(r, str("domain"), str(domain), db_write::none);
        t.set(r, str("user"), str(user), db_write::none);
        t.set(r, str("comment"), str(comment), db_write::none);
    }
};

TEST_F(ringtone_list, tones_in_name_order_with_translations_and_file_comments) {
    EXPECT_EQ(text(ringtone_list_json(0, str("en"))), "[]");
    load_ringtones(str(R"(<ringtones>
      <tone name="zeta" file="z.wav"/>
      <tone name="alpha" type="intercom" file="a.wav"/>
      <tone name="mid"/>
      <tone name="q&quot;t" file="q.wav"/>
    </ringtones>)"));
    // "a.wav" has a row on each of the three levels, "z.wav" only a user's and "q.wav" only the
    // system's. For domain 7 the list must therefore take the domain's comment for the first, none
    // for the second and the system's for the third.
    page("a.wav", "", "", "system \"alpha\"");
    page("a.wav", "7", "", "domain alpha");
    page("a.wav", "7", "12", "user alpha");
    page("z.wav", "7", "12", "only a user's");
    page("q.wav", "", "", "system q");
    // The value of this setting is the page name handed to translate_text, which is why the lambda
    // below compares it with "tones.xml".
    ctrl_write_registry(setting_ring_description, str("tones.xml"), false);
    description_translation_services_to_install().translate_text = [](const str& page, const str& item,
                                                                      const str& language) {
        return page == "tones.xml" && item == "zeta" && language == "de" ? str("Zeta auf Deutsch") : str();
    };
    // The objects are sorted by name, but each index is the position in the file: "zeta" was
    // loaded first and is listed last with index 0. An empty translation falls back to the tone's
    // name, and a quote inside a name is escaped.
    EXPECT_EQ(text(ringtone_list_json(7, str("de"))),
              R"([{"index":1,"value":"alpha","text":"alpha","intercom":true,"comment":"domain alpha","file":"a.wav"},)"
              R"({"index":2,"value":"mid","text":"mid","intercom":false,"comment":"","file":""},)"
              R"({"index":3,"value":"q\"t","text":"q\"t","intercom":false,"comment":"system q","file":"q.wav"},)"
              R"({"index":0,"value":"zeta","text":"Zeta auf Deutsch","intercom":false,"comment":"","file":"z.wav"}])");
    // Domain 0 has no rows of its own, so "a.wav" now shows the system's comment, and "zeta" has
    // no English translation.
    std::string system = text(ringtone_list_json(0, str("en")));
    EXPECT_NE(system.find(R"("comment":"system \"alpha\"")"), std::string::npos) << system;
    EXPECT_NE(system.find(R"("text":"zeta")"), std::string::npos) << system;
}

// "yeal" stands before "YEALINK" to show that a pattern must equal the whole vendor name, not just
// its beginning. The two yealink entries differ only in case, so the order in the file decides
// between them.
const char* const plans_text = R"(<dialplans default="fallback">
  <plan name="Standard" style="NANPA">
    <vendor pattern="yeal">short</vendor>
    <vendor pattern="YEALINK">{prefix}*|{prefix/9}x|{other}</vendor>
    <vendor pattern="yealink">second</vendor>
  </plan>
  <plan name="fallback" style="row"><vendor pattern="snom">fb &lt;x&gt;</vendor></plan>
  <plan style="aus"><vendor pattern="snom">nameless</vendor></plan>
</dialplans>)";

TEST(dialplans, plans_load_under_lower_case_names_and_reload_with_higher_indexes) {
    start_empty();
    load_dialplan_templates(str(plans_text));
    ASSERT_EQ(dialplan_templates().size(), 2u);
    // This reference is used again after the second load, so a reload has to update the stored
    // plan in place; replacing the map's element would leave it dangling.
    const dialplan_template& standard = dialplan_templates().at(str("standard"));
    EXPECT_EQ(standard.style, dialplan_style::nanpa);
    EXPECT_EQ(standard.index, 0);
    EXPECT_EQ(standard.vendors.size(), 3u);
    EXPECT_EQ(dialplan_templates().at(str("fallback")).style, dialplan_style::row);
    EXPECT_EQ(text(dialplan_templates().at(str("fallback")).vendors.at(0).text), "fb <x>");
    EXPECT_EQ(text(default_dialplan()), "fallback");

    // One plan less, another style word: the removed plan stays, the style
    // stays, and the indexes go on rising in file order.
    load_dialplan_templates(str(R"(<dialplans><plan name="standard" style="other"><vendor pattern="a">b</vendor></plan>
      <plan name="new" style="Aus"/></dialplans>)"));
    EXPECT_EQ(dialplan_templates().size(), 3u);
    // The unknown word "other" does not reset the style. Known words match in any case, as "NANPA"
    // and "Aus" show.
    EXPECT_EQ(standard.style, dialplan_style::nanpa);
    // The first load gave "standard" 0 and "fallback" 1, so the second continues with 2 and 3; the
    // nameless plan left no gap.
    EXPECT_EQ(standard.index, 2);
    // The three old vendor entries are replaced by the single new one.
    EXPECT_EQ(standard.vendors.size(), 1u);
    EXPECT_EQ(dialplan_templates().at(str("new")).index, 3);
    EXPECT_EQ(dialplan_templates().at(str("new")).style, dialplan_style::aus);
    EXPECT_EQ(dialplan_templates().at(str("fallback")).index, 1);
    EXPECT_EQ(text(default_dialplan()), "");  // an absent default is stored too
}

// Two domains that differ in mb_prefix: "8" in one, not set in the other. Each case starts with
// plans_text loaded and "fallback" as the default plan.
struct dialplan_lookup : testing::Test {
    int32_t with_prefix = 0, without_prefix = 0;
    void SetUp() override {
        start_empty();
        init_tables();
        db_table& t = memory_table(table_id::domains);
        with_prefix = t.new_row(false);
        t.set(with_prefix, str("mb_prefix"), str("8"), db_write::none);
        without_prefix = t.new_row(false);
        load_dialplan_templates(str(plans_text));
    }
};

TEST_F(dialplan_lookup, the_vendor_entry_of_the_plan_or_the_default_plan) {
    // With prefix 8, {prefix}* becomes 8* and {prefix/9}x becomes 8x; without a prefix the first
    // yields just * and the second uses the 9 after the slash. The unknown {other} stays as
    // written. The default plan steps in only when the plan name is not found: "standard" has no
    // snom entry and gives an empty text, although "fallback" has one.
    struct lookup_case {
        bool prefixed;
        const char* plan;
        const char* vendor;
        const char* expected;
    } cases[] = {
        {true, "standard", "Yealink", "8*|8x|{other}"},  // the first equal pattern wins
        {false, "standard", "yealink", "*|9x|{other}"},
        {true, "Standard", "snom", "fb <x>"},  // names are not lower-cased: the default plan
        {true, "missing", "SNOM", "fb <x>"},
        {true, "standard", "yeal", "short"},
        {true, "standard", "snom", ""},  // no entry for the vendor
        {true, "fallback", "yealink", ""},
    };
    for (const lookup_case& c : cases)
        EXPECT_EQ(text(get_dialplan(c.prefixed ? with_prefix : without_prefix, str(c.plan), str(c.vendor))), c.expected)
            << c.plan << " " << c.vendor;
}

TEST_F(dialplan_lookup, a_missing_vendor_entry_is_logged_and_a_missing_plan_is_not) {
    log_capture general(log_category::general, 8);
    set_log_level(log_category::prov, str("7"));
    get_dialplan(with_prefix, str("standard"), str("YeaLink"));
    get_dialplan(with_prefix, str("standard"), str("Cisco"));
    // This root holds no plans and names a default that does not exist, so the next lookup finds
    // neither "nowhere" nor "gone" and returns an empty text.
    load_dialplan_templates(str(R"(<dialplans default="gone"/>)"));
    EXPECT_EQ(text(get_dialplan(with_prefix, str("nowhere"), str("Cisco"))), "");
    // Three lookups give two lines. The line for a match shows the vendor in lower case and the
    // pattern text before its placeholders are filled in.
    EXPECT_EQ(general.text(),
              "get_dialplan: Vendor yealink, plan name standard, string {prefix}*|{prefix/9}x|{other}\n"
              "Could not find a dial plan for vendor cisco\n");
}

TEST_F(dialplan_lookup, the_list_holds_each_plan_with_its_translated_label) {
    description_translation_services_to_install().translate_text = [](const str& page, const str& item,
                                                                      const str& language) {
        return page == "dialplans.xml" && item == "standard" && language == "fr" ? str("Norme") : str();
    };
    // The list already holds one object, to check that the function appends and leaves earlier
    // elements in place.
    std::vector<str> list{str("{\"id\":\"first\"}")};
    dialplan_list_json(list, str("fr"));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(text(list[1]), R"({"id":"fallback","name":"fallback"})");
    EXPECT_EQ(text(list[2]), R"({"id":"standard","name":"Norme"})");
    // Without a language the dictionary is not asked: every name is its key.
    description_translation_services_to_install().translate_text = [](const str&, const str&, const str&) {
        // If the dictionary were consulted, this word would appear as the name of every plan.
        return str("asked");
    };
    std::vector<str> keys;
    dialplan_list_json(keys, str());
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(text(keys[1]), R"({"id":"standard","name":"standard"})");
}

// A file that cannot be opened yields an empty string, which the loaders ignore; the failure then
// shows in the expectations of the caller. The local stream hides the text() helper within this
// function.
std::string default_file(const char* name) {
    std::ifstream in(test_source_file((std::string("../data/web/") + name).c_str()));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(dialplan_lookup, the_default_files_name_a_tone_of_each_type_and_a_standard_plan) {
    load_ringtones(str(default_file("ringtones.xml").c_str()));
    EXPECT_FALSE(intercom_ringtone().empty());
    EXPECT_FALSE(internal_ringtone().empty());
    EXPECT_FALSE(external_ringtone().empty());
    load_dialplan_templates(str(default_file("dialplans.xml").c_str()));
    EXPECT_EQ(text(default_dialplan()), "standard");
    for (const char* vendor : {"Yealink", "Grandstream", "Polycom"}) {
        std::string plan = text(get_dialplan(with_prefix, str("standard"), str(vendor)));
        // The domain's prefix 8 must have been filled in, and the next check makes sure that no
        // {prefix} placeholder is left over.
        EXPECT_NE(plan.find("8xxx"), std::string::npos) << vendor << ": " << plan;
        EXPECT_EQ(plan.find("prefix"), std::string::npos) << vendor << ": " << plan;
    }
    // The braces are part of this vendor's own syntax, so filling in placeholders must not remove
    // them.
    EXPECT_EQ(text(get_dialplan(with_prefix, str("standard"), str("Grandstream"))).substr(0, 2), "{ ");
    std::vector<ringtone_vendor> entries;
    ASSERT_TRUE(find_ringtone(str("melody1"), entries));
    // Stops the test before size() - 2 could wrap around for a shorter list.
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(text(entries[entries.size() - 2].ua), "baresip");
    // Every phone finds an entry of every tone (the last, with an empty
    // pattern and text, gives the phones not named before no header), so
    // that no call reports a tone missing.
    for (const auto& [name, tone] : ringtones()) {
        ASSERT_FALSE(tone.vendors.empty()) << text(name);
        EXPECT_TRUE(tone.vendors.back().ua.empty()) << text(name);
    }
}

}  // namespace
