// Export Findings...: the result list, as the view shows it, to a file that
// other tools read: CSV, or JSON when the file's name ends in ".json".
#include <algorithm>
#include <cctype>

#include "app/KestraneDlg.h"
#include "services/Texts.h"
#include "util/WholeFile.h"

namespace kestrane {
namespace {

bool EndsWithJson(const std::string& path) {
    constexpr std::string_view kJson = ".json";
    if (path.size() < kJson.size()) return false;
    return std::equal(kJson.begin(), kJson.end(), path.end() - static_cast<std::ptrdiff_t>(kJson.size()),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

}  // namespace

void CKestraneDlg::OnExportFindings() {
    FileDialogOptions options;
    options.filters = {{texts::kCsvFiles, "*.csv"}, {texts::kJsonFiles, "*.json"}};
    options.defaultExtension = "csv";
    options.confirmOverwrite = true;
    const std::optional<std::string> path = m_view.AskSaveFile(options);
    if (!path) return;

    // The rows as shown; a row the list no longer has is left out.
    std::vector<int> rows = m_view.ShownResultRows();
    // A view that shows no order of its own shows the list's.
    if (rows.empty()) rows = ListOrder(m_resultList);
    const int count = m_resultList.RowCount();
    rows.erase(std::remove_if(rows.begin(), rows.end(), [count](int row) { return row < 0 || row >= count; }),
               rows.end());
    const ListFormat format = EndsWithJson(*path) ? ListFormat::Json : ListFormat::Csv;
    ListExportInfo info = ResultListInfo();
    // JSON carries the explanation of each "Error" row, as kestrane-cli's JSON
    // list does. CSV stays as it was: a column of its own would change every
    // record, the "Ok" rows' included.
    if (format == ListFormat::Json)
        info.rowExplanation = [this](int row) { return ErrorRowExplanationJson(row); };
    // The file is replaced in one step: a failed export leaves an existing
    // file as it was.
    std::string why;
    if (!util::ReplaceWholeFile(*path, WriteList(format, m_resultList, rows, info), why)) {
        m_view.ShowMessage(texts::kExportFailed);
        return;
    }
    (void)WriteLog(texts::ExportLog(*path));
}

}  // namespace kestrane
