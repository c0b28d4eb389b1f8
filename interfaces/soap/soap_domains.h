// "CreateDomain" and "DeleteDomain": tenants by name.
//
// CreateDomain makes a domain of "Name" and the blank-separated names of
// "alias" (accounts/domain_creation.h) and then writes every other child
// (lower-cased names, each logged at level 9) into its column of the
// domain's row, in name order; a name that is no column is logged
// ("Unknown parameter %s").  No setting can be named "name": that element
// is the domain's name.  The answer is the new domain's Index, 0 when it was refused ("domain %s
// creation failed").
//
// DeleteDomain finds the alias whose stored name (lower case) is exactly
// "Name": with "alias" exactly "true" only that alias goes, otherwise every
// alias of its domain, the last one taking the domain with everything it
// holds.  The answer is the domain's Index, 0 when no alias matched.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include "core/str.h"

str soap_api_create_domain(const str& content);
str soap_api_delete_domain(const str& content);
