#include "newsgroup_list_retrieval.h"

#include "core/groups_file.h"

namespace {

bool ReadyForList(NewsConnection& connection) {
    return !connection.Disconnected() && !connection.Busy();
}

// Saves and shows the new table and records the day. The day is recorded even
// when GROUPS.DAT could not be written: the table in memory is the new one and
// stays marked as changed, so the save is tried again at exit; a write error
// is passed on once everything else is done.
void StoreRetrievedTable(NewsGroupTable& table, Settings& settings,
                         const std::string& startDirectory, const ShowTableAfresh& showTable) {
    // The table now differs from the file until the save below succeeds.
    table.GroupsChanged = true;
    const Result<bool> saved = SaveGroups(table, startDirectory);
    if (showTable)
        showTable();
    settings.LastGetGroups = QDate::currentDate();
    WriteSettings(settings, SettingsFilePath(startDirectory));
    if (!saved)
        throw GroupsFileError(saved.Error());
}

// A list is asked for again on a connection made again when the first one
// dropped: the server may have closed it, idle, just as the command went out.
template <typename List> bool ListOnceMore(NewsConnection& connection, List&& list) {
    if (list())
        return true;
    return connection.Disconnected() && connection.Reconnect() && list();
}

} // namespace

double AutomationDate(const QDate& day) {
    return static_cast<double>(QDate(1899, 12, 30).daysTo(day));
}

bool GetAllNewsgroups(NewsConnection& connection, NewsGroupTable& table, Settings& settings,
                      const std::string& startDirectory, const AskYesNo& askYesNo,
                      const ShowTableAfresh& showTable) {
    if (!ReadyForList(connection))
        return false;
    if (!table.Empty() && !askYesNo(ReplaceGroupsQuestion))
        return false;

    if (!ListOnceMore(connection, [&] { return static_cast<bool>(connection.ListGroups()); }))
        return false;

    ParseGroupLines(table, connection.ReceivedText(), true, true);
    SortGroups(table);
    StoreRetrievedTable(table, settings, startDirectory, showTable);
    return true;
}

bool GetNewNewsgroups(NewsConnection& connection, NewsGroupTable& table, Settings& settings,
                      const std::string& startDirectory, const ShowTableAfresh& showTable) {
    if (!ReadyForList(connection))
        return false;

    // A date that never read from the settings asks from the start of today,
    // as a first start does, rather than for the server's whole history.
    const QDate since =
        settings.LastGetGroups.isValid() ? settings.LastGetGroups : QDate::currentDate();
    if (!ListOnceMore(connection, [&] {
            return static_cast<bool>(connection.ListNewGroups(AutomationDate(since)));
        }))
        return false;

    ParseGroupLines(table, connection.ReceivedText(), true, false);
    StoreRetrievedTable(table, settings, startDirectory, showTable);
    return true;
}
