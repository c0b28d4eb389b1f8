// Who may use a REST resource, beyond its route's tier.
//
// The REST dispatcher lets in only callers of the tier its row names
// (web/http/access_tiers.h, `caller_tier`); these checks are the handlers'
// finer rules (the caller's own domain, its own account, an agent group's
// permission, a setting that lets domain administrators do more or less),
// and a refusal is answered by the handler itself (403 "Permission
// Denied", empty content type and body); only `rest_is_trunk_admin` sends
// that answer on its own.  A check reads two sources of identity in a
// fixed order: HTTP Basic credentials on the request ("Authorization"; its
// second word Base64-decoded to "name:password"), and otherwise the web
// session bound to the connection.  Basic credentials that fail refuse the
// request even when the connection also carries a session that would pass.
//
// Basic credentials pass as web/http/basic_credentials.h says, as they do
// for the tier: the system administrator of the settings (`pw_user`, and
// `pw_pass`, a salted SHA-512 hash of the password's MD5 digest
// (system/super_admin_password.h), with the whitelist `pw_adr`), the
// "admins" rows (system administrators with an empty "domain", domain
// administrators with the domain's id, each with the whitelist "adr") and,
// for user resources, the extension's own web password when it asks for
// no second factor.  The credentials are read once per request, so every
// check of one request sees the same caller.
//
// A check that passes calls `http_request::grant_access` (the first one on
// a connection drops the peer's HTTP connection count and lengthens its
// TLS session).  A refused request counts as a failed login of the peer
// towards the automatic blacklist (HTTP, with the host's DoS score) once,
// however many of its checks refuse it, and only when its Basic
// credentials name nobody at all: right credentials without the right (a
// user at an administrator's resource, a password from outside its
// whitelist, a missing second factor) and a request without credentials
// count nothing; right credentials grant the connection, whatever the
// answer.  Nothing else changes.
//
// Main thread, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

// The settings' administrator or an "admins" row of a system
// administrator (Basic), else a session of level 0 or 1.
bool rest_is_system_admin(http_request& connection);
// After a passed `rest_is_system_admin`: the "admins" row that passed, by
// its Basic credentials or as the administrator of a level-1 session; 0
// for the settings' administrator and a level-0 session.  Grants nothing
// and counts no failure.
int32_t rest_system_admin_row(http_request& connection);
// The settings' administrator (Basic), else a session of level 0; with
// `require_password`, never while `pw_pass` is empty.
bool rest_is_super_admin(http_request& connection, bool require_password);
// A system administrator, or an administrator of that domain (Basic or
// session).
bool rest_is_domain_admin(http_request& connection, int32_t domain);
// The account's domain administrators, the extension's own web password
// (without a second factor), the account's own session, or the "acd"
// permission of the caller on the agent group `account`.
bool rest_is_user(http_request& connection, int32_t account);
// After a passed check: whether the caller is an administrator of the
// domain or of the system (domain 0: of the system only).  Grants nothing
// and counts no failure, so a resource can ask it of any caller it let in.
bool rest_caller_is_admin(http_request& connection, int32_t domain);
// The account the caller acts as in the domain: with Basic credentials the
// extension of that domain whose own web password they are, else the
// account of the connection's session (0 for none).  Grants nothing and
// counts no failure.
int32_t rest_caller_account(http_request& connection, int32_t domain);
// `rest_is_user` for the account, the agent group in the same domain, and
// the account is one of its agents or holds "acd" on it.
bool rest_is_acd_manager(http_request& connection, int32_t account, int32_t acd);
// As `rest_is_acd_manager` without the agent list.
bool rest_has_acd_permission(http_request& connection, int32_t account, int32_t acd);
// The tenant rule that the REST dispatcher applies before a handler of a
// domain's resources runs: a logged-in web session (level below 4) may act
// only in its own domain (its "domain" property), unless it is a system
// administrator's.  Without such a session it is true: the handler's own
// check decides, and Basic credentials are only ever tried against that
// domain.  Grants nothing and counts no failure.
bool rest_session_in_domain(const http_request& connection, int32_t domain);
// Trunk administration: a system administrator, or the domain's
// administrator unless `trunk_dom_admin` is "false".  Answers the 403
// itself when refused.
bool rest_is_trunk_admin(http_request& connection, int32_t domain);
// What a refused check settles about the request (see the header): Basic
// credentials that name nobody count once as a failed login, credentials
// that name somebody grant the connection.  The REST dispatcher's refusal
// of a caller below a route's tier settles it so too.
void rest_settle_refusal(http_request& connection);
// Counts a failed login of the peer (kind "REST") towards the automatic
// blacklist, as a refused request with wrong Basic credentials does;
// `name` is the login it named.
void rest_count_failed_login(http_request& connection, const str& name);
