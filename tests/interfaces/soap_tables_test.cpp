// Table rows over SOAP: DBSet, DBGet, DBIndex and DBSearch on the tables
// open to direct access, and what they refuse.
#include <gtest/gtest.h>

#include <string>

#include "soap_fixture.h"

namespace {

using soap_tables = soap_world;

// The Index texts of a reply, each followed by a blank.
std::string indexes(const std::string& reply) {
    std::string out;
    for (size_t at = reply.find("<Index>"); at != std::string::npos; at = reply.find("<Index>", at + 1))
        out += reply.substr(at + 7, reply.find("</Index>", at) - at - 7) + " ";
    return out;
}

}  // namespace

// DBSet makes, changes and deletes one row as sent; DBGet reads the named
// columns once each, in name order, escaped and in clear.
TEST_F(soap_tables, set_and_get_rows) {
    db_table& extensions = memory_table(table_id::extensions);
    const uint32_t rows = extensions.row_count();
    int32_t made = index_of(
        post("<DBSet><Table>extensions</Table><Index>0</Index><Column><Name>web_pass</Name>"
             "<Value>w&lt;1Zx-9qK</Value></Column><Column><Name>password</Name><Value>P1-kw8Rm!x</Value></Column>"
             "<Column><Name>nothing</Name><Value>x</Value></Column></DBSet>"));
    ASSERT_NE(made, 0);
    EXPECT_EQ(extensions.row_count(), rows + 1);
    EXPECT_EQ(text(extensions.get(made, str("web_pass"))), "w<1Zx-9qK");
    EXPECT_EQ(text(extensions.get(made, str("password"))), "P1-kw8Rm!x");
    std::string got = post("<DBGet><Table>extensions</Table><Index>" + std::to_string(made) +
                           "</Index><Column><Name>web_pass</Name></Column><Column><Name>password</Name></Column>"
                           "<Column><Name>password</Name></Column><Column><Name>nothing</Name></Column>"
                           "<Column><Name>cfa</Name></Column></DBGet>")
                          .reply;
    EXPECT_NE(
        got.find(
            "<sns:DBGetResponse><Column><Name>cfa</Name><Value></Value></Column><Column><Name>password"
            "</Name><Value>P1-kw8Rm!x</Value></Column><Column><Name>web_pass</Name><Value>w&lt;1Zx-9qK</Value></Column>"
            "</sns:DBGetResponse>"),
        std::string::npos)
        << got;

    // Refused names, a negative Index, and Index 0 without columns change
    // nothing and answer the request's Index.
    const std::string a40_id = std::to_string(a40);
    struct {
        std::string request;
        std::string index;
    } refused[] = {
        {"<Table>extensions</Table><Index>0</Index>", "0"},
        {"<Table>extensions</Table><Index>-3</Index><Column><Name>cfa</Name><Value>1</Value></Column>", "-3"},
        {"<Table>admins</Table><Index>1</Index><Column><Name>name</Name><Value>x</Value></Column>", "1"},
        {"<Table>Users</Table><Index>" + a40_id + "</Index>", a40_id},
        {"<Table>extlog</Table><Index>0</Index><Column><Name>m</Name><Value>x</Value></Column>", "0"},
    };
    for (const auto& c : refused)
        EXPECT_EQ(field(post("<DBSet>" + c.request + "</DBSet>").reply, "Index"), c.index) << c.request;
    EXPECT_TRUE(memory_table(table_id::users).exists(a40));
    EXPECT_EQ(extensions.row_count(), rows + 1);
    EXPECT_EQ(post("<DBGet><Table>admins</Table><Index>1</Index><Column><Name>name</Name></Column></DBGet>")
                  .reply.find("<Column>"),
              std::string::npos);

    // A session below system administrator is not served at all.
    EXPECT_EQ(post("<DBSet><Table>extensions</Table><Index>" + std::to_string(made) + "</Index></DBSet>",
                   session_level_domain_admin, domain)
                  .reply,
              "");
    EXPECT_TRUE(extensions.exists(made));
    // Without columns the row goes.
    EXPECT_EQ(index_of(post("<DBSet><Table>extensions</Table><Index>" + std::to_string(made) +
                            "</Index><Column><Name></Name><Value>x</Value></Column></DBSet>")),
              made);
    EXPECT_FALSE(extensions.exists(made));
}

// DBIndex tells the next id; DBSearch pages through the matches from
// either end, listing them in ascending order.
TEST_F(soap_tables, next_ids_and_searches) {
    EXPECT_EQ(field(post("<DBIndex><Table>wipers</Table></DBIndex>").reply, "Index"), "1");
    EXPECT_EQ(field(post("<DBIndex><Table>admins</Table></DBIndex>").reply, "Index"), "(none)");
    db_table& book = memory_table(table_id::adrbook);
    for (int i = 1; i <= 10; ++i)
        row(table_id::adrbook, {{"domain", std::to_string(domain)}, {"name", i % 2 ? "odd" : "even"}});
    ASSERT_EQ(book.row_count(), 10u);
    const std::string by_domain = "<Column><Name>domain</Name><Value>" + std::to_string(domain) + "</Value></Column>";
    struct {
        std::string request;
        const char* ids;
    } cases[] = {
        {"<Skip>2</Skip><Max>3</Max>", "3 4 5 "},
        {"<Skip>2</Skip><Max>3</Max><Back>true</Back>", "6 7 8 "},
        {"<Skip>2</Skip><Max>3</Max><Back>True</Back>", "3 4 5 "},
        {"<Skip>-4</Skip><Max>2</Max>", "1 2 "},
        {"<Max>0</Max>", ""},
        {"<Skip>9</Skip>", "10 "},
        {"<Skip>1</Skip><Max>2</Max>" + by_domain + "<Column><Name>name</Name><Value>odd</Value></Column>", "3 5 "},
        {by_domain + "<Column><Name>name</Name><Value>even</Value></Column><Back>true</Back><Max>1</Max>", "10 "},
        {"<Column><Name>colour</Name><Value>x</Value></Column>", ""},
        {by_domain + "<Column><Name>name</Name><Value>odd</Value></Column><Column><Name>fax</Name><Value></Value>"
                     "</Column><Column><Name>first</Name><Value></Value></Column>",
         ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(indexes(post("<DBSearch><Table>adrbook</Table>" + c.request + "</DBSearch>").reply), c.ids)
            << c.request;
    EXPECT_EQ(indexes(post("<DBSearch><Table>Adrbook</Table></DBSearch>").reply), "");
}
