/*
 * Checks how a result column gets its field kind from its declared type, its name and the first
 * row's value. The first tests call fieldKindOf directly with tables of inputs and compare the
 * outcome, mostly as the text kindName gives. The fixture tests then run real queries and read the
 * kinds from the opened result, where SQLite supplies the declared types and values. In both, a
 * declared type takes precedence over the value, and a column with neither ends up as a wide
 * string.
 */
#include "db/engine/ConnectionParams.h"
#include "db/catalogue/FieldKind.h"
#include "db/dataset/TFDConnection.h"
#include "db/dataset/TFDQuery.h"

#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <optional>

namespace rowsifter::db {
namespace {

using test::TempDir;

// The expected kind is written as kindName prints it, with the size or the precision and scale in
// parentheses, so one string checks them together.
struct DeclaredCase {
    const char *declaredType;
    const char *kind;
};

// Every base name of the type rule, with the qualifier and size variants that change the kind.
const DeclaredCase kDeclaredCases[] = {
    {"BIT", "Boolean"}, {"BOOL", "Boolean"}, {"BOOLEAN", "Boolean"}, {"LOGICAL", "Boolean"}, {"YESNO", "Boolean"},

    {"TINYINT", "Int8"}, {"SHORTINT", "Int8"}, {"INT8", "Int8"}, {"TINYINT UNSIGNED", "UInt8"},
    {"BYTE", "UInt8"}, {"UINT8", "UInt8"}, {"BYTE UNSIGNED", "UInt8"},
    {"SMALLINT", "Int16"}, {"INT16", "Int16"}, {"SMALLINT UNSIGNED", "UInt16"},
    {"WORD", "UInt16"}, {"UINT16", "UInt16"}, {"YEAR", "UInt16"},
    {"MEDIUMINT", "Int32"}, {"INTEGER", "Int32"}, {"INT", "Int32"}, {"INT32", "Int32"},
    {"INTEGER UNSIGNED", "UInt32"}, {"int(11) unsigned zerofill", "UInt32"},
    {"LONGWORD", "UInt32"}, {"UINT32", "UInt32"},
    {"BIGINT", "Int64"}, {"INT64", "Int64"}, {"COUNTER", "Int64"}, {"AUTOINCREMENT", "Int64"},
    {"IDENTITY", "Int64"}, {"BIGINT UNSIGNED", "UInt64"},
    {"LONGLONGWORD", "UInt64"}, {"UINT64", "UInt64"},

    // "UNSIGNED" in front moves behind the words that follow it.
    {"UNSIGNED BIGINT", "UInt64"}, {"unsigned tinyint", "UInt8"}, {"UNSIGNED", "WideString(32767)"},
    {"UNSIGNED BIG INT", "WideString(32767)"},

    {"FLOAT", "Double"}, {"REAL", "Double"}, {"DOUBLE", "Double"}, {"DOUBLE PRECISION", "Double"},
    {"SINGLE", "Single"}, {"SINGLE PRECISION", "Single"}, {"DOUBLE COMPLEX", "WideString(32767)"},
    {"FLOAT(16)", "Double"}, {"FLOAT(17)", "Decimal(17,0)"}, {"DOUBLE(20,4)", "Decimal(20,4)"},
    {"SINGLE(18)", "Decimal(18,0)"},

    // Decimals of scale 0 become the narrowest integer that holds the digits.
    {"DECIMAL(5,2)", "Decimal(5,2)"}, {"DECIMAL( 7 , 3 )", "Decimal(7,3)"}, {"DEC(3,1)", "Decimal(3,1)"},
    {"NUMERIC", "Int64"}, {"NUMBER", "Int64"}, {"DECIMAL(5,0)", "Int32"},
    {"NUMERIC(2)", "Int8"}, {"NUMERIC(3)", "Int16"}, {"NUMERIC(4)", "Int16"}, {"NUMERIC(5)", "Int32"},
    {"NUMERIC(9)", "Int32"}, {"NUMERIC(10)", "Int64"}, {"NUMERIC(20)", "Int64"},
    {"NUMERIC(21)", "Decimal(21,0)"},
    {"NUMERIC(3) UNSIGNED", "UInt8"}, {"NUMERIC(4) UNSIGNED", "UInt16"}, {"NUMERIC(5) UNSIGNED", "UInt16"},
    {"NUMERIC(6) UNSIGNED", "UInt32"}, {"NUMERIC(10) UNSIGNED", "UInt32"}, {"NUMERIC UNSIGNED", "UInt32"},
    {"NUMERIC(11) UNSIGNED", "UInt64"}, {"NUMERIC(21) UNSIGNED", "UInt64"},
    {"NUMERIC(22) UNSIGNED", "Decimal(22,0)"}, {"DECIMAL(8,2) UNSIGNED", "Decimal(8,2)"},

    {"MONEY", "Currency"}, {"SMALLMONEY", "Currency"}, {"CURRENCY", "Currency"}, {"FINANCIAL", "Currency"},
    {"DATE", "Date"}, {"SMALLDATE", "Date"}, {"DATETIME", "DateTime"}, {"SMALLDATETIME", "DateTime"},
    {"TIMESTAMP", "TimeStamp"}, {"TIME", "Time"}, {"INTERVAL", "Interval"},

    {"CHAR", "FixedString(32767)"}, {"CHARACTER(10)", "FixedString(10)"}, {"CHAR VARYING", "String(32767)"},
    {"CHARACTER VARYING(30)", "String(30)"}, {"CHAR BINARY", "WideString(32767)"},
    {"VARCHAR(20)", "String(20)"}, {"varchar (20)", "String(20)"}, {"VARCHAR", "String(32767)"},
    {"VARCHAR2(8)", "String(8)"}, {"TYNITEXT", "String(32767)"},
    {"NCHAR", "FixedWideString(1)"}, {"NCHAR(5)", "FixedWideString(5)"},
    {"NATIONAL CHAR", "FixedWideString(1)"}, {"NATIONAL CHARACTER(3)", "FixedWideString(3)"},
    {"NATIONAL CHAR VARYING(9)", "WideString(9)"}, {"NATIONAL CHARACTER VARYING", "WideString(32767)"},
    {"NATIONAL VARYING CHAR", "WideString(32767)"}, {"NATIONAL VARYING CHARACTER(4)", "WideString(4)"},
    {"NATIONAL TEXT", "WideMemo"}, {"NATIONAL", "WideString(32767)"},
    {"NVARCHAR", "WideString(32767)"}, {"NVARCHAR(70)", "WideString(70)"}, {"NVARCHAR2(4)", "WideString(4)"},
    {"STRING", "WideString(32767)"},

    {"RAW", "Bytes(32767)"}, {"TYNIBLOB", "Bytes(32767)"}, {"VARBINARY(16)", "Bytes(16)"},
    {"BINARY", "Bytes(32767)"}, {"BINARY(8)", "Bytes(8)"}, {"BINARY VARYING(8)", "Bytes(8)"},
    {"BINARY LARGE OBJECT", "WideString(32767)"},

    {"BLOB", "Blob"}, {"MEDIUMBLOB", "Blob"}, {"LONGBLOB", "Blob"}, {"TINYBLOB", "Blob"},
    {"LONGVARBINARY", "Blob"}, {"GENERAL", "Blob"}, {"OLEOBJECT", "Blob"}, {"IMAGE", "Blob"},
    {"GRAPHIC", "Blob"}, {"PICTURE", "Blob"}, {"PHOTO", "Blob"}, {"LONG BINARY", "Blob"}, {"LONG RAW", "Blob"},
    {"BLOB(100)", "Bytes(100)"}, {"BLOB(32766)", "Bytes(32766)"}, {"BLOB(32767)", "Blob"},

    {"MEDIUMTEXT", "Memo"}, {"LONGTEXT", "Memo"}, {"TINYTEXT", "Memo"}, {"CLOB", "Memo"}, {"MEMO", "Memo"},
    {"NOTE", "Memo"}, {"LONGCHAR", "Memo"}, {"LONGVARCHAR", "Memo"}, {"LONG", "Memo"}, {"LONG TEXT", "Memo"},
    {"CLOB(100)", "String(100)"}, {"CLOB(32767)", "Memo"}, {"LONG VARCHAR", "WideString(32767)"},

    {"TEXT", "WideMemo"}, {"text", "WideMemo"}, {"NTEXT", "WideMemo"}, {"WTEXT", "WideMemo"},
    {"NCLOB", "WideMemo"}, {"NMEMO", "WideMemo"}, {"LONGWCHAR", "WideMemo"}, {"LONGWVARCHAR", "WideMemo"},
    {"HTML", "WideMemo"}, {"LONG NTEXT", "WideMemo"}, {"LONG WTEXT", "WideMemo"},
    {"TEXT(100)", "WideString(100)"}, {"TEXT(32767)", "WideString(32767)"}, {"TEXT(32768)", "WideMemo"},

    {"XML", "XML"}, {"XMLTYPE", "XML"}, {"XMLDATA", "XML"}, {"GUID", "GUID"}, {"UNIQUEIDENTIFIER", "GUID"},

    {"JSON", "WideString(32767)"}, {"VARCHAR(abc)", "String(32767)"}, {"", "WideString(32767)"},
};

// The column name c is not a row id name and the null pointer stands for no first value, so the
// declared type alone decides.
TEST(FieldKindTest, DeclaredTypesGiveTheirKinds)
{
    // Limits worth knowing before changing the rule: NUMERIC(2) still fits Int8, 3 and 4 digits
    // need Int16, 5 to 9 Int32, 10 to 20 Int64, and 21 stays Decimal. Unsigned limits differ, with
    // 10 digits giving UInt32 and 22 the first Decimal. Bare NUMERIC behaves like 10 digits in
    // both forms. FLOAT turns from Double to Decimal between 16 and 17 digits. Size limits are not
    // uniform either: BLOB(32767) is already a Blob, while TEXT(32767) is still a sized string and
    // only 32768 makes it a WideMemo.
    for (const DeclaredCase &c : kDeclaredCases)
        EXPECT_EQ(kindName(fieldKindOf("c", c.declaredType, nullptr)), c.kind) << "declared type " << c.declaredType;
}

// Compares the structures themselves, so a number stored in the wrong member is caught even if the
// printed text looked right.
TEST(FieldKindTest, KindsCarrySizePrecisionAndScale)
{
    EXPECT_EQ(fieldKindOf("c", "VARCHAR(20)", nullptr), (FieldKind{FieldType::String, 20, 0, 0}));
    // The two numbers of a decimal go to precision and scale, and the size stays 0; for
    // VARCHAR(20) it is the other way round.
    EXPECT_EQ(fieldKindOf("c", "NUMERIC(12,3)", nullptr), (FieldKind{FieldType::Decimal, 0, 12, 3}));
    EXPECT_EQ(fieldKindOf("c", "INTEGER", nullptr), (FieldKind{FieldType::Int32, 0, 0, 0}));
    // An unrecognised type yields the default-constructed kind, which therefore serves as the
    // fallback.
    EXPECT_EQ(fieldKindOf("c", "FOO", nullptr), FieldKind{});
}

// A row holding NULL (an empty Value) and no row at all (nullopt) are separate inputs, although
// both lead to the same fallback kind.
struct ValueCase {
    const char *columnName;
    const char *declaredType;
    std::optional<Value> firstValue; // nullopt: no row at all
    const char *kind;
};

TEST(FieldKindTest, RowIdNamesAndFirstValuesDecideWhereTheTypeDoesNot)
{
    // The row id rule ignores case but needs the base type INTEGER: rowid declared INT stays
    // Int32. It also overrides UNSIGNED, so Oid as INTEGER UNSIGNED gives Int64, not UInt32. The
    // rowid case without a type gets its Int64 from the integer value.
    const ValueCase cases[] = {
        // Only the row id's own names make an INTEGER column 64-bit.
        {"ROWID", "INTEGER", std::nullopt, "Int64"},
        {"_rowid_", "integer", std::nullopt, "Int64"},
        {"Oid", "INTEGER UNSIGNED", std::nullopt, "Int64"},
        {"id", "INTEGER", std::nullopt, "Int32"},
        {"rowid", "INT", std::nullopt, "Int32"},
        {"my_rowid", "INTEGER", std::nullopt, "Int32"},
        // Without a declared type, the storage class of the first row's value.
        {"count(*)", "", Value{std::int64_t{3}}, "Int64"},
        {"e", "", Value{2.5}, "Double"},
        {"e", "", Value{std::string("x")}, "WideString(32767)"},
        {"e", "", Value{Blob{{0x01}}}, "Blob"},
        {"e", "", Value{}, "WideString(32767)"},
        {"e", "", std::nullopt, "WideString(32767)"},
        {"rowid", "", Value{std::int64_t{1}}, "Int64"},
        // A declared type wins over the value.
        {"t", "TEXT", Value{std::int64_t{3}}, "WideMemo"},
    };
    for (const ValueCase &c : cases) {
        // fieldKindOf takes a pointer, null when there is no row. The pointer refers into the
        // cases array, which outlives the call.
        const Value *first = c.firstValue ? &*c.firstValue : nullptr;
        EXPECT_EQ(kindName(fieldKindOf(c.columnName, c.declaredType, first)), c.kind)
            << c.columnName << " declared '" << c.declaredType << "'";
    }
}

// Runs queries against a real database file, so the declared types come from SQLite and not from
// literals in the test.
class ResultKindsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The rows are chosen so that the first one matters: untyped holds 2.5 and then a text,
        // and plain starts with NULL before its 5.
        test::createDatabase(path, R"sql(
            CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, code VARCHAR(20), price DECIMAL(5,2),
                           big UNSIGNED BIGINT, untyped);
            INSERT INTO t VALUES (1, 'a', 'x', 1.5, 7, 2.5), (2, 'b', 'y', 2, 8, 'z');
            CREATE TABLE plain(x);
            INSERT INTO plain VALUES (NULL), (5);
            CREATE VIEW totals AS SELECT count(*) AS n, name, max(code) AS top FROM t GROUP BY name;
        )sql");
        connection.Open(connectionStringFor(path));
    }

    // Opens the statement and returns the kind of each result column in select order. Kinds are
    // read after Open because a column without a declared type needs the first row. The same query
    // object is reused, so a later call replaces the earlier SQL and result.
    std::vector<std::string> kindsOf(const std::string &sql)
    {
        query.SQL().Text(sql);
        query.Open();
        std::vector<std::string> kinds;
        for (const ColumnInfo &column : query.Result()->columns())
            kinds.push_back(kindName(column.kind));
        return kinds;
    }

    // Declaration order matters: path is initialised from dir, and query is bound to connection,
    // so each must follow the member it uses. Destruction runs the other way, query first.
    TempDir dir;
    std::string path = dir.file("kinds.db");
    TFDConnection connection;
    TFDQuery query{connection};
};

TEST_F(ResultKindsTest, EveryColumnOfAnOpenedQueryHasItsKind)
{
    // The primary key is Int32 because the column is called id, not by a row id name. The untyped
    // column is Double from its first value 2.5, whatever the second row holds.
    EXPECT_EQ(kindsOf("SELECT * FROM t"),
              (std::vector<std::string>{"Int32", "WideMemo", "String(20)", "Decimal(5,2)", "UInt64", "Double"}));
    // Column x has no declared type and NULL in the first row, so it becomes a wide string
    // although the next row holds 5. The selected literals take their kind from their own storage
    // class, and the NULL literal falls back like x.
    EXPECT_EQ(kindsOf("SELECT rowid, x, count(*) OVER () AS c, 'x' AS s, x'01' AS b, NULL AS z FROM plain"),
              (std::vector<std::string>{"Int64", "WideString(32767)", "Int64", "WideString(32767)", "Blob",
                                        "WideString(32767)"}));
    // A view's expression columns have no declared type; its plain columns keep theirs.
    EXPECT_EQ(kindsOf("SELECT * FROM totals"), (std::vector<std::string>{"Int64", "WideMemo", "WideString(32767)"}));
}

TEST_F(ResultKindsTest, AnEmptyResultKeepsDeclaredKindsAndLeavesExpressionsWideStrings)
{
    // WHERE 0 returns no rows, so there is no value to look at: 1 + 1 would be Int64 with a row,
    // but here it falls back to the wide string. The name and price columns need no row, as their
    // types are declared.
    EXPECT_EQ(kindsOf("SELECT name, price, 1 + 1 AS e FROM t WHERE 0"),
              (std::vector<std::string>{"WideMemo", "Decimal(5,2)", "WideString(32767)"}));
}

TEST_F(ResultKindsTest, OnlyTheFirstRowDecidesAndLaterPacketsChangeNothing)
{
    // 60 rows: the first NULL, the rest integers, fetched over two packets.
    query.SQL().Text("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60) "
                     "SELECT CASE WHEN i = 1 THEN NULL ELSE i END AS v, CASE WHEN i = 1 THEN 1 ELSE 'x' END AS w "
                     "FROM n");
    // Open settles the kinds from the first row; FetchAll then brings in the remaining rows, whose
    // values would suggest other kinds.
    query.Open();
    query.FetchAll();
    // Confirms that the later rows really arrived; without them the checks below would prove
    // nothing about later packets.
    ASSERT_EQ(query.Result()->fetchedCount(), 60u);
    // Column v keeps the fallback kind of its leading NULL although 59 integers follow.
    EXPECT_EQ(query.Result()->columns()[0].kind, FieldKind{});
    // The opposite case: w starts with the integer 1 and stays Int64 although the other 59 rows
    // hold text.
    EXPECT_EQ(kindName(query.Result()->columns()[1].kind), "Int64");
}

} // namespace
} // namespace rowsifter::db
