// The memory statistics report (`get_meminfo`): one JSON object that counts
// the entries of every long-lived in-memory structure, so that an
// administrator comparing successive reports finds a structure that grows
// without bound.  It only reads.
//
// The members come in a fixed order (`CALVORN_MEMINFO_MEMBERS`).  The
// structures of this library and the ones below it are read here; the
// structures of higher subsystems reach the report through a source slot
// per member that their owner installs at start-up.  A slot without source
// reports what the structure holds while its subsystem does not run: 0, an
// empty object, or an empty table's statistics.
//
// Three keys occur twice ("legs", "auto_callbacks", "regidx"): first with
// the table's statistics object, then, in the row-count block, with the
// plain row count.  Readers that keep the last occurrence see the count.
//
// Runs in the control half under ctrl_run_mutex.  It takes srv_run_mutex
// only around the call-port map's size (the server half's trunk count takes
// it itself) and log_lock only around the log's; everything else is read
// without its owner's lock (statistics may be a moment stale).
#pragma once

#include "core/str.h"

// The members in report order: identifier, key, kind, and for a slot the
// subsystem that fills it or for a table statistics member the table.
#define CALVORN_MEMINFO_MEMBERS(X)                                              \
    X(call_port_index, "call_port_index", slot_integer, "call ports")           \
    X(ip_adr_cache, "ip_adr_cache", builtin_integer, "")                        \
    X(reg_ins, "reg_ins", slot_integer, "registrar")                            \
    X(ipadr2regs, "ipadr2regs", slot_integer, "registrar")                      \
    X(confmixs, "confmixs", slot_integer, "call ports")                         \
    X(srvtrunks, "srvtrunks", slot_integer, "trunk signalling")                 \
    X(log_entries, "log_entries", builtin_integer, "")                          \
    X(srv_queue, "srv_queue", slot_integer, "message channel")                  \
    X(publishers, "publishers", slot_integer, "message channel")                \
    X(moh_rtps, "moh_rtps", slot_integer, "audio files")                        \
    X(tls_sessions, "tls_sessions", slot_integer, "TLS")                        \
    X(ringtone_entries, "ringtone_entries", slot_integer, "provisioning")       \
    X(pnp_entries, "pnp_entries", slot_integer, "provisioning")                 \
    X(pnp_user_agent, "pnp_user_agent", slot_integer, "provisioning")           \
    X(ctrl_queue, "ctrl_queue", slot_integer, "message channel")                \
    X(sessions, "sessions", slot_integer, "HTTP server")                        \
    X(web_requests, "web_requests", slot_object, "outbound HTTP client")        \
    X(current_ajax_acd_agents, "current_ajax_acd_agents", slot_integer, "web interface") \
    X(current_ajax_acd_calls, "current_ajax_acd_calls", slot_integer, "web interface")   \
    X(authentication_failures, "authentication_failures", slot_integer, "IP access filter") \
    X(authentication_list, "authentication_list", slot_integer, "IP access filter")         \
    X(sip_thread_queue, "sip_thread_queue", builtin_integer, "")                \
    X(rtp_thread_queue, "rtp_thread_queue", builtin_integer, "")                \
    X(http_thread_queue, "http_thread_queue", builtin_integer, "")              \
    X(callback_objects, "callback_objects", builtin_object, "")                 \
    X(timeout_objects, "timeout_objects", builtin_integer, "")                  \
    X(domains, "domains", table, "domains")                                     \
    X(domain_alias, "domain_alias", table, "domain_alias")                      \
    X(users, "users", table, "users")                                           \
    X(user_alias, "user_alias", table, "user_alias")                            \
    X(extensions, "extensions", table, "extensions")                            \
    X(attendants, "attendants", table, "attendants")                            \
    X(auto_callbacks_table, "auto_callbacks", table, "autocallback")            \
    X(callingcards, "callingcards", table, "callingcards")                      \
    X(hunts, "hunts", table, "hunts")                                           \
    X(hoots, "hoots", table, "hoots")                                           \
    X(srvflags, "srvflags", table, "srvflags")                                  \
    X(ivrnodes, "ivrnodes", table, "ivrnodes")                                  \
    X(acds, "acds", table, "acds")                                              \
    X(conferences, "conferences", table, "conferences")                         \
    X(schedules, "schedules", table, "schedules")                               \
    X(wipers, "wipers", table, "wipers")                                        \
    X(registrations, "registrations", table, "registrations")                   \
    X(regidx_table, "regidx", table, "regidx")                                  \
    X(dial_plan, "dial_plan", table, "dial_plan")                               \
    X(dial_plan_entry, "dial_plan_entry", table, "dial_plan_entry")             \
    X(calls, "calls", table, "cobjs")                                           \
    X(legs_table, "legs", table, "legs")                                        \
    X(trunk_cdr, "trunk_cdr", table, "cdrt")                                    \
    X(ext_cdr, "ext_cdr", table, "cdre")                                        \
    X(ivr_cdr, "ivr_cdr", table, "cdri")                                        \
    X(messages, "messages", table, "messages")                                  \
    X(adrbook, "adrbook", table, "adrbook")                                     \
    X(trunks, "trunks", table, "trunks")                                        \
    X(colines, "colines", table, "colines")                                     \
    X(mohs, "mohs", table, "mohs")                                              \
    X(pnp_parms, "pnp_parms", table, "pnp_parms")                               \
    X(csta_sessions, "csta_sessions", slot_table, "CSTA")                       \
    X(cobjs, "cobjs", row_count, "cobjs")                                       \
    X(legs, "legs", row_count, "legs")                                          \
    X(cells, "cells", row_count, "cells")                                       \
    X(auto_callbacks, "auto_callbacks", row_count, "autocallback")              \
    X(regidx, "regidx", row_count, "regidx")                                    \
    X(csta, "csta", slot_object, "CSTA")                                        \
    X(sbc, "sbc", slot_object, "IP access filter")                              \
    X(acd, "acd", slot_object, "ACD")                                           \
    X(actionurl, "actionurl", slot_object, "cloud connectors")                  \
    X(attendant, "attendant", slot_object, "extension call handling")           \
    X(caller, "caller", slot_object, "extension call handling")                 \
    X(ctd, "ctd", slot_object, "accounts")                                      \
    X(dialog, "dialog", slot_object, "call routing")                            \
    X(extcall, "extcall", slot_object, "billing")                               \
    X(webs, "webs", slot_object, "HTTP server")                                 \
    X(script, "script", slot_object, "JavaScript")                              \
    X(blf, "blf", slot_object, "presence")                                      \
    X(mailbox, "mailbox", slot_object, "voicemail")                             \
    X(registration, "registration", slot_object, "accounts")                    \
    X(api, "api", slot_object, "REST")                                          \
    X(syslog, "syslog", builtin_object, "")                                     \
    X(rsa, "rsa", slot_object, "certificate store")                             \
    X(pnp, "pnp", slot_object, "provisioning")

enum class meminfo_member : int32_t {
#define CALVORN_MEMINFO_ID(id, key, kind, owner) id,
    CALVORN_MEMINFO_MEMBERS(CALVORN_MEMINFO_ID)
#undef CALVORN_MEMINFO_ID
};
constexpr int32_t meminfo_member_count = 0
#define CALVORN_MEMINFO_COUNT(id, key, kind, owner) +1
    CALVORN_MEMINFO_MEMBERS(CALVORN_MEMINFO_COUNT)
#undef CALVORN_MEMINFO_COUNT
    ;
static_assert(meminfo_member_count == 81);

// A member's value as JSON text (a decimal integer or an object).
using meminfo_source = str (*)();
// Installs the source of a slot member; ignored for the others.
void set_meminfo_source(meminfo_member member, meminfo_source source);
// The subsystem that fills a slot member ("" for the others), and whether
// a source is installed (the wiring's list of pending slots).
const char* meminfo_slot_owner(meminfo_member member);
bool meminfo_source_installed(meminfo_member member);

// The report.
str get_meminfo();
