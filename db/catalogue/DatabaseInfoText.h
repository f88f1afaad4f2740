#pragma once

#include "Catalogue.h"

#include <string>
#include <string_view>
#include <vector>

namespace rowsifter::db {

class Database;

// The header lines of the database information text.
inline constexpr std::string_view kConnectionInfoHeader = "==> 获取连接信息:";
inline constexpr std::string_view kTableListHeader = "==> 获取数据库中的表名列表:";
inline constexpr std::string_view kViewListHeader = "==> 获取数据库中的查询名列表:";

// The table list: every table and view without the engine's own tables, in catalogue order.
// The window's table combo box and the information text show the same list.
std::vector<CatalogName> tableList(Database &database);
// The view list, in catalogue order.
std::vector<CatalogName> viewList(Database &database);

// The whole information text of a loaded database, as lines: kConnectionInfoHeader, the full
// connection report, "", kTableListHeader, the table list in display form, "",
// kViewListHeader, the view list in display form. A line of the report may hold line breaks;
// each starts a new line when shown. Opens the database when closed; throws DatabaseError
// when the report or a list cannot be made.
std::vector<std::string> databaseInfoText(Database &database);

} // namespace rowsifter::db
