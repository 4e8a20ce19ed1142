#pragma once

#include <QString>

namespace tunelix {

// Names that come from outside (a catalogue row, a manifest, a folder of MP3s) reach a
// terminal in the programs' messages. A control character there (an escape sequence, a
// carriage return, a line feed) could rewrite what the terminal shows or forge a line of
// its own, such as an "ok". Any thread.

// Whether `text` holds a C0 or C1 control character or DEL.
bool hasControlCharacter(const QString &text);

// `text` with every control character written as an escape (\n, \r, \t, \e or \xHH for
// the rest, \u{HHHH} beyond Latin-1) and each backslash doubled, so that what is printed
// is one line that says which bytes the name holds.
QString escapedForTerminal(const QString &text);

} // namespace tunelix
