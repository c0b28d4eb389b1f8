// Deleting dial plans and their rules for the administration interfaces.
// Neither checks the caller's right to the plan: the web form and SOAP
// check that it belongs to the caller's domain, account administration
// calls it for the plans of a domain it deletes.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

// Every rule ("dial_plan_entry" row) of the plan, then the plan's
// "dial_plan" row.
void delete_dial_plan_entries(int32_t plan);
// One rule.
void delete_dial_plan_entry(int32_t entry);
