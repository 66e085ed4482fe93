/*
 * Prepares a search once and then tests rows against it. The constructor trims the text, keeps it
 * as typed for IDs and folded for names, and notes both columns; Matches compares the whole ID
 * before NameHolds scans the name. The list is held by reference, so it must outlive this object.
 */
#include "services/ListFind.h"

#include <algorithm>

namespace kestrane {
namespace {

constexpr std::string_view kIdTitle = "ObjectID";
constexpr std::string_view kNameTitle = "Name";

// Folds ASCII letters only; the bytes of a UTF-8 "Ä" pass unchanged, so it does not match "ä".
char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view Trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

CListFind::CListFind(const CReportList& list, std::string_view text) : m_list(list), m_text(Trimmed(text)) {
    m_folded = m_text;
    std::transform(m_folded.begin(), m_folded.end(), m_folded.begin(), Fold);
    const auto& columns = list.Columns();
    for (int column = 0; column < static_cast<int>(columns.size()); ++column) {
        const std::string& title = columns[static_cast<std::size_t>(column)].title;
        // The test for < 0 keeps the first of several columns with the same title.
        if (title == kIdTitle && m_idColumn < 0) m_idColumn = column;
        if (title == kNameTitle && m_nameColumn < 0) m_nameColumn = column;
    }
}

bool CListFind::Matches(int listRow) const {
    // Also keeps an empty text from NameHolds, whose front() needs a character.
    if (!Searches()) return false;
    if (m_idColumn >= 0 && m_list.Cell(listRow, m_idColumn) == m_text) return true;
    return m_nameColumn >= 0 && NameHolds(m_list.Cell(listRow, m_nameColumn));
}

bool CListFind::NameHolds(std::string_view name) const {
    const std::size_t length = m_folded.size();
    // Without this, the unsigned subtraction below would wrap for a shorter name.
    if (name.size() < length) return false;
    // The first letter in both cases narrows the places to compare at.
    const char first = m_folded.front();
    const char firstUpper = first >= 'a' && first <= 'z' ? static_cast<char>(first - 'a' + 'A') : first;
    const std::size_t last = name.size() - length;
    // For "ab" in "xAb", last is 1: 'x' is skipped, then 'A' equals firstUpper and 'b' completes
    // the match.
    for (std::size_t at = 0; at <= last; ++at) {
        if (name[at] != first && name[at] != firstUpper) continue;
        std::size_t i = 1;
        while (i < length && Fold(name[at + i]) == m_folded[i]) ++i;
        if (i == length) return true;
    }
    return false;
}

}  // namespace kestrane
