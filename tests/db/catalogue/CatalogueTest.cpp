/*
 * Checks the names a user sees for tables, views and fields, first as plain functions and then
 * through an open connection. The display tests feed fixed strings to displayName and
 * isDisplayKeyword. The listing tests build a small SQLite database whose names are awkward on
 * purpose, open it, and compare what GetTableNames and GetFieldNames write into the caller's
 * vector. Table entries carry both a bare and a display name, while field lists are bare strings.
 * The last test repeats the listings on copies of two Chinook databases.
 */
#include "db/catalogue/Catalogue.h"
#include "db/dataset/TFDConnection.h"
#include "db/engine/ConnectionParams.h"

#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

namespace rowsifter::db {
namespace {

using test::TempDir;

TEST(DisplayName, EnclosesWhatIsNotAPlainNonKeywordName)
{
    // The enclosing pair depends on what the name contains: double quotes by default, brackets
    // once it holds a double quote, backticks once it also holds a bracket, and nothing when all
    // three occur. A name already enclosed stays as it is, except the two-character name of bare
    // quotes, which encloses nothing and so becomes [""].
    const std::pair<std::string, std::string> cases[] = {
        {"b", "b"},
        {"_x", "_x"},
        {"a$#1", "a$#1"},
        {"orders", "orders"},
        {"9t", "\"9t\""},
        {"表", "\"表\""},
        {"order", "\"order\""},
        {"OrDeR", "\"OrDeR\""},
        {"current_timestamp", "\"current_timestamp\""},
        {"my table", "\"my table\""},
        {"a-b", "\"a-b\""},
        {"a\"b", "[a\"b]"},
        {"a\"[b", "`a\"[b`"},
        {"a\"]b", "`a\"]b`"},
        {"a\"[`b", "a\"[`b"},
        {"\"quoted\"", "\"quoted\""},
        {"[x]", "[x]"},
        {"`x`", "`x`"},
        {"\"\"", "[\"\"]"},
    };
    for (const auto &[bare, display] : cases)
        EXPECT_EQ(displayName(bare), display) << bare;
}

TEST(DisplayName, KnowsTheKeywordsRegardlessOfCase)
{
    for (const char *word : {"ABORT", "where", "Vacuum", "autoincrement", "notnull", "temporary"})
        EXPECT_TRUE(isDisplayKeyword(word)) << word;
    // SQLite itself knows WINDOW and RETURNING as keywords, but this list leaves them out, so such
    // names are displayed without quotes.
    for (const char *word : {"orders", "id", "rowid", "window", "returning", ""})
        EXPECT_FALSE(isDisplayKeyword(word)) << word;
}

// Members are destroyed in reverse order, so the connection goes before the directory that holds
// its database file.
class CatalogueListing : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = dir.file("catalogue.db");
        // AUTOINCREMENT makes SQLite create its own sqlite_sequence table, which the scope tests
        // rely on. my_sqlite_log has the engine prefix only in the middle and must count as a user
        // table.
        test::createDatabase(path, R"sql(
            CREATE TABLE b(x);
            CREATE TABLE A(x);
            CREATE TABLE _x(x);
            CREATE TABLE "9t"(x);
            CREATE TABLE "表"(x);
            CREATE TABLE my_sqlite_log(x);
            CREATE TABLE counter(id INTEGER PRIMARY KEY AUTOINCREMENT, v);
            INSERT INTO counter(v) VALUES (1);
            CREATE TABLE "order"("编号" INTEGER, name TEXT, "order" INT);
            CREATE VIEW v_all AS SELECT "编号", name FROM "order";
            CREATE VIEW Zed AS SELECT 1 AS one, 'x' || 'y' AS two;
        )sql");
        connection.Open(connectionStringFor(path));
    }

    std::vector<std::string> displayed(const std::vector<CatalogName> &names)
    {
        std::vector<std::string> out;
        for (const auto &name : names)
            out.push_back(name.displayName);
        return out;
    }

    TempDir dir;
    std::string path;
    TFDConnection connection;
};

TEST_F(CatalogueListing, TableListMixesTablesAndViewsInNameOrderWithoutEngineTables)
{
    std::vector<CatalogName> tables;
    connection.GetTableNames("", "", "", tables, {ObjectScope::osMy},
                             {TableKind::tkSynonym, TableKind::tkTable, TableKind::tkView}, true);
    // Sorting goes by the bare name, so "order" stands between my_sqlite_log and v_all despite its
    // quote. Letters compare without case, and the underscore follows Z, as it does when letters
    // are folded to capitals.
    EXPECT_EQ(displayed(tables), (std::vector<std::string>{"\"9t\"", "A", "b", "counter", "my_sqlite_log",
                                                           "\"order\"", "v_all", "Zed", "_x", "\"表\""}));
    EXPECT_EQ(tables[5].bareName, "order");
    EXPECT_EQ(tables[9].bareName, "表");
}

TEST_F(CatalogueListing, ViewListHoldsOnlyTheViews)
{
    // The stale entry shows that the call replaces the vector's content instead of appending to
    // it.
    std::vector<CatalogName> views{{"stale", "stale"}};
    connection.GetTableNames("", "", "", views, {}, {TableKind::tkView}, true);
    EXPECT_EQ(displayed(views), (std::vector<std::string>{"v_all", "Zed"}));
}

TEST_F(CatalogueListing, AnEmptyScopeSetKeepsTheEngineTables)
{
    std::vector<CatalogName> tables;
    connection.GetTableNames("", "", "", tables, {}, {TableKind::tkTable}, true);
    // With no scope given nothing is filtered out, so sqlite_sequence appears here although the
    // osMy listing lacks it.
    EXPECT_NE(std::find(tables.begin(), tables.end(), CatalogName{"sqlite_sequence", "sqlite_sequence"}),
              tables.end());
}

TEST_F(CatalogueListing, FieldListIsBareNamesInColumnOrder)
{
    std::vector<std::string> fields{"stale"};
    // The table is passed by its bare name, without quotes, and the field called order comes back
    // unquoted too, unlike in a table list.
    connection.GetFieldNames("", "", "order", "", fields);
    EXPECT_EQ(fields, (std::vector<std::string>{"编号", "name", "order"}));

    connection.GetFieldNames("", "", "Zed", "", fields);
    EXPECT_EQ(fields, (std::vector<std::string>{"one", "two"}));

    // An unknown table gives an empty list, not an exception, and the fields left from the
    // previous call are cleared.
    connection.GetFieldNames("", "", "no such table", "", fields);
    EXPECT_TRUE(fields.empty());

    // Generated columns are fields like the others; a virtual table's hidden columns are none.
    connection.ExecSQL("CREATE TABLE g(a, twice AS (a * 2), b, label AS ('#' || a) STORED);"
                       "CREATE VIRTUAL TABLE ft USING fts5(title, body);");
    connection.GetFieldNames("", "", "g", "", fields);
    EXPECT_EQ(fields, (std::vector<std::string>{"a", "twice", "b", "label"}));
    // FTS5 adds hidden columns to its tables, one named after the table and one named rank;
    // neither may show up here.
    connection.GetFieldNames("", "", "ft", "", fields);
    EXPECT_EQ(fields, (std::vector<std::string>{"title", "body"}));
}

TEST(ChinookCatalogue, ListsItsElevenTablesAndTheFieldsOfTrack)
{
    TempDir dir;
    for (const char *file : {"Chinook_Sqlite.sqlite", "Chinook_AutoInc.sqlite"}) {
        // A fresh connection for each file keeps the second listing independent of the first.
        TFDConnection connection;
        connection.Open(connectionStringFor(test::copyChinook(dir.path(), file)));
        std::vector<CatalogName> tables;
        connection.GetTableNames("", "", "", tables, {ObjectScope::osMy},
                                 {TableKind::tkSynonym, TableKind::tkTable, TableKind::tkView}, true);
        std::vector<std::string> names;
        for (const auto &t : tables)
            names.push_back(t.displayName);
        EXPECT_EQ(names, (std::vector<std::string>{"Album", "Artist", "Customer", "Employee", "Genre", "Invoice",
                                                   "InvoiceLine", "MediaType", "Playlist", "PlaylistTrack", "Track"}))
            << file;

        std::vector<std::string> fields;
        connection.GetFieldNames("", "", "Track", "", fields);
        EXPECT_EQ(fields, (std::vector<std::string>{"TrackId", "Name", "AlbumId", "MediaTypeId", "GenreId", "Composer",
                                                    "Milliseconds", "Bytes", "UnitPrice"}));
    }
}

} // namespace
} // namespace rowsifter::db
