// The rules of the source tree that no compiler checks: the folder libraries
// form the order of the development guide (docs/development.md, "Layout and
// layering"), and no file includes a header of a folder above its own, no
// folder library or folder test links one above it, and inside web/ no file
// includes a header of a room above its own; a stand-in says so in
// the first line of its .cpp in the same words as its header, so that one
// grep lists everything pending; channel message fields are named by their
// tags; and no source cites the sections of the design documents it was
// written from.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;

const fs::path source_dir(CALVORN_SOURCE_DIR);

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The library order of the development guide: the folders between "core"
// and "calvorn (app/)", joined by arrows over one or more lines; "app" last.
std::vector<std::string> guide_order() {
    std::string guide = read_text(source_dir / "docs" / "development.md");
    size_t start = guide.find("    core \xE2\x86\x92");
    size_t end = guide.find("(app/)", start);
    if (start == std::string::npos || end == std::string::npos) return {};
    std::vector<std::string> order;
    std::istringstream words(guide.substr(start, end - start));
    for (std::string w; words >> w;)
        if (w != "\xE2\x86\x92" && w != "calvorn") order.push_back(w);
    order.push_back("app");
    return order;
}

std::map<std::string, int> ranks() {
    std::map<std::string, int> rank;
    std::vector<std::string> order = guide_order();
    for (size_t i = 0; i < order.size(); ++i) rank[order[i]] = static_cast<int>(i);
    return rank;
}

bool is_source(const fs::path& p) {
    std::string e = p.extension().string();
    return e == ".h" || e == ".cpp" || e == ".in";
}

std::vector<fs::path> sources_of(const fs::path& dir) {
    std::vector<fs::path> out;
    if (!fs::is_directory(dir)) return out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file() && is_source(e.path()) && e.path().parent_path().filename() != "corpus")
            out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

bool is_name_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

// The folder part of every `#include "folder/..."` of a file.
std::vector<std::string> included_folders(const fs::path& file) {
    std::vector<std::string> out;
    std::istringstream lines(read_text(file));
    for (std::string line; std::getline(lines, line);) {
        size_t i = line.find_first_not_of(" \t");
        if (i == std::string::npos || line.compare(i, 8, "#include") != 0) continue;
        size_t quote = line.find('"', i);
        size_t slash = quote == std::string::npos ? quote : line.find('/', quote);
        if (slash == std::string::npos) continue;
        std::string folder = line.substr(quote + 1, slash - quote - 1);
        if (!folder.empty() && std::all_of(folder.begin(), folder.end(), is_name_char)) out.push_back(folder);
    }
    return out;
}

// The folder libraries named by a CMake file (`calvorn_<folder>`).
std::vector<std::string> linked_folders(const fs::path& file, const std::map<std::string, int>& rank) {
    std::vector<std::string> out;
    std::string text = read_text(file);
    const std::string prefix = "calvorn_";
    for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
        if (at > 0 && is_name_char(text[at - 1])) continue;
        size_t end = at + prefix.size();
        while (end < text.size() && is_name_char(text[end])) ++end;
        std::string name = text.substr(at + prefix.size(), end - at - prefix.size());
        if (rank.count(name)) out.push_back(name);
    }
    return out;
}

std::vector<std::string> built_folders(const std::map<std::string, int>& rank) {
    std::vector<std::string> out;
    for (const auto& [folder, r] : rank)
        if (fs::exists(source_dir / folder / "CMakeLists.txt")) out.push_back(folder);
    return out;
}
}  // namespace

TEST(layering, the_guide_order_is_the_build_order) {
    std::vector<std::string> order = guide_order();
    ASSERT_GT(order.size(), 10u) << "docs/development.md lost its library order";
    EXPECT_EQ(order.front(), "core");
    // CMakeLists.txt lists the folder libraries in the same order.
    std::string top = read_text(source_dir / "CMakeLists.txt");
    size_t start = top.find("set(CALVORN_FOLDERS");
    ASSERT_NE(start, std::string::npos);
    std::istringstream words(top.substr(start + 19, top.find(')', start) - start - 19));
    std::vector<std::string> listed;
    for (std::string w; words >> w;) listed.push_back(w);
    listed.push_back("app");
    EXPECT_EQ(listed, order);
}

TEST(layering, no_file_includes_a_folder_above_its_own) {
    std::map<std::string, int> rank = ranks();
    ASSERT_FALSE(rank.empty());
    int checked = 0;
    for (const std::string& folder : built_folders(rank)) {
        for (const fs::path& dir : {source_dir / folder, source_dir / "tests" / folder}) {
            for (const fs::path& file : sources_of(dir)) {
                ++checked;
                for (const std::string& included : included_folders(file)) {
                    if (included == "tests") continue;
                    ASSERT_TRUE(rank.count(included))
                        << fs::relative(file, source_dir) << " includes from an unknown folder " << included;
                    EXPECT_LE(rank[included], rank[folder])
                        << fs::relative(file, source_dir) << " includes from " << included << ", above " << folder;
                }
            }
        }
    }
    EXPECT_GT(checked, 100);
}

TEST(layering, no_library_or_test_links_a_folder_above_its_own) {
    std::map<std::string, int> rank = ranks();
    for (const std::string& folder : built_folders(rank)) {
        for (const fs::path& file :
             {source_dir / folder / "CMakeLists.txt", source_dir / "tests" / folder / "CMakeLists.txt"}) {
            if (!fs::exists(file)) continue;
            for (const std::string& linked : linked_folders(file, rank))
                EXPECT_LE(rank[linked], rank[folder])
                    << fs::relative(file, source_dir) << " links calvorn_" << linked << ", above " << folder;
        }
    }
}

namespace {
// The rooms of web/ in the order of the development guide ("    top →
// files → ... → installs" over one line): "top" the base at the folder's
// top, "installs" its record of what it installs.
std::vector<std::string> web_room_order() {
    std::string guide = read_text(source_dir / "docs" / "development.md");
    size_t start = guide.find("    top \xE2\x86\x92");
    if (start == std::string::npos) return {};
    std::vector<std::string> order;
    std::istringstream words(guide.substr(start, guide.find('\n', start) - start));
    for (std::string w; words >> w;)
        if (w != "\xE2\x86\x92") order.push_back(w);
    return order;
}

// The room of a path below web/ ("web/http/x.h" is in "http").
std::string web_room_of(const std::string& path) {
    size_t slash = path.find('/', 4);
    if (slash != std::string::npos) return path.substr(4, slash - 4);
    return path.compare(4, 9, "installs.") == 0 ? "installs" : "top";
}

// The web includes of a file that run against the rooms' order, as
// "file -> header".
std::vector<std::string> web_includes_against_the_order(const std::map<std::string, int>& rank) {
    std::vector<std::string> out;
    const std::regex include(R"re(^\s*#include "(web/[^"]+)")re");
    for (const fs::path& file : sources_of(source_dir / "web")) {
        std::string name = fs::relative(file, source_dir).string();
        std::istringstream lines(read_text(file));
        for (std::string line; std::getline(lines, line);) {
            std::smatch m;
            if (!std::regex_search(line, m, include)) continue;
            auto from = rank.find(web_room_of(name));
            auto to = rank.find(web_room_of(m[1].str()));
            if (from == rank.end() || to == rank.end() || to->second > from->second)
                out.push_back(name + " -> " + m[1].str());
        }
    }
    return out;
}
}  // namespace

TEST(layering, no_web_file_includes_a_room_above_its_own) {
    std::vector<std::string> order = web_room_order();
    ASSERT_GT(order.size(), 3u) << "docs/development.md lost the order of the rooms of web/";
    EXPECT_EQ(order.front(), "top");
    EXPECT_EQ(order.back(), "installs");
    std::map<std::string, int> rank;
    for (size_t i = 0; i < order.size(); ++i) rank[order[i]] = static_cast<int>(i);
    // Every subfolder of web/ is a room of the order.
    for (const auto& e : fs::directory_iterator(source_dir / "web")) {
        if (!e.is_directory()) continue;
        EXPECT_TRUE(rank.count(e.path().filename().string())) << e.path().filename();
    }
    EXPECT_EQ(web_room_of("web/http/responses.h"), "http");
    EXPECT_EQ(web_room_of("web/files/archive_tool/calvorn_archive.cpp"), "files");
    EXPECT_EQ(web_room_of("web/http_request.h"), "top");
    EXPECT_EQ(web_room_of("web/installs.cpp"), "installs");
    // No include runs up (the records of the caller tiers and of a
    // request's credentials sit at the top).
    EXPECT_EQ(web_includes_against_the_order(rank), std::vector<std::string>{});
}

// Every part of the system is built: no header or source of a built folder
// marks itself as a stand-in (a comment line that begins with
// "// Stand-in").
TEST(stand_ins, none_is_left) {
    std::map<std::string, int> rank = ranks();
    for (const std::string& folder : built_folders(rank)) {
        for (const fs::path& file : sources_of(source_dir / folder)) {
            std::istringstream lines(read_text(file));
            for (std::string line; std::getline(lines, line);)
                EXPECT_NE(line.rfind("// Stand-in", 0), 0u) << fs::relative(file, source_dir) << " is a stand-in";
        }
    }
}

// The fields of channel messages are named by their tags (`msg_tag::file`),
// never by number, so that a renumbered or aliased tag cannot leave a reader
// behind its writer.  Comments may show numbers.
TEST(tag_names, no_message_field_is_read_or_written_by_number) {
    const std::regex by_number(
        R"(\bmsg_item(_int)?\(\s*[0-9])"
        R"(|\.(text|view|to_int|to_unsigned|flag|flag_nocase|all|has)\(\s*[0-9]+\s*\))"
        R"(|\.(text|flag|number|unsigned_number)\(\s*[0-9]+\s*,)");
    const char* const calls[] = {"msg_item", ".text(", ".view(", ".to_int(", ".to_unsigned(", ".flag",
                                 ".all(", ".has(", "number("};
    std::map<std::string, int> rank = ranks();
    int checked = 0;
    for (const std::string& folder : built_folders(rank)) {
        for (const fs::path& file : sources_of(source_dir / folder)) {
            ++checked;
            std::istringstream lines(read_text(file));
            int number = 0;
            for (std::string line; std::getline(lines, line);) {
                ++number;
                std::string code = line.substr(0, line.find("//"));
                bool call = std::any_of(std::begin(calls), std::end(calls),
                                        [&](const char* c) { return code.find(c) != std::string::npos; });
                EXPECT_FALSE(call && std::regex_search(code, by_number))
                    << fs::relative(file, source_dir) << ":" << number << ": " << line;
            }
        }
    }
    EXPECT_GT(checked, 100);
}

// Comments explain the system in its own terms: a reader of the code has no
// design document beside it, so no source, test, benchmark or script cites
// one of its sections ("the [P]art's tests", "[P]art 12.114", "[p]iece-08").
TEST(comments, no_source_cites_a_design_document_section) {
    const std::regex citation(R"(\bthe [P]arts?\b|\b[P]arts? [0-9]+\.[0-9]+|\b[p]iece-[0-9]{2}\b)");
    std::vector<fs::path> files;
    for (const std::string& folder : built_folders(ranks())) {
        std::vector<fs::path> more = sources_of(source_dir / folder);
        files.insert(files.end(), more.begin(), more.end());
    }
    for (const char* dir : {"tests", "bench", "scripts"})
        for (const auto& e : fs::recursive_directory_iterator(source_dir / dir)) {
            std::string ext = e.path().extension().string();
            if (e.is_regular_file() && e.path().parent_path().filename() != "corpus" &&
                (is_source(e.path()) || ext == ".py" || ext == ".sh"))
                files.push_back(e.path());
        }
    for (const fs::path& file : files) {
        std::istringstream lines(read_text(file));
        int number = 0;
        for (std::string line; std::getline(lines, line);) {
            ++number;
            // The expression only where one of its words stands.
            bool candidate = line.find("art") != std::string::npos || line.find("iece-") != std::string::npos;
            EXPECT_FALSE(candidate && std::regex_search(line, citation))
                << fs::relative(file, source_dir) << ":" << number << ": " << line;
        }
    }
    EXPECT_GT(files.size(), 1000u);
}
