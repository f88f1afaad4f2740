/*
 * Passes connection commands on to the database handle and keeps a mutex-guarded list of leftover
 * table names. New parameters are set only after closing, and each listing replaces what the
 * caller's list held.
 */
#include "TFDConnection.h"

#include <utility>

namespace rowsifter::db {

TFDConnection::TFDConnection()
{
    ConnectionParams designTime;
    designTime.set("LockingMode", "Normal");
    designTime.set("DriverID", "SQLite");
    m_database.setParams(std::move(designTime));
}

TFDConnection::~TFDConnection() = default;

void TFDConnection::SetConnectionString(std::string_view connectionString)
{
    Close();
    // If parsing throws, the connection is already closed but still has its old parameters.
    m_database.setParams(ConnectionParams::parse(connectionString));
}

void TFDConnection::Open(std::string_view connectionString)
{
    Close();
    SetConnectionString(connectionString);
    Open();
}

void TFDConnection::GetTableNames(std::string_view, std::string_view, std::string_view pattern,
                                  std::vector<CatalogName> &list, const std::set<ObjectScope> &scopes,
                                  const std::set<TableKind> &kinds, bool)
{
    // Emptied first, so a listing that throws leaves no names from an earlier call.
    list.clear();
    list = tableNames(m_database, pattern, scopes, kinds);
}

void TFDConnection::GetFieldNames(std::string_view, std::string_view, std::string_view tableName,
                                  std::string_view pattern, std::vector<std::string> &list)
{
    list.clear();
    list = fieldNames(m_database, tableName, pattern);
}

std::set<InfoReportStatus> TFDConnection::GetInfoReport(std::vector<std::string> &list,
                                                        const std::set<InfoReportItem> &items)
{
    list.clear();
    list = infoReportLines(m_database, items);
    return {};
}

void TFDConnection::LeaveCopyBehind(std::string table)
{
    const std::lock_guard lock(m_copiesMutex);
    m_copiesLeftBehind.push_back(std::move(table));
}

std::vector<std::string> TFDConnection::TakeCopiesLeftBehind()
{
    const std::lock_guard lock(m_copiesMutex);
    // Takes the names and leaves an empty list under one lock, so each entry goes to a single
    // caller and one added later waits for the next call.
    return std::exchange(m_copiesLeftBehind, {});
}

} // namespace rowsifter::db
