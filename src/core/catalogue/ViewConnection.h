#pragma once

#include <QString>

struct sqlite3;

namespace tunelix::catalogue {

// Readies a catalogue connection for the client's view:
// - the SQL function tunelix_contains(text, part): 1 when `part` is found anywhere in
//   `text`, letter case ignored as QString does it (so the view's search gives the same
//   rows as matching the names in memory did), 0 otherwise and for NULL;
// - the index the view's orders and counts walk (RngFileInfo_IsNew) and the search
//   index (addSearchIndex), made when an older catalogue lacks them; a file that cannot
//   be written keeps working without them, only slower.
// Returns whether the search index is there. Thread of the connection only.
bool prepareViewConnection(sqlite3 *db);

// The search index over FileName: RngFileSearch, an SQLite FTS5 table of the names'
// trigrams (letter case folded) that holds no text of its own, and the triggers that keep
// it in step with every insert, delete and change of a name in RngFileInfo, whoever
// writes. Made and filled from the rows when missing; returns false when it cannot be
// (FTS5 missing, a read-only file), in which case nothing is changed.
bool addSearchIndex(sqlite3 *db);

// Whether the search index can narrow a search for `text`: trigrams need three
// characters; shorter texts are matched by reading every name.
bool searchIndexNarrows(const QString &text);

// `text` as an FTS5 phrase: every character literal.
QString searchPhrase(const QString &text);

} // namespace tunelix::catalogue
