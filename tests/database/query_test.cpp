/*
 * Checks the query layer on a live store: Get maps a result row onto Row through the column-name
 * table rowFields, fails when a column has no field, reads values of another type as SQLite
 * converts them and binds parameters in order by their kind, while Exec returns the rowid of the
 * row it inserted.
 */
#include "database/query.h"

#include <gtest/gtest.h>

#include <array>

#include "database/database.h"
#include "raw_db.h"
#include "support/temp_dir.h"

namespace database {
namespace {

struct Row {
  int64_t Number = 0;
  std::string Text;
  NullString Maybe;
};

constexpr std::array<Field<Row>, 3> rowFields{{
    {"number", &Row::Number},
    {"text_column", &Row::Text},
    {"maybe", &Row::Maybe},
}};

class QueryTest : public testing::Test {
 protected:
  testing_support::TempDir dir_;
  Pool& db_ = GetDB();
};

TEST_F(QueryTest, ColumnThatNoFieldTakesFailsTheRow) {
  auto row = Get<Row>(db_, "SELECT 1 AS number, 2 AS other", rowFields);
  ASSERT_FALSE(row);
  EXPECT_EQ(row.error().text, "sql: no field for column \"other\"");
}

TEST_F(QueryTest, ValuesOfTheOtherKindReadAsSQLiteConvertsThem) {
  auto row = Get<Row>(db_, "SELECT '42abc' AS number, 7 AS text_column, 2.5 AS maybe", rowFields);
  ASSERT_TRUE(row) << row.error().text;
  EXPECT_EQ(row->Number, 42);
  EXPECT_EQ(row->Text, "7");
  EXPECT_EQ(row->Maybe.String, "2.5");
  EXPECT_TRUE(row->Maybe.Valid);
}

TEST_F(QueryTest, ParametersBindInOrderWithTheirKinds) {
  NullString unset;
  NullString empty{"", true};
  constexpr std::string_view sql =
      "SELECT ? AS number, typeof(?) || typeof(?) || typeof(?) || length(CAST(? AS BLOB)) AS text_column";
  auto row = Get<Row>(db_, sql, rowFields,
                      {int64_t{-5}, std::string_view(), empty, unset, std::string("a\0b", 3)});
  ASSERT_TRUE(row) << row.error().text;
  EXPECT_EQ(row->Number, -5);
  // typeof gives text for the empty string_view and for the valid empty NullString and null for
  // the unset one, and the last parameter keeps its embedded zero byte, so its length is 3.
  EXPECT_EQ(row->Text, "texttextnull3");
}

TEST_F(QueryTest, ExecGivesTheLastInsertedRowid) {
  auto first = Exec(db_, "INSERT INTO posts (post_title) VALUES (?)", {"a"});
  auto second = Exec(db_, "INSERT INTO posts (post_title) VALUES (?)", {"b"});
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, 1);
  EXPECT_EQ(*second, 2);
}

}  // namespace
}  // namespace database
