#include "DatabaseInfoText.h"

#include "InfoReport.h"

namespace rowsifter::db {

std::vector<CatalogName> tableList(Database &database)
{
    return tableNames(database, "", {ObjectScope::osMy}, {TableKind::tkSynonym, TableKind::tkTable, TableKind::tkView});
}

std::vector<CatalogName> viewList(Database &database)
{
    // The empty scope set switches the name filter off, so the kind alone decides.
    return tableNames(database, "", {}, {TableKind::tkView});
}

std::vector<std::string> databaseInfoText(Database &database)
{
    // The report comes first, then the two lists, each set off by an empty line. Views appear
    // twice, since tableList asks for them too. Nothing is returned if a later step throws, as the
    // lines are gathered in a local vector.
    std::vector<std::string> text{std::string(kConnectionInfoHeader)};
    const std::vector<std::string> report = infoReportLines(database, allInfoReportItems());
    text.insert(text.end(), report.begin(), report.end());

    text.emplace_back();
    text.emplace_back(kTableListHeader);
    for (const CatalogName &name : tableList(database))
        text.push_back(name.displayName);

    text.emplace_back();
    text.emplace_back(kViewListHeader);
    for (const CatalogName &name : viewList(database))
        text.push_back(name.displayName);
    return text;
}

} // namespace rowsifter::db
