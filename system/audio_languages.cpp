/*
 * Finds out which audio languages the working directory offers, remembers which optional prompts
 * they have, and picks the music-on-hold source of a domain. A scan walks the "audio_"
 * directories, probes two marker files in each and collects the prompt paths in one process-wide
 * set, which has_optional_prompt later consults without touching the disk. A lookup therefore
 * tells what the scans so far have found. The music-on-hold part is independent of this and reads
 * its tables anew at each call.
 */
#include "system/audio_languages.h"

#include <set>
#include <vector>

#include "core/file.h"
#include "core/format.h"
#include "core/no_destroy.h"
#include "db/db_table.h"
#include "system/registry.h"
#include "system/registry_store.h"

namespace {

// The prompts of menu choices that only some languages have.
constexpr const char* optional_prompt_names[] = {
    "aa_sales",
    "aa_support",
    "aa_accounting",
    "aa_investor",
    "aa_public",
    "aa_complain",
    "aa_marketing",
    "aa_procurement",
    "aa_repair",
    "aa_legal",
    "aa_reservations",
    "aa_laundry",
    "aa_housekeep",
    "aa_reception",
    "aa_roomservice",
    "aa_frontdesk",
    "aa_operator",
    "aa_customer",
    "aa_valet",
    "aa_fitness",
    "aa_healthclub",
    "aa_bar",
    "aa_medical",
    "aa_restaurant",
    "aa_airline",
    "aa_bus",
    "aa_shuttle",
    "aa_golf",
    "aa_tour",
    "aa_businesscenter",
    "aa_store",
    "aa_massage",
    "aa_luggage",
    "aa_concierge",
    "aa_bell_captain",
    "aa_voicemail",
    "aa_checkout",
    "aa_intcall",
    "aa_emergency",
    "aa_wakeup",
    "aa_toroom",
    "aa_other_inquiries",
    "aa_accounts_payable",
    "aa_accounts_receivables",
    "aa_bistro_division",
    "aa_branch_manager",
    "aa_equipment",
    "aa_food_service_manager",
    "aa_not_existing_customer",
    "aa_office_closed",
    "aa_place_order",
    "aa_please_note_options",
    "aa_receiving",
    "aa_receptionist",
    "aa_service_call",
    "aa_shipping",
    "aa_tech_support",
    "aa_warehouse",
    "aa_shipping_receiving",
    "aa_business_operation",
    "aa_business_dev",
    "aa_procurement2",
    "aa_std_practices",
    "aa_hr",
    "aa_president_office",
    "aa_national_account",
    "aa_ap_national_account",
    "aa_for_english",
    "aa_continue_english",
    "aa_for_french",
    "aa_setup_new_account",
    "aa_sales_division",
    "aa_retail_division",
    "aa_holiday",
    "aa_office_hours",
    "aa_welcome_1",
    "aa_welcome_2",
    "aa_welcome_3",
    "aa_welcome_4",
    "aa_welcome_5",
    "aa_coffee_operation",
    "aa_business_dev_national_account",
    "aa_talent_dev",
    "aa_hr_inquiries",
    "aa_national_account_billing",
    "aa_for_previous_menu",
    "aa_welcome_voicemail",
    "aa_national_procurement",
    "aa_more_info",
    "aa_other_sales_inquiries",
    "aa_payroll_benefit",
    "mb_to_move2",
    "mb_enter_choice2",
    "mb_saved2",
    "mb_to_mark_urgent",
    "mb_to_mark_private",
};
// Adding or removing a name must change this number too, or the build stops.
static_assert(sizeof optional_prompt_names / sizeof optional_prompt_names[0] == 96, "96 optional prompts");

// Holds whole paths, not names, so one set serves several languages. Insertion and lookup must
// both build the path with prompt_path, or they would not meet. A path found again by a later scan
// adds no duplicate.
std::set<str>& optional_prompts() {
    static no_destroy<std::set<str>> s;
    return s.value;
}

str prompt_path(const str& language, const str& name) {
    return str("audio_%s/%s.wav", format_arg_str(language), format_arg_str(name));
}

// Present: reading it gives content.  Quiet: a missing file is no event.
bool present(const str& path) { return !read_file(path, true).empty(); }

void append_word(str& list, const str& word) {
    if (!list.empty()) list += ' ';
    list += word;
}

}  // namespace

void scan_audio_languages() {
    std::vector<dir_entry> entries;
    read_directory(entries, str("."));
    str tones;
    str prompts;
    for (const dir_entry& e : entries) {
        // The length test keeps out a directory named just "audio_", which would give an empty
        // language word.
        if (!e.is_directory || e.name.length() <= 6 || !(e.name.left(6) == "audio_")) continue;
        // This directory has the prefix too, but its rest is not taken as a language.
        if (e.name == "audio_upload") continue;
        str language = e.name.mid(6);
        if (language == "moh") continue;  // the music-on-hold files
        if (present(e.name + str("/ringback.wav"))) append_word(tones, language);
        if (present(e.name + str("/bi_1.wav"))) {
            append_word(prompts, language);
            scan_optional_prompts(language);
        }
    }
    if (!tones.empty()) registry_store(setting_languages_tones, tones);
    if (!prompts.empty()) registry_store(setting_languages_audio, prompts);
}

void scan_optional_prompts(const str& language) {
    for (const char* name : optional_prompt_names) add_optional_prompt(str(name), language);
}

void add_optional_prompt(const str& prompt, const str& language) {
    str path = prompt_path(language, prompt);
    if (present(path)) optional_prompts().insert(path);
}

bool has_optional_prompt(const str& prompt, const str& language) {
    // For "audio_en/aa_sales.wav" field 1 is "aa_sales.wav", which is cut at the dot to
    // "aa_sales"; a bare "aa_sales" has no field 1 and is used as it is. The directory in the path
    // is ignored: the language argument decides where to look.
    str name = prompt.field(1, '/');
    name = name.empty() ? prompt : name.field(0, '.');
    return optional_prompts().count(prompt_path(language, name)) != 0;
}

str moh_source_name(const str& type, const str& file) {
    if (type == "wavein") return type;
    if (type == "rtp") return str("rtp:") + file;
    return type + str(":") + file;
}

// Tries three choices in order: the entry the domain names, an entry owned by the domain, and an
// entry without an owner. An id of 0 means that nothing has been found yet, so each later step
// runs only when the earlier ones failed.
void get_domain_moh(int32_t domain, str& source, str& seek, int32_t& volume, int32_t& entry) {
    db_table* mohs = registry_table(str("mohs"));
    db_table* domains = registry_table(str("domains"));
    int id = 0;
    str domain_text(domain, 0);
    if (mohs && domains) {
        int named = domains->get(domain, str("moh")).to_int();
        if (named > 0 && mohs->exists(named)) {
            str owner = mohs->get(named, str("domain"));
            // A named entry counts only when it is system-wide or the domain's own. If domain 3
            // names an entry owned by domain 5, id stays 0 and the search below goes on.
            if (owner.empty() || owner == domain_text) id = named;
        }
    }
    if (mohs && id == 0) id = mohs->find(str("domain"), domain_text);
    if (mohs && id == 0) id = mohs->find(str("domain"), str());
    if (id == 0) {
        // Only the source is written here; seek, like volume and entry, keeps what the caller put
        // in.
        source = "moh.wav";
        return;
    }
    source = moh_source_name(mohs->get(id, str("type")), mohs->get(id, str("file")));
    seek = mohs->get(id, str("seek"));
    str v = mohs->get(id, str("volume"));
    if (!v.empty()) volume = v.to_int();
    entry = id;
}

int optional_prompt_name_count() {
    return static_cast<int>(sizeof optional_prompt_names / sizeof optional_prompt_names[0]);
}
