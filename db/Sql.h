// A statement text made of fixed fragments and checked values.
//
// Fragments can only be compile-time constants, so no text read at run time
// can slip into a statement as SQL. A value read from the database (an object
// ID or a comma-separated list of them) goes in only after it is checked to be
// decimal; a value that fails makes the whole statement invalid, and the
// connection refuses to send an invalid statement. Values a person typed never
// go into the text: they are bound parameters (Connection::QueryParams).
#pragma once

#include <string>
#include <string_view>

namespace kestrane::db {

// A piece of SQL fixed in the program's source.
struct Fragment {
    consteval Fragment(const char* literal) : text(literal) {}  // NOLINT(google-explicit-constructor)
    std::string_view text;
};

class Sql {
  public:
    Sql() = default;
    explicit Sql(Fragment fragment) : m_text(fragment.text) {}

    // Appends a fixed fragment.
    Sql& operator+=(Fragment fragment);
    Sql& Add(Fragment fragment) { return *this += fragment; }
    // Appends an object ID after checking it is a decimal integer.
    Sql& Id(std::string_view value);
    // Appends the ID of an object a statement writes about (the referring or
    // the referenced end of a reference, a set that changes) after checking
    // it is a decimal integer that names an object: 0 in any spelling is
    // refused, as it names no object.
    Sql& ObjectId(std::string_view value);
    // Appends a comma-separated list of object IDs after checking it.
    Sql& IdList(std::string_view value);

    // The "Entries" element test: the ID stands between two commas, or is the
    // text before the first comma.
    Sql& ElementTest(std::string_view id);
    // The substring test on a text column: the ID's digits occur anywhere.
    // `spaced` writes "> 0" instead of ">0".
    Sql& SubstringTest(Fragment column, std::string_view id, bool spaced);
    // Appends a snapshot the server exported (pg_export_snapshot), quoted,
    // after checking it holds only hexadecimal digits and dashes.
    Sql& SnapshotId(std::string_view value);

    bool Valid() const { return m_valid; }
    const std::string& Text() const { return m_text; }
    // The first value that failed its check, for diagnostics.
    const std::string& RejectedValue() const { return m_rejected; }
    // What that value should have been ("a decimal object ID").
    const char* RejectedKind() const { return m_rejectedKind; }

  private:
    void Reject(std::string_view value, const char* kind = "a decimal object ID");

    std::string m_text;
    bool m_valid = true;
    std::string m_rejected;
    const char* m_rejectedKind = "";
};

}  // namespace kestrane::db
