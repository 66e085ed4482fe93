#include "app/CatProFilterDlg.h"

#include <algorithm>
#include <map>
#include <optional>

#include "app/KestraneDlg.h"
#include "db/Sql.h"
#include "filters/CategoryStates.h"
#include "filters/FilterAnalysis.h"
#include "model/PolicyModel.h"

namespace kestrane {
namespace {

constexpr const char* kOk = "Ok";
constexpr const char* kSelectFirst = "Select the missed categories to restore first.";
// The sets the line names before it only counts the rest.
constexpr std::size_t kSetsNamed = 12;

// "301, 305, 312": the items from `first` up to `last` joined with ", ".
std::string Joined(const std::vector<std::string>& items, std::size_t first, std::size_t last) {
    std::string text;
    for (std::size_t i = first; i < last; ++i) {
        if (i > first) text += ", ";
        text += items[i];
    }
    return text;
}

// The "Entries" of a category set, read with the statement `sql`; nothing when
// the statement fails or the set does not exist.
std::optional<std::string> ReadSetEntries(db::Connection& connection, const db::Sql& sql) {
    const db::Result result = connection.Query(sql);
    if (!result.TuplesOk() || result.Rows() == 0) return std::nullopt;
    return result.Text(0, 0);
}

db::Sql SetEntriesByFormat(const std::string& setObjectId) {
    return db::Sql("select \"Entries\" from \"View_VTX_CategorySets\" where \"ObjectID\" =  ")
        .Id(setObjectId);
}

// True when the elements of an "Entries" text make whole pairs. Appending a
// pair to a list with an element left over would shift every later pair.
bool HoldsWholePairs(const std::string& entries) {
    return std::count(entries.begin(), entries.end(), ',') % 2 == 1;
}

}  // namespace

// ---- Set-up and list --------------------------------------------------------

void CCatProFilterDlg::OnInitDialog(int filterListWidth) {
    m_listWidth = filterListWidth;
    m_filterList.DeleteAllRows();
    m_filterList.DeleteAllColumns();
    m_filterList.RemoveAllIcons();
    m_rowCounter = 0;
    FillList();
}

void CCatProFilterDlg::OnSelectionChanged(std::vector<int> selectedRows) {
    m_selectedRows = std::move(selectedRows);
    if (!m_selectedRows.empty()) m_hint.clear();
}

std::vector<std::string> CCatProFilterDlg::TargetSets() const {
    std::vector<std::string> sets;
    const CReportList& results = m_owner.ResultList();
    for (int row = 0; row < results.RowCount(); ++row) {
        if (results.Text(row, 2) == analyses::kCategoryFilter) sets.push_back(results.Text(row, 1));
    }
    return sets;
}

std::string CCatProFilterDlg::SetHeading() const {
    std::string heading = "Category set " + m_setObjectId;
    if (!m_setName.empty()) heading += ": " + m_setName;
    return heading;
}

std::string CCatProFilterDlg::TargetSetsLine() const {
    const std::vector<std::string> sets = TargetSets();
    if (sets.empty()) return "Restore changes no category set: the main list shows none.";
    std::string line =
        "Restore adds the selected categories to every category set of the main list that lacks them (" +
        std::to_string(sets.size()) + "): ";
    if (sets.size() <= kSetsNamed) return line + Joined(sets, 0, sets.size());
    return line + Joined(sets, 0, kSetsNamed) + " and " + std::to_string(sets.size() - kSetsNamed) + " more";
}

void CCatProFilterDlg::OnCancel() {
    if (m_owner.CancelRunFromDialog()) return;
    EndDialog(kIdCancel);
}

void CCatProFilterDlg::FillList() {
    const bool expert = m_owner.ExpertMode();
    m_filterList.DeleteAllColumns();
    for (const ColumnSpec& column : analyses::CategoryStateColumns(expert)) {
        m_filterList.AddColumn(column.title, m_listWidth * column.numerator / column.denominator);
    }
    // The old rows go, and with them any selection of them.
    m_filterList.DeleteAllRows();
    m_selectedRows.clear();

    static const std::vector<ColumnSpec> kNoColumns;
    static const analyses::AnalysisInfo kInfo{"Categories", &kNoColumns, &kNoColumns, 0};
    const std::string setObjectId = m_setObjectId;
    const bool allEntries = m_owner.AllEntries();
    const analyses::RunEnd end = m_owner.RunAnalysis(
        kInfo,
        [&](analyses::AnalysisContext& context) {
            return analyses::ListCategoryStates(context, setObjectId, allEntries);
        },
        [this](analyses::Finding finding) {
            const bool missed = finding.status == analyses::kMissed;
            m_filterList.AddIcon(missed ? IconId::Missed : IconId::Globe);
            m_filterList.InsertTop(finding.status, finding.cells, static_cast<int>(m_rowCounter));
            ++m_rowCounter;
        });
    // The list is the dialog's own: a run that did not complete shows what it
    // found, and only a lost connection is more than that.
    if (end == analyses::RunEnd::ConnectionLost) (void)m_owner.CheckConnectionLost();
}

// ---- Restore and Generate Script ----------------------------------------------

void CCatProFilterDlg::ApplySelection(Mode mode) {
    m_outcome = Outcome::None;
    m_serverError.clear();
    if (m_owner.IsRunning()) return;
    if (m_selectedRows.empty()) {
        m_hint = kSelectFirst;
        return;
    }
    m_hint.clear();
    const bool restore = mode == Mode::Restore;
    IKestraneView& view = m_owner.View();
    if (restore && !view.AskYesNo("Are you sure to restore these selected items?")) {
        m_outcome = Outcome::Declined;
        return;
    }

    // The blocks are gathered here and handed to the main window's repair
    // script when the run ends, whichever way it ends.
    std::string script;
    if (!restore) {
        m_owner.EmptyRepairScript();
        m_owner.PushPanes();
    }

    // Both the selection and the result list may change once the list is
    // filled again; take what this run works on now.
    std::vector<int> selected = m_selectedRows;
    std::sort(selected.begin(), selected.end());
    selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
    const std::vector<std::string> sets = TargetSets();
    // In restore mode: each category with the sets the run changed for it.
    std::vector<std::pair<std::string, std::vector<std::string>>> changed;

    view.SetWaitCursor(true);
    for (const int row : selected) {
        if (m_filterList.Text(row, 0) == kOk) continue;
        if (m_filterList.Text(row, 2) != analyses::kCategory) continue;
        const std::string categoryId = m_filterList.Text(row, 1);
        for (const auto& setObjectId : sets) {
            const std::string disposition = ProposeDisposition(setObjectId);
            std::string block;
            const BuildEnd end =
                BuildRestore(categoryId, setObjectId, disposition, restore ? nullptr : &block);
            if (restore && end == BuildEnd::Built) {
                if (changed.empty() || changed.back().first != categoryId)
                    changed.push_back({categoryId, {}});
                changed.back().second.push_back(setObjectId);
            }
            if (end == BuildEnd::Failed) {
                view.SetWaitCursor(false);
                // What was changed before the failure stays in the database.
                LogRestored(changed);
                if (m_owner.CheckConnectionLost()) {
                    m_outcome = Outcome::ConnectionLost;
                    if (!restore) m_owner.SetRepairScript(std::move(script));
                    EndDialog(kIdCancel);
                    return;
                }
                m_outcome = restore ? Outcome::RestoreFailed : Outcome::GenerateFailed;
                if (restore) {
                    const std::string text = "Failed while adding Category " + categoryId +
                                             " to CategorySet " + setObjectId + " with Disposition " +
                                             disposition;
                    if (m_serverError.empty()) {
                        view.ShowMessage(text);
                    } else {
                        view.ShowServerFailure(text, m_serverError);
                    }
                } else {
                    m_owner.SetRepairScript(std::move(script));
                    view.ShowMessage("Failed while generating script");
                }
                return;
            }
            if (!block.empty()) {
                script += block;
                script += "\r\n";
            }
        }
    }
    view.SetWaitCursor(false);
    LogRestored(changed);
    m_outcome = restore ? Outcome::Restored : Outcome::ScriptGenerated;
    if (restore) {
        view.ShowMessage("Successfully restored the selected items");
    } else {
        m_owner.SetRepairScript(std::move(script));
    }

    FillList();
    if (!m_owner.IsConnected()) {
        EndDialog(kIdCancel);
        return;
    }

    // The analysis empties the repair script as it starts; what this run built survives it.
    std::string kept = m_owner.RepairScript();
    m_owner.AnalyzeFilters();
    m_owner.SetRepairScript(std::move(kept));
    m_owner.PushPanes();
}

std::string CCatProFilterDlg::ProposeDisposition(const std::string& setObjectId) {
    const std::optional<std::string> entries = ReadSetEntries(m_owner.Db(), SetEntriesByFormat(setObjectId));
    if (!entries || entries->empty()) return {};
    std::vector<std::string> members;
    std::vector<std::string> dispositions;
    model::SplitEntryPairs(*entries, members, dispositions);
    if (dispositions.empty()) return {};

    // The disposition the set uses most often; among equals the one first in "Entries".
    std::map<std::string, std::size_t> uses;
    for (const auto& disposition : dispositions) ++uses[disposition];
    const std::string* best = &dispositions.front();
    std::size_t bestCount = 0;
    for (const auto& disposition : dispositions) {
        const std::size_t count = uses[disposition];
        if (count > bestCount) {
            best = &disposition;
            bestCount = count;
        }
    }
    return *best;
}

void CCatProFilterDlg::LogRestored(
    const std::vector<std::pair<std::string, std::vector<std::string>>>& changed) {
    if (changed.empty()) return;
    std::string line = "Restored";
    for (std::size_t i = 0; i < changed.size(); ++i) {
        line += i == 0 ? " " : "; ";
        line += "Category " + changed[i].first + " to CategorySet " +
                Joined(changed[i].second, 0, changed[i].second.size());
    }
    (void)m_owner.WriteLog(line);
}

bool CCatProFilterDlg::BuildRestoreStatements(const std::string& categoryId, const std::string& setObjectId,
                                              const std::string& disposition, std::string* output) {
    return BuildRestore(categoryId, setObjectId, disposition, output) != BuildEnd::Failed;
}

CCatProFilterDlg::BuildEnd CCatProFilterDlg::BuildRestore(const std::string& categoryId,
                                                          const std::string& setObjectId,
                                                          const std::string& disposition,
                                                          std::string* output) {
    db::Connection& connection = m_owner.Db();
    const std::optional<std::string> entries = ReadSetEntries(connection, SetEntriesByFormat(setObjectId));
    if (!entries) return BuildEnd::Failed;
    // A set without entries, or whose entries do not make whole pairs, is left as it is.
    if (entries->empty() || !HoldsWholePairs(*entries)) return BuildEnd::Unchanged;
    std::vector<std::string> members;
    std::vector<std::string> dispositions;
    model::SplitEntryPairs(*entries, members, dispositions);
    if (std::find(members.begin(), members.end(), categoryId) != members.end()) return BuildEnd::Unchanged;

    bool referenced = false;
    {
        const db::Result check = connection.Query(db::Sql("select * from \"References\" where \"Src\"=")
                                                      .Id(setObjectId)
                                                      .Add(" and \"Dst\"=")
                                                      .Id(categoryId)
                                                      .Add(";"));
        if (!check.TuplesOk()) {
            m_serverError = check.Error();
            return BuildEnd::Failed;
        }
        referenced = check.Rows() > 0;
    }

    // The pair goes to the end of the set's live version; the reference to the
    // category is added unless it is there already; the disposition's count
    // grows by the one new use.
    db::Sql statement("update \"VTX_CategorySets\" set \"Entries\" = \"Entries\" || ',");
    statement.Id(categoryId)
        .Add(",")
        .Id(disposition)
        .Add("' where \"VersionID\" = (select \"ID\" from \"View_VTX_CategorySets\" where \"ObjectID\" = ")
        .Id(setObjectId)
        .Add(");\r\n");
    if (!referenced) {
        statement.Add("insert into \"References\" (\"Src\", \"Dst\", \"Count\") values (")
            .Id(setObjectId)
            .Add(", ")
            .Id(categoryId)
            .Add(", 1);\r\n");
    }
    statement.Add("update \"References\" set \"Count\" = \"Count\" + 1\twhere \"Src\" = ")
        .Id(setObjectId)
        .Add(" and \"Dst\" = ")
        .Id(disposition)
        .Add(";");
    // Every value is checked in both modes: a value that is not a decimal
    // object ID (an empty disposition included) fails this category and set.
    if (!statement.Valid()) return BuildEnd::Failed;

    if (output != nullptr) {
        *output = statement.Text();
        return BuildEnd::Built;
    }
    const db::Result result = connection.Query(statement);
    if (result.CommandOk()) return BuildEnd::Built;
    m_serverError = result.Error();
    return BuildEnd::Failed;
}

}  // namespace kestrane
