/*
 * Builds the table names and key lists that messages show, passing each name or value through
 * messageText separately, so that the added dot, commas and parentheses stay unescaped.
 */
#include "MessageNames.h"

#include "db/catalogue/Catalogue.h"
#include "db/sql/MessageText.h"

namespace rowsifter::db {

std::string messageTableName(const std::string &schema, const std::string &table)
{
    const std::string name = messageText(displayName(table));
    return schema == "main" ? name : messageText(displayName(schema)) + "." + name;
}

std::string messageKey(const std::vector<Value> &key)
{
    std::string text;
    for (const Value &value : key)
        text += (text.empty() ? "" : ", ") + messageText(toText(value));
    return "(" + text + ")";
}

} // namespace rowsifter::db
