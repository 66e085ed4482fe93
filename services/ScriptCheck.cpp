#include "services/ScriptCheck.h"

#include <array>
#include <vector>

namespace kestrane {
namespace {

// The server's character classes, in bytes: no locale decides them.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool IsHorizontalSpace(char c) { return c == ' ' || c == '\t' || c == '\f'; }
bool IsNewline(char c) { return c == '\n' || c == '\r'; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// Letters, the underscore and every byte of a multi-byte character start a
// name or a dollar quote's tag; digits may follow, and in a name also '$'.
bool IsNameStart(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}
bool IsTagChar(unsigned char c) { return IsNameStart(c) || IsDigit(c); }
bool IsNameChar(unsigned char c) { return IsTagChar(c) || c == '$'; }

std::string Upper(std::string_view word) {
    std::string upper(word);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

// How the server reads the inside of a quoted string.
enum class Quoting {
    Standard,  // '...' and U&'...': a doubled quote stands for one quote
    Escapes,   // E'...', and '...' while standard strings are off: a backslash takes the next character along
    BitString,  // B'...' and X'...': the first quote ends it, doubled or not
};

struct Token {
    enum class Kind { Word, Punctuation, Other };
    Kind kind = Kind::Other;
    std::string word;  // a word in capitals
    char punctuation = '\0';
    std::size_t offset = 0;

    bool Is(std::string_view upper) const { return kind == Kind::Word && word == upper; }
    bool Is(char c) const { return kind == Kind::Punctuation && punctuation == c; }
};

// The script's tokens as the server's scanner makes them, without blanks and
// comments. Strings, quoted names, dollar quotes and numbers are tokens whose
// text does not matter here.
class Scanner {
  public:
    Scanner(std::string_view text, bool backslashEscapes)
        : m_text(text), m_plain(backslashEscapes ? Quoting::Escapes : Quoting::Standard) {}

    bool Next(Token& token) {
        SkipBlanks();
        if (m_pos >= m_text.size()) return false;
        token = Token{};
        token.offset = m_pos;
        const auto c = static_cast<unsigned char>(m_text[m_pos]);
        if (c == '\'') {
            SkipQuoted(m_plain);
        } else if (c == '"') {
            SkipQuotedName();
        } else if (c == '$' && SkipDollarQuote()) {
            // a dollar-quoted string
        } else if (IsNameStart(c)) {
            Word(token);
        } else if (IsDigit(c)) {
            // Only the digits: "1e'x'" is a number and an E'...' string.
            while (m_pos < m_text.size() && IsDigit(static_cast<unsigned char>(m_text[m_pos]))) ++m_pos;
        } else {
            token.kind = Token::Kind::Punctuation;
            token.punctuation = static_cast<char>(c);
            ++m_pos;
        }
        return true;
    }

  private:
    char At(std::size_t pos) const { return pos < m_text.size() ? m_text[pos] : '\0'; }

    // A line comment runs up to LF or CR, whichever comes first.
    std::size_t LineCommentEnd(std::size_t pos) const {
        const std::size_t end = m_text.find_first_of("\n\r", pos);
        return end == std::string_view::npos ? m_text.size() : end;
    }

    void SkipBlanks() {
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            if (IsSpace(c)) {
                ++m_pos;
            } else if (c == '-' && At(m_pos + 1) == '-') {
                m_pos = LineCommentEnd(m_pos);
            } else if (c == '/' && At(m_pos + 1) == '*') {
                SkipBlockComment();
            } else {
                return;
            }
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

    // Past the blanks that `isBlank` takes and the line comments, from `pos`.
    std::size_t SkipBlanksAndLineComments(std::size_t pos, bool (*isBlank)(char)) const {
        while (pos < m_text.size()) {
            if (isBlank(m_text[pos])) {
                ++pos;
            } else if (m_text[pos] == '-' && At(pos + 1) == '-') {
                pos = LineCommentEnd(pos);
            } else {
                break;
            }
        }
        return pos;
    }

    // Where a string that closed at `pos` goes on: blanks and line comments
    // holding a line break, then a quote, continue the same string (with the
    // same reading of backslashes). The continuing quote's place, or npos.
    std::size_t Continuation(std::size_t pos) const {
        pos = SkipBlanksAndLineComments(pos, IsHorizontalSpace);
        if (!IsNewline(At(pos))) return std::string_view::npos;
        pos = SkipBlanksAndLineComments(pos, IsSpace);
        return At(pos) == '\'' ? pos : std::string_view::npos;
    }

    // From the opening quote past the closing one and its continuations.
    void SkipQuoted(Quoting quoting) {
        ++m_pos;
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            // An escaped character and a doubled quote go as a pair.
            const bool escaped = quoting == Quoting::Escapes && c == '\\';
            const bool doubled = c == '\'' && quoting != Quoting::BitString && At(m_pos + 1) == '\'';
            if (escaped || doubled) {
                m_pos += 2;
            } else if (c != '\'') {
                ++m_pos;
            } else {
                const std::size_t next = Continuation(m_pos + 1);
                if (next == std::string_view::npos) {
                    ++m_pos;
                    return;
                }
                m_pos = next + 1;
            }
        }
        m_pos = m_text.size();
    }

    // "..." with a doubled quote standing for itself.
    void SkipQuotedName() {
        ++m_pos;
        while (m_pos < m_text.size()) {
            if (m_text[m_pos] != '"') {
                ++m_pos;
            } else if (At(m_pos + 1) == '"') {
                m_pos += 2;
            } else {
                ++m_pos;
                return;
            }
        }
    }

    // $tag$ ... $tag$, the tag empty or a name without '$'; false (nothing
    // consumed) when the dollar sign starts no quote, as in a parameter $1.
    bool SkipDollarQuote() {
        std::size_t end = m_pos + 1;
        if (IsNameStart(static_cast<unsigned char>(At(end)))) {
            while (end < m_text.size() && IsTagChar(static_cast<unsigned char>(m_text[end]))) ++end;
        }
        if (At(end) != '$') return false;
        const std::string_view tag = m_text.substr(m_pos, end + 1 - m_pos);
        const std::size_t close = m_text.find(tag, end + 1);
        m_pos = close == std::string_view::npos ? m_text.size() : close + tag.size();
        return true;
    }

    // A name or keyword, or the one-letter prefix of a string: B'', X'',
    // E'' and U&'' (U&"" a quoted name). N'' is the word N and a plain string.
    void Word(Token& token) {
        const std::size_t start = m_pos;
        while (m_pos < m_text.size() && IsNameChar(static_cast<unsigned char>(m_text[m_pos]))) ++m_pos;
        token.kind = Token::Kind::Word;
        token.word = Upper(m_text.substr(start, m_pos - start));
        if (token.word.size() != 1) return;
        const char next = At(m_pos);
        const char letter = token.word[0];
        if (next == '\'' && (letter == 'B' || letter == 'X' || letter == 'E')) {
            token.kind = Token::Kind::Other;
            SkipQuoted(letter == 'E' ? Quoting::Escapes : Quoting::BitString);
        } else if (letter == 'U' && next == '&' && (At(m_pos + 1) == '\'' || At(m_pos + 1) == '"')) {
            token.kind = Token::Kind::Other;
            ++m_pos;
            if (m_text[m_pos] == '\'') {
                SkipQuoted(Quoting::Standard);
            } else {
                SkipQuotedName();
            }
        }
    }

    std::string_view m_text;
    Quoting m_plain;
    std::size_t m_pos = 0;
};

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

// One statement being read: of the script, or of a routine's BEGIN ATOMIC
// body (whose statements each end with a semicolon, and which ends with END
// where the next of them would start: no statement in a body starts with END).
struct Statement {
    std::array<std::string, 4> first;  // its first tokens: words in capitals, "" for others
    int tokens = 0;
    int parens = 0;
    std::size_t offset = 0;   // where its first token is
    bool afterBegin = false;  // the last token was BEGIN outside parentheses

    void Add(const Token& token) {
        if (tokens == 0) offset = token.offset;
        if (tokens < static_cast<int>(first.size()))
            first[static_cast<std::size_t>(tokens)] = token.kind == Token::Kind::Word ? token.word : "";
        ++tokens;
        if (token.Is('(')) ++parens;
        if (token.Is(')') && parens > 0) --parens;
        afterBegin = parens == 0 && token.Is("BEGIN");
    }

    // CREATE [OR REPLACE] FUNCTION or PROCEDURE: it may hold a BEGIN ATOMIC body.
    bool DefinesRoutine() const {
        if (first[0] != "CREATE") return false;
        const std::size_t kind = first[1] == "OR" && first[2] == "REPLACE" ? 3 : 1;
        return first[kind] == "FUNCTION" || first[kind] == "PROCEDURE";
    }
};

class Splitter {
  public:
    explicit Splitter(std::string_view text) : m_text(text) {}

    void Take(const Token& token) {
        Statement& statement = m_open.back();
        if (token.Is(';') && statement.parens == 0) {
            if (m_open.size() == 1) {
                EndStatement();
            } else {
                statement = Statement{};
            }
            return;
        }
        if (m_open.size() > 1 && statement.tokens == 0 && token.Is("END")) {
            // The body ends; the routine's statement goes on (with its END).
            m_open.pop_back();
            m_open.back().Add(token);
            return;
        }
        const bool bodyStarts = statement.afterBegin && token.Is("ATOMIC") && statement.DefinesRoutine();
        statement.Add(token);
        if (bodyStarts) m_open.emplace_back();
    }

    ScriptCheck Finish() {
        // A body left open is a syntax error on the server: nothing runs.
        m_open.resize(1);
        EndStatement();
        return m_check;
    }

  private:
    void EndStatement() {
        const Statement& statement = m_open.front();
        if (statement.tokens > 0) {
            ++m_check.statements;
            if (m_check.transactionCommand.empty()) {
                std::string command = TransactionCommand(statement.first[0], statement.first[1]);
                if (!command.empty()) {
                    m_check.transactionCommand = std::move(command);
                    m_check.transactionStatement = m_check.statements;
                    m_check.transactionLine = LineAt(statement.offset);
                }
            }
        }
        m_open.front() = Statement{};
    }

    // Lines end at LF, CR LF or a lone CR.
    int LineAt(std::size_t offset) const {
        int line = 1;
        for (std::size_t i = 0; i < offset && i < m_text.size(); ++i) {
            if (m_text[i] == '\n' || (m_text[i] == '\r' && (i + 1 >= m_text.size() || m_text[i + 1] != '\n')))
                ++line;
        }
        return line;
    }

    std::string_view m_text;
    ScriptCheck m_check;
    // The script's statement, then one for each routine body open inside it.
    std::vector<Statement> m_open{1};
};

}  // namespace

ScriptCheck CheckScript(std::string_view script, bool backslashEscapes) {
    Scanner scanner(script, backslashEscapes);
    Splitter splitter(script);
    Token token;
    while (scanner.Next(token)) splitter.Take(token);
    ScriptCheck check = splitter.Finish();
    check.nulOffset = script.find('\0');
    return check;
}

std::string ScriptRefusalText(const ScriptCheck& check, const std::string& button) {
    if (check.nulOffset != std::string_view::npos) {
        return "The script holds a NUL character (byte " + std::to_string(check.nulOffset + 1) +
               "), which would cut it short. Nothing was run: remove the character and press " + button +
               " again.";
    }
    return "The script holds the transaction command " + check.transactionCommand + " (statement " +
           std::to_string(check.transactionStatement) + ", line " + std::to_string(check.transactionLine) +
           "). Repair runs the whole script as one transaction of its own. Nothing was run: remove the "
           "command and press " +
           button + " again.";
}

}  // namespace kestrane
