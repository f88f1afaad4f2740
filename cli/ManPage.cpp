/*
 * Writes the whole manual page to one stream, top to bottom, as roff source. Fixed markup goes out
 * as it stands, while the shared help texts and the command, mode and format tables pass through
 * roff() first, so that their characters are not taken for markup.
 */
#include "ManPage.h"

#include "CliCommand.h"
#include "HelpText.h"

#include <string>

namespace rowsifter::cli {

namespace {

// Text as roff reads it literally: backslashes and hyphens escaped, no line starting a request.
std::string roff(std::string_view text)
{
    std::string escaped;
    bool lineStart = true;
    for (const char c : text) {
        // A dot or apostrophe at the start of a line would make it a request; the zero-width \&
        // ahead of it keeps it text, so ".x" becomes "\&.x".
        if (lineStart && (c == '.' || c == '\''))
            escaped += "\\&";
        if (c == '\\')
            escaped += "\\e";
        else if (c == '-')
            escaped += "\\-";
        else
            escaped += c;
        lineStart = c == '\n';
    }
    return escaped;
}

} // namespace

void writeManPage(std::ostream &out)
{
    out << ".TH ROWSIFTER-CLI 1 \"2026-12-16\" \"Rowsifter 1.01\" \"User Commands\"\n"
        << ".SH NAME\nrowsifter\\-cli \\- " << roff(kToolSummary) << '\n'
        << ".SH SYNOPSIS\n.B rowsifter\\-cli\n.I COMMAND ARGUMENTS\n"
        << ".SH DESCRIPTION\n" << roff(kArgumentsNote) << "\n.PP\n" << roff(kOpeningNote) << '\n'
        << ".SH COMMANDS\n";
    for (const CliCommand &command : allCommands())
        out << ".TP\n.B " << roff(std::string(kToolName) + " " + std::string(command.usage)) << '\n'
            << roff(command.summary) << '\n';
    // The \fB and \- here are roff already, so this string must not go through roff(), which would
    // make the backslashes print.
    out << ".SH MATCHING\nfind and dedup compare values as \\fB\\-\\-match\\fR \\fIMODE\\fR says:\n";
    for (const auto &[mode, meaning] : matchModes())
        out << ".TP\n.B " << roff(mode) << '\n' << roff(meaning) << '\n';
    out << ".PP\n" << roff(kMatchNote) << "\n.PP\n" << roff(kOutcomeNote) << '\n';
    out << ".SH OUTPUT FORMATS\n";
    for (const auto &[format, meaning] : outputFormats())
        out << ".TP\n.B " << roff(format) << '\n' << roff(meaning) << '\n';
    out << ".PP\n" << roff(kFormatsNote) << "\n.PP\n" << roff(kProgressNote) << '\n'
        << ".SH EXIT STATUS\n" << roff(kExitStatus) << '\n'
        << ".SH SEE ALSO\n.BR rowsifter (1),\n.BR sqlite3 (1)\n";
}

} // namespace rowsifter::cli
