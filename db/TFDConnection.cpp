#include "TFDConnection.h"

#include <algorithm>
#include <exception>

namespace rowsifter::db {

TFDConnection::TFDConnection()
{
    ConnectionParams designTime;
    designTime.set("LockingMode", "Normal");
    designTime.set("DriverID", "SQLite");
    m_database.setParams(std::move(designTime));
}

TFDConnection::~TFDConnection()
{
    Close();
    for (ConnectionClient *client : m_clients)
        client->connectionDestroyed();
}

void TFDConnection::SetConnectionString(std::string_view connectionString)
{
    Close();
    m_database.setParams(ConnectionParams::parse(connectionString));
}

void TFDConnection::Open(std::string_view connectionString)
{
    Close();
    SetConnectionString(connectionString);
    Open();
}

void TFDConnection::Close() noexcept
{
    if (!Connected())
        return;
    for (ConnectionClient *client : m_clients)
        client->connectionClosing();
    m_database.close();
}

void TFDConnection::Rollback()
{
    if (!Connected())
        return;
    std::exception_ptr fetchError;
    for (ConnectionClient *client : m_clients) {
        try {
            client->beforeRollback();
        } catch (...) {
            if (!fetchError)
                fetchError = std::current_exception();
        }
    }
    m_database.rollback();
    if (fetchError)
        std::rethrow_exception(fetchError);
}

void TFDConnection::GetTableNames(std::string_view, std::string_view, std::string_view pattern,
                                  std::vector<CatalogName> &list, const std::set<ObjectScope> &scopes,
                                  const std::set<TableKind> &kinds, bool)
{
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

void TFDConnection::attach(ConnectionClient &client)
{
    m_clients.push_back(&client);
}

void TFDConnection::detach(ConnectionClient &client) noexcept
{
    m_clients.erase(std::remove(m_clients.begin(), m_clients.end(), &client), m_clients.end());
}

} // namespace rowsifter::db
