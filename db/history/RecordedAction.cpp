/*
 * Writes one action into the history while its statements run, inside a transaction on the
 * history's store. The constructor opens that transaction, adds the action and starts the capture;
 * each captured change then arrives in changeCaptured and is appended under its table's number.
 * seal ends the capture, adds the counts and table definitions and commits. The destructor undoes
 * whatever was not both sealed and kept.
 */
#include "RecordedAction.h"

#include "MessageNames.h"

#include "db/catalogue/TableLookup.h"
#include "db/engine/DatabaseError.h"
#include "db/engine/DatabaseFile.h"
#include "db/engine/Statement.h"
#include "db/sql/AsciiCase.h"
#include "db/sql/QuotedName.h"

namespace rowsifter::db {

namespace {

RowOp opOf(ChangingRow::Kind kind)
{
    switch (kind) {
    case ChangingRow::Kind::Insert:
        return RowOp::Insert;
    case ChangingRow::Kind::Update:
        return RowOp::Update;
    case ChangingRow::Kind::Delete:
        return RowOp::Delete;
    }
    return RowOp::Delete;
}

SourceFile sourceFileOf(Database &database)
{
    SourceFile file;
    file.path = database.fileName();
    // A file without an identity leaves device and inode at their defaults instead of failing the
    // action.
    if (const std::optional<FileIdentity> identity = identityOfFile(file.path)) {
        file.device = identity->device;
        file.inode = identity->inode;
    }
    return file;
}

} // namespace

RecordedAction::RecordedAction(HistoryFile &history, Database &database, ActionKind kind, std::string schema,
                               std::string table)
    : m_history(history), m_database(database)
{
    m_summary.kind = kind;
    m_summary.schema = std::move(schema);
    m_summary.table = std::move(table);
    m_summary.file = sourceFileOf(m_database);
    // Opened before beginAction writes, so that the action's entry rolls back too if the capture
    // below cannot start.
    m_transaction.emplace(m_history.store());
    m_summary.id = m_history.beginAction(kind, m_summary.schema, m_summary.table, m_summary.file);
    // Started last: changeCaptured needs the action's id and the open transaction.
    m_capture.emplace(m_database, static_cast<ChangeReceiver &>(*this), m_summary.schema, m_summary.table);
}

RecordedAction::~RecordedAction()
{
    // The capture goes first, as it reports to this object: no change may arrive while the action
    // is being dropped.
    m_capture.reset();
    // Also the path after seal returned false or threw, since m_sealed is set only at its very
    // end.
    if (!m_sealed)
        m_history.dropUnwritten(m_summary.id);
    if (m_sealed && !m_kept) {
        try {
            m_history.removeAction(m_summary.id);
        } catch (...) {
            // The history keeps an action whose change did not go through; taking it back finds
            // every row in conflict and changes nothing.
        }
    }
    // Unsealed: the history's transaction rolls back with m_transaction.
}

void RecordedAction::changeCaptured(const CapturedChange &change)
{
    // Tables are told apart by the address of their CapturedTable, and seal reads through the same
    // pointers later, so the capture must stay alive until then.
    auto [found, added] = m_tables.try_emplace(&change.table);
    Table &table = found->second;
    if (added) {
        // Numbers follow the order of first change: m_order is still empty for the first table,
        // which gets 1, and the next gets 2.
        table.number = static_cast<std::int64_t>(m_order.size()) + 1;
        m_order.push_back(&change.table);
        m_history.addTable(m_summary.id, table.number);
    }
    m_history.appendChange(m_summary.id, table.number, opOf(change.kind), change.oldRowid, change.newRowid,
                           change.before, change.after);
}

void RecordedAction::nameAnchors(const std::vector<std::string> &fields, std::size_t identityColumns)
{
    m_history.setAnchorFields(m_summary.id, fields, identityColumns);
}

void RecordedAction::addAnchor(std::span<const ColumnView> identityThenFields)
{
    m_history.addAnchor(m_summary.id, identityThenFields);
}

std::string RecordedAction::inexactReason() const
{
    // Only valid once the capture has reported an inexact change; seal checks that before calling.
    const ChangeCapture::Inexact &inexact = *m_capture->inexact();
    const std::string table = messageTableName(inexact.schema, inexact.table);
    if (inexact.cause == ChangeCapture::Inexact::Cause::NoTriggers) {
        Statement type(m_database, "SELECT type FROM pragma_table_list(?1) WHERE schema = ?2");
        type.bindText(1, inexact.table);
        type.bindText(2, inexact.schema);
        if (type.step() && toText(type.column(0)) == "shadow")
            return "it changed " + table + ", an internal table of a virtual table (a full-text index, say), whose "
                                           "rows cannot be recorded one by one";
        return "it changed " + table + ", which no trigger or foreign key of " +
               messageTableName(m_summary.schema, m_summary.table) + " leads to, so its rows were not followed";
    }
    return "a row of " + table + " changed without firing its triggers (a row that a REPLACE conflict deleted, "
                                 "say), so its values cannot be recorded exactly";
}

RecordedTable RecordedAction::describe(const CapturedTable &captured, std::int64_t number)
{
    RecordedTable table;
    table.number = number;
    table.schema = captured.schema;
    table.name = captured.name;
    // Looked up when the action is sealed, so the definition is the one its statements left
    // behind. A table they dropped or renamed is not found and fails the seal.
    const std::optional<TableFacts> facts = lookUpTable(m_database, captured.name, captured.schema);
    Statement definition(m_database, "SELECT sql FROM " + QuotedName(captured.schema).sql() +
                                         ".sqlite_schema WHERE type = 'table' AND name = ?1");
    definition.bindText(1, captured.name);
    if (!facts || !definition.step())
        throw DatabaseError(0, "the table " + messageTableName(captured.schema, captured.name) +
                                   " that the action changed cannot be looked up");
    table.definition = toText(definition.column(0));
    table.withoutRowid = facts->withoutRowid;
    table.rowNumber = facts->rowNumberName();
    // The collation that tells the keys of a table WITHOUT ROWID apart, by column.
    std::vector<std::string> collations(facts->columns.size(), "BINARY");
    if (facts->withoutRowid) {
        // Collations are placed by column number: with columns a, b and the key b COLLATE NOCASE,
        // the row (1, NOCASE) gives BINARY, NOCASE. x.key leaves out the columns that the index
        // merely carries along.
        Statement key(m_database, "SELECT x.cid, x.coll FROM pragma_index_list(?1, ?2) l, "
                                  "pragma_index_xinfo(l.name, ?2) x WHERE l.origin = 'pk' AND x.key AND x.cid >= 0");
        key.bindText(1, captured.name);
        key.bindText(2, captured.schema);
        while (key.step()) {
            const auto cid = static_cast<std::size_t>(key.columnInteger(0));
            if (cid < collations.size())
                collations[cid] = toText(key.column(1));
        }
    }
    std::vector<std::string> stored;
    for (std::size_t i = 0; i < facts->columns.size(); ++i) {
        const TableColumn &column = facts->columns[i];
        table.columns.push_back({column.name, column.generated, column.keyPosition, collations[i]});
        if (!column.generated)
            stored.push_back(column.name);
    }
    // Recorded rows hold values by position, without names. If a, b was captured and the table now
    // stores a, b, c, the values would no longer match the definition, so the seal fails.
    if (stored != captured.columns)
        throw DatabaseError(0, "the table " + messageTableName(captured.schema, captured.name) +
                                   " changed its columns while the action ran");
    return table;
}

bool RecordedAction::seal()
{
    m_capture->finish();
    // Tested before the empty case: an inexact change may have left no captured row at all, yet it
    // must not pass for an action that changed nothing.
    if (m_capture->inexact()) {
        const std::string reason = inexactReason();
        if (!m_history.keepsInexactActions())
            throw DatabaseError(0, "cannot record the changes exactly, so they were not made: " + reason);
        m_summary.inexact = reason;
    } else if (m_order.empty()) {
        // Takes back the entry that beginAction made; m_sealed stays false, so the destructor does
        // not try to remove a sealed action.
        m_transaction->rollback();
        return false;
    }
    // Counted as the engine reported the rows: also those of an action not recorded exactly.
    for (const ChangeCapture::Reported &table : m_capture->reported()) {
        // The caller may have spelled the table's name in another case than the engine reports, T
        // for t; the schema must match exactly.
        const bool own = table.schema == m_summary.schema && equalsIgnoringAsciiCase(table.table, m_summary.table);
        const auto changes = [&table](ChangingRow::Kind kind) { return table.byKind[static_cast<int>(kind)]; };
        if (own) {
            m_summary.inserted += changes(ChangingRow::Kind::Insert);
            m_summary.updated += changes(ChangingRow::Kind::Update);
            m_summary.deleted += changes(ChangingRow::Kind::Delete);
        } else {
            // Other tables share one total: 2 rows inserted and 3 deleted there add 5.
            for (const std::int64_t count : table.byKind)
                m_summary.others += count;
        }
    }
    // An action kept as inexact gets no table definitions, as it cannot be taken back.
    if (m_summary.inexact.empty()) {
        for (const CapturedTable *captured : m_order)
            m_history.describeTable(m_summary.id, describe(*captured, m_tables.at(captured).number));
    }
    m_history.finishAction(m_summary);
    m_transaction->commit();
    // Set only after the commit succeeded; if that throws, the destructor treats the action as
    // unwritten.
    m_sealed = true;
    return true;
}

} // namespace rowsifter::db
