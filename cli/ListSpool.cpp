#include "cli/ListSpool.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "services/Texts.h"

namespace kestrane::cli {
namespace {

// An unlinked temporary file: it goes away with the process, whatever ends it.
std::FILE* OpenTemporaryFile() {
    const char* dir = std::getenv("TMPDIR");
    std::string path = (dir != nullptr && *dir != '\0') ? dir : "/tmp";
    path += "/kestrane-cli-list-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) return nullptr;
    (void)unlink(path.c_str());
    std::FILE* file = fdopen(fd, "w+b");
    if (file == nullptr) (void)close(fd);
    return file;
}

// Reads `length` bytes at `offset`; false when they cannot all be read.
bool ReadAt(int fd, char* to, std::size_t length, std::uint64_t offset) {
    while (length > 0) {
        const ssize_t got = pread(fd, to, length, static_cast<off_t>(offset));
        if (got <= 0) return false;
        to += got;
        length -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

}  // namespace

ListSpool::ListSpool(ListFormat format, std::vector<std::string> titles)
    : m_format(format),
      m_text(format, std::move(titles)),
      m_file(OpenTemporaryFile()),
      m_cells(m_text.ColumnCount()) {}

void ListSpool::Add(std::string_view status, const std::vector<std::string>& cells) {
    if (!Ok()) return;
    ++m_counts.rows;
    if (status == kErrorStatus) ++m_counts.errors;
    // A cell the row does not have is empty, as in the list.
    for (std::size_t c = 0; c < m_cells.size(); ++c) {
        m_cells[c] = c == 0                 ? status
                     : c - 1 < cells.size() ? std::string_view(cells[c - 1])
                                            : std::string_view();
    }
    m_row.clear();
    m_text.AppendRow(m_row, m_cells);
    if (m_row.size() > UINT32_MAX ||
        std::fwrite(m_row.data(), 1, m_row.size(), m_file.get()) != m_row.size()) {
        m_failed = true;
        return;
    }
    m_lengths.push_back(static_cast<std::uint32_t>(m_row.size()));
    const bool errorFinding = status == kErrorStatus || status == texts::kAcceptedStatus;
    m_errorRows.push_back(errorFinding);
    if (errorFinding) ++m_errorFindings;
    m_size += m_row.size();
}

bool ListSpool::Print(CheckedOutput& out, const ListExportInfo& info, const ErrorExplanation& explain) {
    if (!Ok() || std::fflush(m_file.get()) != 0) return false;
    const int fd = fileno(m_file.get());
    constexpr std::size_t kWindow = std::size_t{1} << 20;
    std::string text;
    m_text.AppendHead(text, info, m_counts);
    // A window of the file, read backwards a mebibyte at a time; the rows in
    // it are written from its end.
    std::string window;
    std::uint64_t windowStart = m_size;
    std::uint64_t end = m_size;
    bool first = true;
    // Only a JSON row carries an explanation.
    const bool explained = explain && m_format == ListFormat::Json;
    std::size_t errorsLeft = m_errorFindings;
    std::size_t row = m_lengths.size();
    for (auto length = m_lengths.rbegin(); length != m_lengths.rend(); ++length) {
        --row;
        const std::uint64_t start = end - *length;
        if (start < windowStart) {
            const std::uint64_t from =
                end - std::min<std::uint64_t>(end, std::max<std::uint64_t>(kWindow, *length));
            window.resize(static_cast<std::size_t>(end - from));
            if (!ReadAt(fd, window.data(), window.size(), from)) return false;
            windowStart = from;
        }
        m_text.AppendBetween(text, first);
        first = false;
        const std::string_view rowText(window.data() + (start - windowStart), *length);
        std::string explanation;
        if (m_errorRows[row]) {
            --errorsLeft;
            if (explained) explanation = explain(errorsLeft);
        }
        if (explanation.empty()) {
            text.append(rowText);
        } else {
            // The JSON row written without its explanation ends with the
            // brace that closes it; the explanation goes before that brace,
            // as the kept list writes it.
            text.append(rowText.substr(0, rowText.size() - 1));
            text += ", \"Explanation\": ";
            text += explanation;
            text += '}';
        }
        end = start;
        if (text.size() >= kWindow / 16) {
            out.Write(text);
            text.clear();
            // Nothing more can reach the reader: the rest is not read back.
            if (!out.Ok()) return true;
        }
    }
    m_text.AppendTail(text, !first);
    out.Write(text);
    (void)out.Flush();
    return true;
}

}  // namespace kestrane::cli
