/*
 * Checks the text report on a connection, first the option wrapping on its own, then the whole
 * text and single sections against real SQLite files. What depends on the engine build, its
 * version and compile options, is asked of the linked library at run time, so the expectations
 * follow the engine in use. The whole-text test builds its options line with the same wrapping
 * function that the first test pins down with fixed strings. Sections are read back either as
 * complete line lists or through a helper that cuts out the lines below a header.
 */
#include "db/engine/ConnectionParams.h"
#include "db/catalogue/DatabaseInfoText.h"
#include "db/catalogue/InfoReport.h"
#include "db/dataset/TFDConnection.h"
#include "db/dataset/TFDQuery.h"

#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>

namespace rowsifter::db {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Matcher;
using ::testing::MatchesRegex;
using ::testing::StartsWith;
using test::TempDir;

const std::string kRule(32, '=');

// The option list of the engine in use, as the report must give it.
std::vector<std::string> engineOptions()
{
    // sqlite3_compileoption_get returns null past the last option, which ends the loop without a
    // count being known.
    std::vector<std::string> options;
    for (int i = 0; const char *option = sqlite3_compileoption_get(i); ++i)
        options.emplace_back(option);
    return options;
}

// The lines after `header` up to the next empty line or the end.
std::vector<std::string> linesUnder(const std::vector<std::string> &text, std::string_view header)
{
    auto at = std::find(text.begin(), text.end(), header);
    // EXPECT_NE records the failure but goes on, so the return below is what keeps ++at from
    // stepping past the end.
    EXPECT_NE(at, text.end()) << "no line " << header;
    if (at == text.end())
        return {};
    // The increment skips the header itself. For "H", "a", "", "b" and the header "H", the search
    // starts at "a", stops at the empty line and gives just "a".
    auto end = std::find(++at, text.end(), "");
    return {at, end};
}

std::vector<std::string> report(TFDConnection &connection,
                                const std::set<InfoReportItem> &items = allInfoReportItems())
{
    // The list starts with a stray line, so a report that appended instead of replacing would fail
    // the tests that compare complete lists.
    std::vector<std::string> list{"left over"};
    connection.GetInfoReport(list, items);
    return list;
}

TEST(WrapOptionListTest, BreaksBeforeAnOptionThatWouldPassFiftyCharacters)
{
    const std::string a24(24, 'a');
    const std::string b24(24, 'b');
    const std::string c25(25, 'c');
    const std::string l49(49, 'L');
    const std::string l50(50, 'M');
    struct Case {
        std::vector<std::string> options;
        std::string wrapped;
    };
    // The last case, traced: 23 characters and ";" make 24, the next 21 and ";" bring 46, and 34
    // more with their ";" would give 81, so the break falls before the third option. An option of
    // 50 needs 51 with its ";", so it breaks even when it comes first.
    const Case cases[] = {
        {{}, ""},
        {{"ONE"}, "ONE"},
        // 25 + 25 characters with their ";" fill a line exactly; one more does not fit.
        {{a24, b24}, a24 + ";" + b24},
        {{a24, c25}, a24 + ";\n  " + c25},
        // The count starts again after a break: the two blanks do not count.
        {{l49, a24, b24}, l49 + ";\n  " + a24 + ";" + b24},
        // An option of 49 characters fits a line of its own; one of 50 never shares a line.
        {{l49}, l49},
        {{l49, "Z"}, l49 + ";\n  Z"},
        {{l50}, "\n  " + l50},
        {{"A", l50, "B"}, "A;\n  " + l50 + ";\n  B"},
        {{"DEFAULT_CACHE_SIZE=8000", "DEFAULT_FILE_FORMAT=4", "DEFAULT_JOURNAL_SIZE_LIMIT=1048576"},
         "DEFAULT_CACHE_SIZE=8000;DEFAULT_FILE_FORMAT=4;\n  DEFAULT_JOURNAL_SIZE_LIMIT=1048576"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(wrapOptionList(c.options), c.wrapped) << ::testing::PrintToString(c.options);
}

// GoogleTest builds a new fixture object for each test, so no test sees the files of another.
class InfoReportTest : public ::testing::Test {
protected:
    TempDir dir;
};

TEST_F(InfoReportTest, DatabaseWithoutTablesGivesTheWholeTextLineByLine)
{
    const std::string path = dir.file("empty.db");
    TFDConnection connection;
    // The file does not exist yet and is created by this opening, which is why both name lists at
    // the end of the text stay empty.
    connection.Open(connectionStringFor(path));

    // Plain strings become equality matchers; only lines that vary with the machine or the build
    // are matched by shape. The comparison also covers order and number of lines, so a new report
    // line has to be added here.
    const std::vector<Matcher<std::string>> expected = {
        "==> 获取连接信息:",
        kRule, "Connection definition parameters", kRule,
        "DriverID=SQLite",
        "Database=" + path,
        kRule, "FireDAC info", kRule,
        MatchesRegex("Tool = .+"),
        MatchesRegex("FireDAC = .+"),
        MatchesRegex("Platform = .+ (32|64) bit"),
        StartsWith("Defines = "),
        kRule, "Client info", kRule,
        "Loading driver SQLite ...",
        StartsWith("DLL = "),
        std::string("Client version = ") + sqlite3_libversion(),
        "Compile options = " + wrapOptionList(engineOptions()),
        kRule, "Session info", kRule,
        "Current catalog = ",
        "Current schema = ",
        "Total changes = 0",
        "Database encoding = UTF8",
        "Encryption mode = <unencrypted>",
        "Cache size = 10000",
        "",
        "==> 获取数据库中的表名列表:",
        "",
        "==> 获取数据库中的查询名列表:",
    };
    const std::vector<std::string> text = databaseInfoText(connection);
    EXPECT_THAT(text, ElementsAreArray(expected));

    // The engine library named is a file that exists.
    const auto dll = std::find_if(text.begin(), text.end(), [](const std::string &line) {
        return line.rfind("DLL = ", 0) == 0;
    });
    // This must be an ASSERT, because the next line dereferences dll. The 6 is the length of "DLL
    // = ".
    ASSERT_NE(dll, text.end());
    EXPECT_TRUE(std::filesystem::exists(dll->substr(6))) << *dll;
}

TEST_F(InfoReportTest, ViewsAreListedUnderBothHeaders)
{
    const std::string path = dir.file("views.db");
    // AUTOINCREMENT makes SQLite add its own table sqlite_sequence, which must not turn up in the
    // lists expected below.
    test::createDatabase(path, R"sql(
        CREATE TABLE b(x);
        CREATE TABLE A(x);
        CREATE TABLE counter(id INTEGER PRIMARY KEY AUTOINCREMENT);
        CREATE VIEW "my view" AS SELECT x FROM b;
        CREATE VIEW a_view AS SELECT 1;
    )sql");
    TFDConnection connection;
    connection.Open(connectionStringFor(path));
    const std::vector<std::string> text = databaseInfoText(connection);
    // A quote character sorts before the letters, so the quoted name standing last shows that the
    // order does not go by the quoted text.
    EXPECT_THAT(linesUnder(text, kTableListHeader), ElementsAre("A", "a_view", "b", "counter", "\"my view\""));
    EXPECT_THAT(linesUnder(text, kViewListHeader), ElementsAre("a_view", "\"my view\""));
    EXPECT_EQ(text.back(), "\"my view\"");
}

TEST_F(InfoReportTest, NonAsciiPathIsShownUnchanged)
{
    // The semicolon separates parameters in a connection string, yet the report has to show the
    // bare path.
    const std::string path = dir.file("数据 库;x.db");
    TFDConnection connection;
    connection.Open(connectionStringFor(path));
    EXPECT_THAT(report(connection), Contains("Database=" + path));
}

TEST_F(InfoReportTest, TotalChangesCountsSinceTheConnectionWasOpened)
{
    const std::string path = dir.file("changes.db");
    TFDConnection connection;
    TFDQuery query(connection);
    connection.Open(connectionStringFor(path));
    // 3 rows inserted, 3 updated and 1 deleted make 7. The update turns 1, 2, 3 into 2, 3, 4, so
    // exactly one row matches x = 2; CREATE TABLE adds nothing.
    query.SQL().Text("CREATE TABLE t(x); INSERT INTO t VALUES (1), (2), (3); UPDATE t SET x = x + 1;"
                     "DELETE FROM t WHERE x = 2");
    query.ExecSQL();
    EXPECT_THAT(report(connection), Contains("Total changes = 7"));

    // The same file is opened again, but the count belongs to the SQLite handle and starts at 0
    // with a new one.
    connection.Open(connectionStringFor(path));
    EXPECT_THAT(report(connection), Contains("Total changes = 0"));
}

TEST_F(InfoReportTest, DatabaseEncodingNamesEachTextEncoding)
{
    const std::pair<const char *, const char *> cases[] = {
        {"UTF-8", "UTF8"}, {"UTF-16le", "UTF16-LE"}, {"UTF-16be", "UTF16-BE"}};
    for (const auto &[pragma, shown] : cases) {
        const std::string path = dir.file(std::string(pragma) + ".db");
        test::createDatabase(path, std::string("PRAGMA encoding = '") + pragma + "'; CREATE TABLE t(x);");
        TFDConnection connection;
        connection.Open(connectionStringFor(path));
        EXPECT_THAT(report(connection), Contains(std::string("Database encoding = ") + shown)) << pragma;
    }
}

TEST_F(InfoReportTest, PasswordsAreMaskedAndParametersKeepTheirOrder)
{
    const std::string path = dir.file("secret.db");
    TFDConnection connection;
    // The second name only contains the word, in another case, and is masked as well. Values of
    // six and five letters both show five asterisks, so the mask does not give away the length.
    connection.SetConnectionString("DriverID=SQLite; Password=secret; NewPASSWORD=other; User_Name=me; Database=" + path);
    const std::vector<std::string> lines = report(connection, {InfoReportItem::ConnectionDefinition});
    EXPECT_THAT(lines, ElementsAre(kRule, "Connection definition parameters", kRule, "DriverID=SQLite",
                                   "Password=*****", "NewPASSWORD=*****", "User_Name=me", "Database=" + path));
    EXPECT_FALSE(connection.Connected()) << "a report never opens the connection";
    EXPECT_FALSE(std::filesystem::exists(path)) << "nor creates the file";
}

TEST_F(InfoReportTest, ReportsOnlyTheAskedSectionsInTheirOrder)
{
    TFDConnection connection;
    connection.SetConnectionString("");
    connection.Open();
    // Session is written first but must come second in the report; a std::set does not keep the
    // written order.
    const std::vector<std::string> lines =
        report(connection, {InfoReportItem::Session, InfoReportItem::ConnectionDefinition});
    // Stops the test here if the list is short, since begin() + 8 would otherwise point past its
    // end.
    ASSERT_GE(lines.size(), 8u);
    // No parameters at all: the section has nothing to say.
    EXPECT_THAT(std::vector<std::string>(lines.begin(), lines.begin() + 8),
                ElementsAre(kRule, "Connection definition parameters", kRule, "Not accessible.", kRule, "Session info",
                            kRule, "Current catalog = "));
    // Each section header has two rules, so two sections make 4; a third section would make 6.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kRule), 4);
}

TEST_F(InfoReportTest, AClosedConnectionIsReportedAsSuchAndNeitherOpenedNorCreated)
{
    const std::string path = dir.file("never opened.db");
    TFDConnection connection;
    connection.SetConnectionString(connectionStringFor(path));
    std::vector<std::string> lines;
    // The returned value is empty even for a closed connection; that state is told in the report's
    // own lines.
    EXPECT_TRUE(connection.GetInfoReport(lines, allInfoReportItems()).empty());
    EXPECT_FALSE(connection.Connected());
    EXPECT_FALSE(std::filesystem::exists(path));
    // The lines start after the title, so the lower rule of the header comes first. Nothing
    // follows the message, so the session section is also the last one.
    EXPECT_THAT(linesUnder(lines, "Session info"), ElementsAre(kRule, "Not connected to DBMS."));
    EXPECT_THAT(lines, Contains("Client info"));
    EXPECT_THAT(lines, Contains("Database=" + path));
}

} // namespace
} // namespace rowsifter::db
