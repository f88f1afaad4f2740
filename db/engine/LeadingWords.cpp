#include "LeadingWords.h"

#include "db/sql/AsciiCase.h"
#include "db/sql/SqlTokenizer.h"

#include <sqlite3.h>

namespace rowsifter::db {

std::vector<std::string> leadingWords(std::string_view text)
{
    text = text.substr(0, text.find('\0'));
    std::vector<std::string> words;
    Tokenizer tokens(text);
    std::size_t start = 0; // where the statement being read begins
    bool begun = false;
    for (Token token = tokens.next(); token.kind != Token::End; token = tokens.next()) {
        if (token.kind == Token::Other && token.text == ";") {
            // Only the engine's own test knows whether this semicolon ends a trigger's body or
            // one of the statements inside it.
            const std::string statement(text.substr(start, tokens.position() - start));
            if (!begun || sqlite3_complete(statement.c_str())) {
                start = tokens.position();
                begun = false;
            }
            continue;
        }
        if (!begun)
            words.push_back(token.kind == Token::Word ? asciiUpper(token.text) : std::string());
        begun = true;
    }
    return words;
}

} // namespace rowsifter::db
