// Export Findings...: the result list, as the view shows it, to a file that
// other tools read: CSV, or JSON when the file's name ends in ".json".
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "app/KestraneDlg.h"

namespace kestrane {
namespace {

bool EndsWithJson(const std::string& path) {
    constexpr std::string_view kJson = ".json";
    if (path.size() < kJson.size()) return false;
    return std::equal(kJson.begin(), kJson.end(), path.end() - static_cast<std::ptrdiff_t>(kJson.size()),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

// Writes `bytes` exactly, creating the file or emptying it first.
bool WriteExportFile(const std::string& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}

}  // namespace

void CKestraneDlg::OnExportFindings() {
    FileDialogOptions options;
    options.filters = {{"CSV Files (*.csv)", "*.csv"}, {"JSON Files (*.json)", "*.json"}};
    options.defaultExtension = "csv";
    options.confirmOverwrite = true;
    const std::optional<std::string> path = m_view.AskSaveFile(options);
    if (!path) return;

    // The rows as shown; a row the list no longer has is left out.
    std::vector<int> rows = m_view.ShownResultRows();
    const int count = m_resultList.RowCount();
    rows.erase(std::remove_if(rows.begin(), rows.end(), [count](int row) { return row < 0 || row >= count; }),
               rows.end());
    const ListFormat format = EndsWithJson(*path) ? ListFormat::Json : ListFormat::Csv;
    if (!WriteExportFile(*path, WriteList(format, m_resultList, rows, ResultListInfo()))) {
        m_view.ShowMessage("Failed to export findings to a file");
        return;
    }
    (void)WriteLog("Export findings to " + *path + " successfully");
}

}  // namespace kestrane
