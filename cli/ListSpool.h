// The rows of a main-list analysis on their way to stdout, for the commands
// that keep the list only to print it. The rows arrive in the order they are
// decided, but the list shows them the other way round (each row is inserted
// at the top), and JSON names the counts before the rows. So each row is
// written in the output format as it arrives, into an unlinked temporary
// file, and when the run is over the file is read back from its end. What
// stays in memory is the length of each row and whether it is an "Error"
// row: a million clients cost four megabytes, not the gigabyte of a kept
// list. A JSON list gives each "Error" row its explanation, made when the
// list is printed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CheckedOutput.h"
#include "services/ListExport.h"

namespace kestrane::cli {

class ListSpool {
  public:
    // A spool for rows under `titles`, written in `format`; Ok() is false when
    // no temporary file could be made (in $TMPDIR, else /tmp).
    ListSpool(ListFormat format, std::vector<std::string> titles);

    bool Ok() const { return m_file != nullptr && !m_failed; }
    // One row, shown above every row added before it: `status`, then
    // `cells` in column order.
    void Add(std::string_view status, const std::vector<std::string>& cells);
    ListCounts Counts() const { return m_counts; }
    // The explanation of the `error`th "Error" or "Accepted" row (counted in
    // adding order from 0: the order of the error findings the run keeps) as
    // a JSON value, or the empty text when it has none.
    using ErrorExplanation = std::function<std::string(std::size_t error)>;
    // Writes the list to `out` as WriteList would write it: the rows from the
    // last added to the first; in JSON, each "Error" and "Accepted" row with the
    // explanation `explain` gives it (asked in the order the rows are
    // written); it stops early once `out` has failed. False when the
    // temporary file failed.
    bool Print(CheckedOutput& out, const ListExportInfo& info, const ErrorExplanation& explain = {});

  private:
    struct FileCloser {
        void operator()(std::FILE* file) const { (void)std::fclose(file); }
    };

    ListFormat m_format;
    ListRowText m_text;
    std::unique_ptr<std::FILE, FileCloser> m_file;
    bool m_failed = false;
    // The length of each row's text in the file, in adding order (a deque:
    // a million rows are never copied to a larger array).
    std::deque<std::uint32_t> m_lengths;
    // Whether each row is an "Error" or "Accepted" row (an error finding), in
    // adding order, and how many are.
    std::vector<bool> m_errorRows;
    std::size_t m_errorFindings = 0;
    std::uint64_t m_size = 0;
    ListCounts m_counts;
    std::string m_row;
    std::vector<std::string_view> m_cells;
};

}  // namespace kestrane::cli
