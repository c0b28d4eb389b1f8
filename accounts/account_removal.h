// Removal of accounts and aliases, as the database start-up uses them.
//
// Stand-in for the removals of the account services.
// The rows go (the account's aliases, its messages, the row of its type, the
// users row); the files of mailbox messages and greetings and the
// subscriptions that depended on a registration are not handled yet.
//
// Control half only.
#pragma once

#include <cstdint>

// Deletes the account with its aliases, its messages and the row of its
// type; logs "Deleted user with id %d".
void delete_user(int32_t account);
// Deletes the alias ("Deleting user with alias %s"); when it was the
// account's primary alias another alias takes its place, and the account
// goes with its last alias.
void delete_user_alias(int32_t alias);
