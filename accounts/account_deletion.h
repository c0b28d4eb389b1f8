// Deleting accounts and their names.
//
// An account is known by its aliases ("user_alias" rows); its primary alias
// ("users"."alias") gives it its name and its domain.  Deleting the primary
// alias hands that role to the lowest remaining alias; deleting the last
// one deletes the account.  Deleting an account removes, in one fixed
// order, every row that names it (registrations, logins, address book, web
// pages, change log, images, app tokens, owned groups and memberships,
// messages, push tokens), its kind row with the audio files that row names,
// and its presence and provisioning state.  The rows go first; the file
// deletions are posted to the server half and happen there afterwards.
//
// Hazards: control half only, under `ctrl_run_mutex`.  Every loop walks a
// copy of the ids it selected.  Nothing is confirmed or undone.
#pragma once

#include <cstdint>

// Deletes the account and everything that belongs to it; logs "Deleted
// user with id %d".  Account 0 is ignored; an id without a "users" row
// still loses the rows that carry it.
void delete_user(int32_t account);
// Deletes one alias, logging "Deleting user with alias %s" with the
// account's primary address as it was; hands the primary role on, or
// deletes the account with its last alias.
void delete_user_alias(int32_t alias);
// Deletes every alias of the account in ascending id order; the account
// goes with the last one.
void delete_user_aliases(int32_t account);

// Shared with the resets of extensions: posts the deletion of the account's
// name recording and of each personal greeting ("personal_greetings", keys
// separated by blanks) for the domain.
void delete_greeting_files(int32_t account, int32_t domain);
// Deletes every "messages" row of the account with its files, directly
// (without asking whether another message shares a file).
void delete_account_messages(int32_t account, int32_t domain);
