// The administrator forms of a domain: its settings, switching the session
// between domains, deleting a domain name, dial plans and their rules,
// trunks, and the creation of accounts.
//
// Each action takes its values from the connection's request parameters
// and leaves its outcome for the next page in the session's properties:
// "dom_name" (a refused name), "dom_exists" (a name in use), "name", the
// refusal words of the account form ("user_exists", "no_username", ...),
// "dialplan" (the plan being edited), "primary_name" and "alias_name" (the
// domain being edited), and the trunk editor's fields.  The form
// processing has checked the rights its table names; what depends on the
// object (its domain) is checked here, and a refusal changes nothing.
//
// Control half, under ctrl_run_mutex, inside one web request.
#pragma once

struct http_request;

// "editdomain": every parameter whose name (or the text after its first
// ":") is a domain column is written into the connection's domain, except
// the domain's limits; a domain administrator also leaves the system
// administrator's columns and, unless `ani_dom_admin` is "true", "ani".
// A changed "country_code" renormalises the domain's stored numbers.  A
// value of the wrong form for its column (accounts/value_checks.h)
// changes nothing.
void edit_domain_settings(http_request& connection);
// "gotodomain": the domain of that id, name or alias becomes the session's
// and the connection's, with no account.
void switch_to_domain(http_request& connection);
// "domainedit": the domain id becomes the session's and the connection's,
// its primary name "primary_name" and its other names "alias_name".
void open_domain_for_editing(http_request& connection);
// "domaindel": deletes the domain name of that row id (a value that is no
// whole number does nothing).
void delete_domain_name(http_request& connection);
// "adddialplan" (a new plan opens in the editor: the session's
// "dialplan"), "dialplanedit", "dialplandel", "dialentrydel".
void add_dial_plan(http_request& connection);
void open_dial_plan(http_request& connection);
void delete_dial_plan(http_request& connection);
void delete_dial_plan_rule(http_request& connection);
// "addtrunk": creates or saves the trunk and loads it into the editor.
void add_trunk(http_request& connection);
// "trunkreg": the server half registers the connection's domain's trunk
// again.
void reregister_trunk(http_request& connection);
// "addacc": the account form; an empty password or web password is a new
// random one.  The refusal words of the last form replace those of an
// earlier one.
void add_accounts(http_request& connection);
