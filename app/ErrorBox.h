#pragma once

#include <QString>

#include <exception>

namespace rowsifter::app {

// The application title: the caption of the default error box.
void setApplicationTitle(const QString &title);
QString applicationTitle();

// Appends a full stop when the text is not empty and the code of its last character is above
// that of "." ("done" and "失败" get one; "done." "done!" "a," "(x)" and "a " do not).
QString withFullStop(const QString &text);

// The text of the default error box: the failure's message or, when it wraps other failures
// (std::nested_exception), the innermost one's unless that is empty; then the full-stop rule.
QString errorBoxText(std::exception_ptr failure);

// Shows `failure` in the default error box: application title as caption, error icon, OK.
void showDefaultErrorBox(std::exception_ptr failure);

} // namespace rowsifter::app
