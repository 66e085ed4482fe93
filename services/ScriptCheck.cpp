#include "services/ScriptCheck.h"

#include <array>
#include <cctype>
#include <vector>

namespace kestrane {
namespace {

bool IsIdentStart(unsigned char c) { return std::isalpha(c) != 0 || c == '_' || c >= 0x80; }

bool IsIdentChar(unsigned char c) { return IsIdentStart(c) || std::isdigit(c) != 0 || c == '$'; }

std::string Upper(std::string_view word) {
    std::string upper(word);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// The transaction command a statement's first two words make, or "".
std::string TransactionCommand(const std::string& first, const std::string& second) {
    static constexpr std::array<std::string_view, 7> kAlone = {"BEGIN", "COMMIT",    "END",    "ROLLBACK",
                                                               "ABORT", "SAVEPOINT", "RELEASE"};
    if ((first == "COMMIT" || first == "ROLLBACK") && second == "PREPARED") return first + " " + second;
    for (const std::string_view word : kAlone) {
        if (first == word) return first;
    }
    if ((first == "START" || first == "PREPARE") && second == "TRANSACTION") return first + " " + second;
    return {};
}

class Lexer {
  public:
    Lexer(std::string_view text, bool backslashEscapes)
        : m_text(text), m_backslashEscapes(backslashEscapes) {}

    ScriptCheck Run() {
        m_check.nulOffset = m_text.find('\0');
        while (m_pos < m_text.size()) Step();
        EndStatement();
        return m_check;
    }

  private:
    char At(std::size_t pos) const { return pos < m_text.size() ? m_text[pos] : '\0'; }

    void Step() {
        const char c = m_text[m_pos];
        const unsigned char u = static_cast<unsigned char>(c);
        if (std::isspace(u) != 0) {
            ++m_pos;
        } else if (c == '-' && At(m_pos + 1) == '-') {
            const std::size_t end = m_text.find('\n', m_pos);
            m_pos = end == std::string_view::npos ? m_text.size() : end + 1;
        } else if (c == '/' && At(m_pos + 1) == '*') {
            SkipBlockComment();
        } else if (c == '\'') {
            Token();
            SkipQuoted('\'', m_backslashEscapes);
        } else if (c == '"') {
            Token();
            SkipQuoted('"', false);
        } else if (c == '$' && SkipDollarQuote()) {
            // a dollar-quoted string
        } else if (IsIdentStart(u)) {
            Word();
        } else if (c == ';' && m_parenDepth == 0 && m_blockDepth == 0) {
            ++m_pos;
            EndStatement();
        } else {
            Token();
            if (c == '(') ++m_parenDepth;
            if (c == ')' && m_parenDepth > 0) --m_parenDepth;
            ++m_pos;
        }
    }

    // Block comments nest.
    void SkipBlockComment() {
        int depth = 0;
        while (m_pos < m_text.size()) {
            if (m_text[m_pos] == '/' && At(m_pos + 1) == '*') {
                ++depth;
                m_pos += 2;
            } else if (m_text[m_pos] == '*' && At(m_pos + 1) == '/') {
                m_pos += 2;
                if (--depth == 0) return;
            } else {
                ++m_pos;
            }
        }
    }

    // From the opening quote to the closing one; a doubled quote stands for
    // itself, and with `escapes` a backslash takes the next character.
    void SkipQuoted(char quote, bool escapes) {
        ++m_pos;
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            // An escaped character and a doubled quote go as a pair.
            if ((escapes && c == '\\') || (c == quote && At(m_pos + 1) == quote)) {
                m_pos += 2;
            } else if (c == quote) {
                ++m_pos;
                return;
            } else {
                ++m_pos;
            }
        }
    }

    // $tag$ ... $tag$, the tag empty or a name; false (nothing consumed) when
    // the dollar sign starts no quote, as in a parameter $1.
    bool SkipDollarQuote() {
        std::size_t end = m_pos + 1;
        if (end < m_text.size() && IsIdentStart(static_cast<unsigned char>(m_text[end]))) {
            while (end < m_text.size() && IsIdentChar(static_cast<unsigned char>(m_text[end])) &&
                   m_text[end] != '$') {
                ++end;
            }
        }
        if (At(end) != '$') return false;
        const std::string_view tag = m_text.substr(m_pos, end + 1 - m_pos);
        Token();
        const std::size_t close = m_text.find(tag, end + 1);
        m_pos = close == std::string_view::npos ? m_text.size() : close + tag.size();
        return true;
    }

    void Word() {
        const std::size_t start = m_pos;
        while (m_pos < m_text.size() && IsIdentChar(static_cast<unsigned char>(m_text[m_pos]))) ++m_pos;
        const std::string word = Upper(m_text.substr(start, m_pos - start));
        // E'...' holds backslash escapes whatever the server's setting.
        if (word == "E" && At(m_pos) == '\'') {
            Token();
            SkipQuoted('\'', true);
            return;
        }
        const bool first = m_tokens == 0;
        Token();
        if (m_parenDepth > 0) return;
        if (m_words.size() < 4) m_words.push_back(word);
        if (first) m_startsWithWord = true;
        // The body of CREATE FUNCTION or PROCEDURE ... BEGIN ATOMIC ... END
        // holds statements of its own: its semicolons end no statement.
        if (DefinesRoutine()) {
            // CASE ... END inside the body nests like BEGIN ... END.
            if (word == "BEGIN" || (word == "CASE" && m_blockDepth > 0)) {
                ++m_blockDepth;
            } else if (word == "END" && m_blockDepth > 0) {
                --m_blockDepth;
            }
        }
    }

    bool DefinesRoutine() const {
        const auto is = [&](std::size_t i, std::string_view word) {
            return i < m_words.size() && m_words[i] == word;
        };
        if (!is(0, "CREATE")) return false;
        const std::size_t kind = is(1, "OR") && is(2, "REPLACE") ? 3 : 1;
        return is(kind, "FUNCTION") || is(kind, "PROCEDURE");
    }

    void Token() { ++m_tokens; }

    void EndStatement() {
        if (m_tokens > 0) {
            ++m_check.statements;
            if (m_check.transactionCommand.empty() && m_startsWithWord) {
                const std::string command =
                    TransactionCommand(m_words[0], m_words.size() > 1 ? m_words[1] : std::string());
                if (!command.empty()) {
                    m_check.transactionCommand = command;
                    m_check.transactionStatement = m_check.statements;
                }
            }
        }
        m_tokens = 0;
        m_words.clear();
        m_startsWithWord = false;
        m_parenDepth = 0;
        m_blockDepth = 0;
    }

    std::string_view m_text;
    bool m_backslashEscapes;
    std::size_t m_pos = 0;
    ScriptCheck m_check;
    // The statement being read.
    int m_tokens = 0;
    std::vector<std::string> m_words;  // its first words outside parentheses
    bool m_startsWithWord = false;
    int m_parenDepth = 0;
    int m_blockDepth = 0;
};

}  // namespace

ScriptCheck CheckScript(std::string_view script, bool backslashEscapes) {
    return Lexer(script, backslashEscapes).Run();
}

std::string ScriptRefusalText(const ScriptCheck& check, const std::string& button) {
    if (check.nulOffset != std::string_view::npos) {
        return "The script holds a NUL character (byte " + std::to_string(check.nulOffset + 1) +
               "), which would cut it short. Nothing was run: remove the character and press " + button +
               " again.";
    }
    return "The script holds the transaction command " + check.transactionCommand + " (statement " +
           std::to_string(check.transactionStatement) +
           "). Repair runs the whole script as one transaction of its own. Nothing was run: remove the "
           "command and press " +
           button + " again.";
}

}  // namespace kestrane
