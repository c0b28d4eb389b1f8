#include "rest/file_editor.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

#include "core/file.h"
#include "core/log.h"
#include "core/split_join.h"
#include "rest/query_params.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/http_request.h"

namespace {

// The real path of an existing path; empty when it cannot be resolved.
str real_path(const str& path) {
    char resolved[PATH_MAX];
    return realpath((path + nul_str).c_str(), resolved) ? str(resolved) : str();
}

// The path one component up ("." above a single name).
str parent_of(const str& path) {
    int slash = path.find_last(str("/"));
    return slash <= 0 ? str(".") : path.left(slash);
}

// True when the existing part of the relative path lies inside the working
// directory once its symbolic links are followed, and the path itself, when
// it exists, is a regular file or a directory.
bool inside_working_directory(const str& path) {
    str root = real_path(str("."));
    str existing = path;
    while (!path_exists(existing) && !(existing == ".")) existing = parent_of(existing);
    str resolved = real_path(existing);
    if (root.empty() || resolved.empty()) return false;
    if (!(resolved == root) && !(root == "/") && !(resolved.left(root.length() + 1) == root + str("/"))) return false;
    if (!(existing == path)) return true;
    struct stat st;
    return stat((path + nul_str).c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode));
}

// The path of a name from the request, "." for the empty name; empty when
// the name is refused (logged).
str confined(http_request& c, const str& name) {
    str path = name.empty() ? str(".") : safe_join_path(str(), name);
    if (!path.empty() && inside_working_directory(path)) return path;
    log_domain_message(log_category::webserver, 4, c.domain_id, "REST: Refused path %s", format_arg_str(name));
    return str();
}

str json_listing(const std::vector<dir_entry>& entries) {
    std::vector<str> items;
    for (const dir_entry& e : entries)
        items.push_back(str("{\"dir\":%j,\"name\":%j,\"size\":%j}", format_arg_bool(e.is_directory),
                            format_arg_str(e.name), format_arg_int(static_cast<int32_t>(e.size))));
    return str("[%s]", format_arg_str(join(items, ',')));
}

str text_listing(std::vector<dir_entry> entries) {
    std::sort(entries.begin(), entries.end(), [](const dir_entry& a, const dir_entry& b) { return a.name < b.name; });
    int width = 0;
    for (const dir_entry& e : entries) width = std::max(width, e.name.length());
    std::vector<str> lines;
    for (const dir_entry& e : entries)
        lines.push_back(str("%s %s %7d", format_arg_cstr(e.is_directory ? "D" : " "),
                            format_arg_str(e.name + str(' ', width - e.name.length())),
                            format_arg_int(static_cast<int32_t>(e.size))));
    return join(lines, '\n');
}

void answer_get(http_request& c, const str& query) {
    str name, format, move;
    get_query_params3(query, str("path"), name, str("format"), format, str("move"), move);
    str path = confined(c, name);
    if (path.empty()) return rest_answer_denied(c);
    if (!move.empty()) {
        str target = confined(c, move);
        if (target.empty()) return rest_answer_denied(c);
        rename_file(path, target);
        return rest_answer_json(c, str("true"));
    }
    if (is_directory(path)) {
        std::vector<dir_entry> entries;
        read_directory(entries, path);
        if (format == "json") return rest_answer_json(c, json_listing(entries));
        return c.send_response(200, str("Ok"), str("text/plain"), text_listing(entries));
    }
    c.send_response(200, str("Ok"), str("text/plain"), read_file(path, true));
}

void answer_post(http_request& c, const str& body, const str& query) {
    str name;
    get_query_param(query, str("path"), name);
    str path = confined(c, name);
    if (path.empty()) return rest_answer_denied(c);
    if (body.empty())
        remove_file(path, false);
    else
        write_file(body, path);
    rest_answer_json(c, str("true"));
}

}  // namespace

void rest_system_textedit(http_request& c, const str& method, const str& body, const str& query) {
    if (!rest_is_super_admin(c, true)) return rest_answer_denied(c);
    if (method == "GET") return answer_get(c, query);
    if (method == "POST") return answer_post(c, body, query);
    log_domain_message(log_category::webserver, 4, c.domain_id, "REST: Unsupported call");
    rest_answer_not_found(c);
}
