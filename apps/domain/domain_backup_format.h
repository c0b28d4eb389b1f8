// The pieces of a domain backup archive that its writer and its reader
// share: column maps written as elements and read back, files and raw
// column values carried as numbered archive members, and account ids
// carried as account names.
//
// A backup is a tar archive whose first member "domain.xml" describes the
// domain's rows; every further member holds one file or one raw column
// value and is named by its number ("1", "2", ...).  Row ids never travel:
// a reference to another row is written as that row's name, so the reader
// can link the rows it creates with new ids.
//
// The reader takes archives from outside (an upload of a domain
// administrator): every walk here is linear in its input and never
// recurses, and files are written only under names the caller builds.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <utility>
#include <vector>

#include "core/str.h"
#include "db/schema.h"

// The kinds of account a backup carries a kind row ("body") for: the
// account's "type" names the kind table.
#define CALVORN_BACKUP_KINDS(X) \
    X(extensions)               \
    X(acds)                     \
    X(attendants)               \
    X(colines)                  \
    X(hoots)                    \
    X(ivrnodes)                 \
    X(callingcards)             \
    X(conferences)              \
    X(orbits)                   \
    X(hunts)                    \
    X(alerts)                   \
    X(srvflags)

enum class backup_kind : int32_t {
#define CALVORN_BACKUP_KIND_ENUM(name) name,
    CALVORN_BACKUP_KINDS(CALVORN_BACKUP_KIND_ENUM)
#undef CALVORN_BACKUP_KIND_ENUM
        none
};
// The kind a "type" text names (compared exactly); `none` for any other.
backup_kind backup_kind_of(const str& type);
// The kind table of a kind other than `none`.
table_id backup_kind_table(backup_kind kind);

// Column name to value, in byte order of the names.
using backup_columns = std::map<str, str>;
// Archive member name to its bytes.
using backup_members = std::map<str, str>;

// One element per non-empty value ("<column>value</column>", the value
// XML-escaped), in map order; wrapped in "<tag>" and "</tag>" when the tag
// is not empty.
str write_row_elements(const backup_columns& columns, const str& tag);

// Embeds the file named by a row path as the next member and sets the
// column to its number.  An empty path removes the column; a system sound
// ("$s/...") stays as it is; an empty or unreadable file, and a path that is
// absolute or climbs out of the working directory, remove the column.
void embed_file_column(const str& path, const str& column, backup_columns& columns, backup_members& members,
                       int32_t& counter);
// Stores the bytes as the next member (also when empty); the member number.
str embed_member(const str& bytes, backup_members& members, int32_t& counter);

// The account id in the column becomes the account's name; the column is
// removed when the account does not exist.
void account_id_to_name(backup_columns& columns, const str& column);
// The account name in the column becomes the id of the account of that name
// in the domain; the column is removed when there is none.
void account_name_to_id(int32_t domain, backup_columns& columns, const str& column);

// Clears the map and enters each child element of the text under its tag
// with its entity-decoded text.
void read_row_elements(const str& text, backup_columns& columns);
// The same, except that the raw content of each child whose tag is one of
// the given tags is appended to that tag's list instead.
using backup_split = std::pair<const char*, std::vector<str>*>;
void split_row_elements(const str& text, backup_columns& columns, std::initializer_list<backup_split> lists);

// When the column names a non-empty member (and is no system sound), writes
// the member's bytes to the target path, sets the column to that path and
// reports true; otherwise changes nothing and reports false.
bool restore_file_column(const str& column, backup_columns& columns, const backup_members& members,
                         const str& target);
// The member's bytes, when the value names a member; empty otherwise.
str backup_member(const backup_members& members, const str& value);

// One child element of a backup element's content.
struct backup_element {
    str tag;
    str content;  // raw, entities as written
    str text;     // entities decoded
};
// Takes the next child element off the front of `rest`; false when no
// named element is left.  Text between elements is passed over.
bool next_backup_element(str& rest, backup_element& element);
