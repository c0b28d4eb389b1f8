/*
 * Answers the extension page as a JSON array assembled from one kept piece of text per account.
 * The handler selects the accounts, lets the paging helpers choose names, and asks the piece store
 * for each account's object; append_extension makes that text and reports through row_reads which
 * rows it was made from. A list_context, shared by the pieces made in one request, carries the
 * looked-up columns, the clock reading and the picture owners. It is built only when a piece has
 * to be made, so a page served wholly from kept pieces skips those lookups.
 */
#include "rest/domain_extension_list.h"

#include <iterator>
#include <optional>
#include <set>
#include <vector>

#include "accounts/account_settings.h"
#include "accounts/domain_account_list.h"
#include "accounts/listing_services.h"
#include "accounts/mac_account_index.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "rest/kept_pieces.h"
#include "rest/query_params.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "system/registry.h"
#include "web/http_request.h"

namespace {

db_table& table(table_id id) { return memory_table(id); }

// The cells of one column of the rows of `id` whose "user" is the account,
// in row-id order, as JSON strings inside brackets.
void append_column_list(str& out, const db_table& rows, const id_set& ids, int column) {
    // The comma goes before each value but the first, so an empty id set gives "[]" and two
    // aliases give ["10","11"].
    out += '[';
    bool first = true;
    for (int32_t row : ids) {
        if (!first) out += ',';
        first = false;
        append_json_string(out, rows.cell_at(row, column));
    }
    out += ']';
}

// The members an extension of the page shows from its rows, in their order:
// "extensions" columns, then "users" columns.
constexpr const char* name_columns[] = {"first_name", "display_name", "mb_enable", "name_use", "fax", "email_address",
                                        "tz"};
// The position in this array ties a name to its column number in account_at, as name_columns does
// with name_at. A name added here is picked up by the constructor and the output loop without
// further change, and the JSON member has the column's name.
constexpr const char* account_columns[] = {"credit", "acdani", "ani", "epid", "dial_plan"};
constexpr size_t name_count = std::size(name_columns), account_count = std::size(account_columns);

// What the page reads of every extension, its columns looked up once per
// request, and the "user" of the domain's 150x150 pictures.
struct list_context {
    int32_t domain = 0;
    int32_t default_plan = 0;
    // Read once for the context, so that the objects made in one request judge their time windows
    // against the same instant.
    uint64_t now = 0;
    // The table references stand before the column numbers because members are initialised in
    // declaration order: the lookups below already use users, extensions and the others.
    const db_table& users = table(table_id::users);
    const db_table& extensions = table(table_id::extensions);
    const db_table& aliases = table(table_id::user_alias);
    const db_table& cells = table(table_id::cells);
    const db_table& macs = table(table_id::macs);
    int id = users.column_index(str("id")), disabled = users.column_index(str("disabled"));
    int alias_name = aliases.column_index(str("name")), cell_number = cells.column_index(str("number")),
        mac_address = macs.column_index(str("adr"));
    int cfa = extensions.column_index(str("cfa")), lastcall = extensions.column_index(str("lastcall")),
        vm_indicator = extensions.column_index(str("vm_indicator")),
        pnp_open = extensions.column_index(str("pnp_open")), pcap = extensions.column_index(str("pcap")),
        use_acd_dp = extensions.column_index(str("use_acd_dp"));
    int registration_user = table(table_id::registrations).column_index(str("tuser"));
    int name_at[name_count], account_at[account_count];
    // Holds the "user" cells as text, so an account has to be looked up by its decimal string and
    // not by its number.
    std::set<str> with_icon;
    int image_user = -1;
    extension_list_columns columns;
    str password_policy = ctrl_read_registry(setting_password_policy);

    // Fills what the member initialisers cannot: the two column arrays, image_user and the set of
    // picture owners. The pictures of the domain are walked once here, which leaves each extension
    // a set lookup instead of a search of its own.
    explicit list_context(int32_t in)
        : domain(in), default_plan(table(table_id::domains).get(in, str("default_dialplan")).to_int()), now(clock_ns()) {
        for (size_t i = 0; i < name_count; ++i) name_at[i] = extensions.column_index(str(name_columns[i]));
        for (size_t i = 0; i < account_count; ++i) account_at[i] = users.column_index(str(account_columns[i]));
        const db_table& images = table(table_id::images);
        // The member image_user is set along with the local, because append_extension later names
        // this column when it reports its dependence on pictures.
        int user = image_user = images.column_index(str("user")), category = images.column_index(str("category")),
            resolution = images.column_index(str("resolution"));
        for (int32_t image : images.select(str("domain"), str(domain, 0)))
            if (images.cell_at(image, category) == "picture" && images.cell_at(image, resolution) == "150x150")
                with_icon.insert(images.cell_at(image, user));
    }
};

// `"name":value,` for a column's cell.
void append_member(str& out, const char* name, const str& value) {
    // The name is written without escaping and so must be a plain literal. The trailing comma
    // obliges the caller to write another member afterwards, never the closing brace.
    out += '"';
    out += name;
    out += "\":";
    append_json_string(out, value);
    out += ',';
}

// An extension whose object changes with the clock (an open plug-and-play
// window, a capture setting that runs out) or with another account's rows
// (the dial plan of its agent group) is made on every request.
bool made_each_time(const list_context& x, int32_t row) {
    // A capture cell of "true" has no end and an empty one is off, so neither needs a fresh
    // object; other text is taken as a setting that runs out. The plug-and-play cell is a
    // hexadecimal time on the scale of x.now, and only one still ahead counts as an open window.
    const str& capture = x.extensions.cell_at(row, x.pcap);
    return hex_to_u64(x.extensions.cell_at(row, x.pnp_open)) > x.now || (!capture.empty() && !(capture == "true")) ||
           x.extensions.cell_at(row, x.use_acd_dp) == "true";
}

// Works with two row numbers that must not be mixed up: account is the row in "users", and the
// "id" cell of that row gives the row in "extensions". Aliases, cell phones, registrations and
// pictures are matched by the account, written as text.
void append_extension(str& out, const list_context& x, const str& name, int32_t account, row_reads& reads) {
    const str number(account, 0);
    // The reads calls tell the store what this text was made from: the account's row, its
    // extension row, and the registrations and pictures that carry its number.
    reads.row(followed_users, account);
    const int32_t row = x.users.cell_at(account, x.id).to_int();
    reads.row(followed_extensions, row);
    reads.rows_where(followed_registrations, x.registration_user, number);
    reads.rows_where(followed_pictures_after_states, x.image_user, number);
    if (made_each_time(x, row)) reads.made_each_time();
    out.reserve(640);
    out += "{\"id\":";
    out += number;
    out += ",\"name\":";
    append_json_string(out, name);
    out += ',';
    // Each append_member leaves a comma behind, which is why the "pcap" literal that follows
    // starts without one.
    for (size_t i = 0; i < name_count; ++i) append_member(out, name_columns[i], x.extensions.cell_at(row, x.name_at[i]));
    out += "\"pcap\":";
    // The capture value is asked of the account settings rather than taken from the raw cell that
    // made_each_time examines.
    append_json_string(out, get_account_setting(account, str("pcap")));
    out += ",\"alias\":";
    append_column_list(out, x.aliases, x.aliases.select(str("user"), number), x.alias_name);
    out += ",\"cells\":";
    append_column_list(out, x.cells, x.cells.select(str("user"), number), x.cell_number);
    out += ",\"macs\":";
    append_column_list(out, x.macs, macs_of_account(account), x.mac_address);
    out += ',';
    for (size_t i = 0; i < account_count; ++i) append_member(out, account_columns[i], x.users.cell_at(account, x.account_at[i]));
    out += x.with_icon.contains(number) ? "\"icon\":true,\"disabled\":" : "\"icon\":false,\"disabled\":";
    append_json_string(out, x.users.cell_at(account, x.disabled));
    // The text before this call ends without a comma and the "regs" literal after it begins with
    // one, so the helper has to start its members with a comma and leave none at the end. The
    // weak-credential helper before the closing brace follows the same pattern.
    append_extension_place_members(out, x.columns, account, row, x.now, x.default_plan);
    out += ",\"regs\":";
    append_integer(out, extension_binding_count(account));
    out += listed_extension_in_dnd(account) ? ",\"dnd\":true,\"cfa\":" : ",\"dnd\":false,\"cfa\":";
    append_json_string(out, x.extensions.cell_at(row, x.cfa));
    out += ",\"last\":";
    append_json_string(out, x.extensions.cell_at(row, x.lastcall));
    out += ",\"vm\":";
    append_json_string(out, x.extensions.cell_at(row, x.vm_indicator));
    append_weak_credential_members(out, x.columns, row, x.password_policy);
    out += '}';
}

}  // namespace

void rest_domain_extensions(http_request& c, int32_t domain, const str& method, const str& query) {
    // Comes before the method test, so a caller without rights is denied whatever the method and
    // causes no log line.
    if (!rest_is_domain_admin(c, domain)) return rest_answer_denied(c);
    if (method != "GET") {
        log_domain_message(log_category::webserver, 4, c.domain_id, "REST: Unsupported call for domain admins");
        return rest_answer_not_found(c);
    }
    answer_kept_pieces(
        c, piece_list_kind::domain_extensions, domain, str(), account_state_picture_rows, query, "application/json",
        [&](piece_store& store, pieced_answer& answer) {
            const id_set ids =
                table(table_id::users).select2(str("domain"), str(domain, 0), str("type"), str("extensions"));
            rest_page_names names;
            int32_t page = 0, size = 0;
            // A true result means that only the count was wanted: size then holds the number to
            // answer, and no piece is looked up or made.
            if (rest_list_page(query, ids, names, page, size)) return rest_answer_json(c, str(size, 0));
            // Read at the first piece made again: after a change of one
            // row, the others' pieces are kept and need none of it.
            std::optional<list_context> x;
            // Keeps addresses of the store's texts and not copies, so the pieces must stay where
            // they are until send has used them.
            std::vector<answer_member> members;
            rest_page_walk(names, page, size, [&](const str& name, int32_t account) {
                members.push_back({account, &store.piece(account, [&](row_reads& reads, str& out) {
                                       if (!x) x.emplace(domain);
                                       append_extension(out, *x, name, account, reads);
                                   })});
            });
            // Brackets and commas are added only here. A piece holds its bare object, and so fits
            // any position on any page.
            answer.send(c, "application/json", str("["), members, ",", str("]"), store);
        });
}
