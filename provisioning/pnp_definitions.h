// The plug-and-play description (setting pnp_description, default
// "pnp.xml"): which files phones may fetch, how their names carry the MAC,
// which User-Agents each file is for, how a request authenticates, over
// which protocols a file is served, and the plug-and-play parameters with
// their defaults.  A domain may keep its own copy.
//
//   <plug-and-play>
//     <file name="yealink.cfg" encoding="text">
//       <pattern mac="0">############.cfg</pattern>
//       <vendor>Yealink</vendor>
//       <user-agent>Yealink</user-agent>
//       <protocol>http,https</protocol>
//       <parameter name="yealink_tz"><value>+1</value><display>Time zone</display></parameter>
//     </file>
//     <prefix-user-agent>yealink</prefix-user-agent>
//     <mwi-notify>^Yealink</mwi-notify>
//     <include>pnp-extra.xml</include>
//   </plug-and-play>
//
// A top-level load replaces the domain's definitions and keeps the table
// "pnp_parms" in step: a parameter declared anew gets a row with its
// default (system description only), a row of a parameter that no loaded
// file declares any more is deleted, and the rows of declared parameters
// keep their stored values.  Includes are cut at a file that is already
// being loaded and beyond eight levels (logged, PROV level 2), so a file
// that includes itself ends.  Control half, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "core/id_set.h"
#include "core/str.h"

struct pnp_file_definition {
    // "tar", "image", "ulaw", "binary", "xml"; anything else is plain text.
    str encoding;
    str category;
    str resolution;
    // Name pattern -> position of the MAC in the name (-1: none given).
    std::map<str, int32_t> patterns;
    str vendor;
    // Expressions of the system's matcher; empty admits every User-Agent.
    std::vector<str> user_agents;
    bool tftp = true;
    bool http = true;
    bool https = true;
    bool anonymous = false;
    // The device sends this file; nothing is generated for it.
    bool log = false;
    // Non-zero: the MAC comes from the User-Agent, not from the file name.
    int32_t uamac = 0;
    bool digest = false;
    str uri_username;
    str uri_password;
};

struct pnp_parameter_definition {
    str value;  // the default
    bool textarea = false;
    str display;
    str vendor;
    // The form its values take, where the description declares one (its
    // attributes "form", "min", "max" and "values"): a kind word of the
    // field descriptors ("number", "choice", "ip_address", ...), a
    // number's bounds, a choice's values separated by "|".  Without a form
    // a value is a template of its own, free text.
    str form, min, max, values;
};

// Domain id (0: the system) -> file name -> definitions in load order.
using pnp_definition_map = std::map<int32_t, std::multimap<str, pnp_file_definition>>;
const pnp_definition_map& pnp_definitions();
// Declared by the system description only.
const std::map<str, pnp_parameter_definition>& pnp_parameters();
// Lower-cased User-Agent prefixes of phones served from the "tftp" folder.
const std::set<str>& prefix_user_agents();
// Domain id -> User-Agent expressions of phones that want message-waiting
// notifications.
const std::map<int32_t, std::set<str>>& mwi_notify_agents();
// True when one of the domain's expressions (the system's when the domain
// has none) matches the User-Agent.
bool mwi_notify_agent_matches(int32_t domain, const str& user_agent);

// Loads one description text for the domain; `top_level` empties the
// domain's definitions first and, at the end, deletes the "pnp_parms" rows
// of the domain that are still in `to_delete`.
void load_pnp_definitions(int32_t domain, const str& text, bool top_level, id_set& to_delete);
void reload_pnp_definitions(int32_t domain, const str& text);
// The description named by pnp_description loaded again: for the system
// (domain 0) the system's text, then every domain's own copy in id order;
// for a domain its own copy.  A domain without a copy (or with an empty
// one) drops what it had loaded and uses the system's definitions again
// (`has_own_copy` says which domains have one).
void reload_pnp_descriptions(int32_t domain, bool (*has_own_copy)(const str& name, int32_t domain));
// True for the description's name and for every file it ever included:
// storing such a file reloads the descriptions.
bool is_pnp_description_file(const str& name);

// The memory report's line: definitions, parameters and agent sets.
str pnp_memory_info();

// Forgets everything loaded, as a restart does; for tests.
void reset_pnp_definitions_for_test();
