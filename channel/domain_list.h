// The server half's copy of the domain list, as the control half posts it.
//
// Control half, holding ctrl_run_mutex (reads the tables "domains" and
// "domain_alias").
#pragma once

// Command 46: for every row of "domains" in ascending id order one item 43
// holding the domain's id (item 64) and one item 6 per name of the domain
// (its rows of "domain_alias", ascending by id).  Posted at start and after
// every creation or deletion of a domain or domain name; the server half
// replaces its whole list with it.
void post_domains();
