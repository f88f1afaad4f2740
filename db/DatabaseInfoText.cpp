/*
 * Builds the lines of a connection's information text: the info report first, then the table names
 * and the view names, each list after a blank line and its own header. Both lists come from
 * GetTableNames and differ in the scopes and kinds they ask for.
 */
#include "DatabaseInfoText.h"

namespace rowsifter::db {

std::vector<CatalogName> tableList(TFDConnection &connection)
{
    std::vector<CatalogName> names;
    // Views are asked for here as well, not only in viewList.
    connection.GetTableNames("", "", "", names, {ObjectScope::osMy},
                             {TableKind::tkSynonym, TableKind::tkTable, TableKind::tkView}, true);
    return names;
}

std::vector<CatalogName> viewList(TFDConnection &connection)
{
    std::vector<CatalogName> names;
    connection.GetTableNames("", "", "", names, {}, {TableKind::tkView}, true);
    return names;
}

std::vector<std::string> databaseInfoText(TFDConnection &connection)
{
    std::vector<std::string> text{std::string(kConnectionInfoHeader)};
    std::vector<std::string> report;
    connection.GetInfoReport(report, allInfoReportItems());
    text.insert(text.end(), report.begin(), report.end());

    text.emplace_back();
    text.emplace_back(kTableListHeader);
    for (const CatalogName &name : tableList(connection))
        text.push_back(name.displayName);

    text.emplace_back();
    text.emplace_back(kViewListHeader);
    for (const CatalogName &name : viewList(connection))
        text.push_back(name.displayName);
    return text;
}

} // namespace rowsifter::db
