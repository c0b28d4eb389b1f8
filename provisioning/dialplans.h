// The dial-plan templates of the description file (setting
// dialplan_description, default "dialplans.xml"): per plan, the dial plan
// written in each phone vendor's syntax, which the phone templates insert
// for a device of that vendor.
//
//   <dialplans default="standard">
//     <plan name="standard" style="row">
//       <vendor pattern="yealink">{prefix/9}x.|[2-9]xx</vendor>
//     </plan>
//   </dialplans>
//
// Loading adds and replaces plans but never removes one: a plan that a
// changed file no longer names stays until the process restarts, and the
// plans of each load get new, higher indexes (they only order the plans as
// the file does).  A text whose root is not "dialplans" loads nothing.
// Control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "core/str.h"

// The numbering style a plan is written for; "style" keeps its value when a
// reload gives none it knows.
enum class dialplan_style : int32_t { none = 0, nanpa = 1, row = 2, aus = 3 };

struct dialplan_vendor {
    str pattern;  // the vendor's name as written
    str text;     // the dial plan, entities decoded, {prefix} placeholders
};

struct dialplan_template {
    std::vector<dialplan_vendor> vendors;  // file order
    dialplan_style style = dialplan_style::none;
    int32_t index = 0;
};

// By lower-case plan name.
const std::map<str, dialplan_template>& dialplan_templates();
// The plan the file names as its default ("default" of the root, as written).
const str& default_dialplan();

void load_dialplan_templates(const str& text);
// Forgets every plan, the default and the index counter, as a restart does;
// for tests.
void reset_dialplan_templates_for_test();

// The dial plan of the plan (its name as stored: lower case; else the
// default plan) for the vendor, whose name is compared without regard to
// case with each entry's pattern in file order; the first equal one gives
// its text with {prefix} and {prefix/default} set to the domain's mailbox
// prefix.  "" when there is no plan or no entry (logged, PROV level 7).
str get_dialplan(int32_t domain, const str& plan, const str& vendor);

// Appends {"id":name,"name":label} per plan in name order, the label being
// the name's translation in the page "dialplans.xml" for the language (the
// name itself without a language: the dictionary is not asked).
void dialplan_list_json(std::vector<str>& out, const str& language);
