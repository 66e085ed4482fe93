// The rows of one reading statement, taken one at a time as the server sends
// them (the client library's single-row mode): a list of a million rows is
// never held whole, neither by the library nor by the caller, who copies what
// it needs from each row and moves on.
#pragma once

#include <memory>
#include <string_view>
#include <utility>

#include "db/Result.h"

struct pg_result;

namespace kestrane::db {

class Connection;

// Made by Connection::QueryRows or Pipeline::TakeRows. While rows are still
// to come, the connection belongs to the stream: any other statement on it
// first closes the stream (its rows not yet read are read and dropped), and
// the connection is neither moved nor closed meanwhile. Moving a stream is
// fine.
class RowStream {
  public:
    RowStream() = default;  // a statement that was never sent
    // The rows of a result read whole (a statement sent ahead whose result
    // was kept), or a statement that failed before any row.
    explicit RowStream(Result whole);
    // Rows not read are read and dropped, so the connection is free.
    ~RowStream() { Close(); }
    RowStream(RowStream&& other) noexcept;
    RowStream& operator=(RowStream&& other) noexcept;
    RowStream(const RowStream&) = delete;
    RowStream& operator=(const RowStream&) = delete;

    // Moves to the next row; false after the last one, and when the
    // statement failed, the connection broke, or the connection's stop flag
    // was seen (rows that came before are still valid rows of the
    // statement, but it did not end: End() tells).
    bool Next();
    // What NextArrived found.
    enum class Arrival {
        Row,      // the next row, as Next gives it
        Waiting,  // the next row has not arrived: ask again later
        Over,     // as Next returning false: the rows are over, End() tells how
    };
    // Next without waiting for the server: takes the next row only when it
    // has already arrived, so that a caller busy with other work can take
    // the rows in between, as they come. A stop flag or a failure is handled
    // as by Next.
    Arrival NextArrived();
    // The current row's cells: as text (NULL reads as the empty text; valid
    // until the next call of Next) and whether it is NULL.
    std::string_view View(int column) const;
    bool IsNull(int column) const;
    int Columns() const;
    // The column's values are integers (smallint, integer or bigint).
    bool IntegerColumn(int column) const;

    // How the statement ended, once Next returned false: TuplesOk after its
    // last row; Failed or ConnectionLost as a Result says; NotSent when the
    // stop flag ended the reading (the run was cancelled), or the statement
    // never went out. Until then a result that was never sent.
    const Result& End() const { return m_end; }
    Result TakeEnd() { return std::move(m_end); }
    // Reads and drops the rows not read yet; a statement that had not ended
    // then reads as NoResult. The connection is free afterwards.
    void Close();

  private:
    friend class Connection;
    struct Deleter {
        void operator()(pg_result* raw) const;
    };

    // Rows still to come from `connection`, whose statement is the next to
    // give results; `sentAhead`: it was sent in a pipeline.
    RowStream(Connection& connection, bool sentAhead);
    // The statement is over with `end`; `terminated`: the library has
    // already said that no result of it follows.
    void Finish(Result end, bool terminated);
    // Reads the statement's results up to the library's end mark, dropping them.
    void Drain();
    // Let go without a word to the server (the connection is closing).
    void Abandon(std::string why);
    // Next and NextArrived: `wait` for the next row, or say Waiting.
    Arrival Step(bool wait);
    void MoveFrom(RowStream& other);

    Connection* m_db = nullptr;
    bool m_sentAhead = false;
    // The result that holds the current row, and whether it is the
    // statement's last one.
    std::unique_ptr<pg_result, Deleter> m_current;
    bool m_last = false;
    // A result read whole, read from here instead.
    Result m_whole;
    int m_row = -1;
    Result m_end;
};

}  // namespace kestrane::db
