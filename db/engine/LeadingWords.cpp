#include "LeadingWords.h"

#include "db/sql/AsciiCase.h"
#include "db/sql/SqlTokenizer.h"

#include <sqlite3.h>

namespace rowsifter::db {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// `text` with each byte-order mark between its tokens made three blanks. The engine reads such a
// mark as a blank, sqlite3_complete as the start of a name: "<mark>CREATE TRIGGER" would not be
// a trigger to it, and the semicolons of the trigger's body would end the statement.
std::string withMarksBlanked(std::string_view text)
{
    std::string blanked(text);
    Tokenizer tokens(text);
    std::size_t gapStart = 0;
    for (;;) {
        const Token token = tokens.next();
        const std::size_t gapEnd = token.kind == Token::End ? text.size() : tokens.start();
        for (std::size_t at = blanked.find(kByteOrderMark, gapStart); at != std::string::npos && at < gapEnd;
             at = blanked.find(kByteOrderMark, at + kByteOrderMark.size()))
            blanked.replace(at, kByteOrderMark.size(), kByteOrderMark.size(), ' ');
        if (token.kind == Token::End)
            return blanked;
        gapStart = tokens.position();
    }
}

} // namespace

std::vector<std::string> leadingWords(std::string_view original)
{
    const std::string text = withMarksBlanked(original.substr(0, original.find('\0')));
    std::vector<std::string> words;
    Tokenizer tokens(text);
    std::size_t start = 0; // where the statement being read begins
    // How far the statement being read is into its leading words: before its first, after an
    // EXPLAIN, after EXPLAIN QUERY, after EXPLAIN QUERY PLAN, or past them.
    enum class Lead { First, Explain, Query, Plan, Done } lead = Lead::First;
    for (Token token = tokens.next(); token.kind != Token::End; token = tokens.next()) {
        if (token.kind == Token::Other && token.text == ";") {
            // Only the engine's own test knows whether this semicolon ends a trigger's body or
            // one of the statements inside it.
            const std::string statement = text.substr(start, tokens.position() - start);
            if (lead == Lead::First || sqlite3_complete(statement.c_str())) {
                start = tokens.position();
                lead = Lead::First;
            }
            continue;
        }
        const std::string word = token.kind == Token::Word ? asciiUpper(token.text) : std::string();
        switch (lead) {
        case Lead::First:
            words.push_back(word);
            lead = word == "EXPLAIN" ? Lead::Explain : Lead::Done;
            break;
        case Lead::Explain:
            if (word == "QUERY") {
                lead = Lead::Query;
                break;
            }
            [[fallthrough]];
        case Lead::Plan:
            words.back() = word;
            lead = Lead::Done;
            break;
        case Lead::Query:
            lead = word == "PLAN" ? Lead::Plan : Lead::Done;
            break;
        case Lead::Done:
            break;
        }
    }
    return words;
}

} // namespace rowsifter::db
