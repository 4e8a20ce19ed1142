#pragma once

struct sqlite3;

namespace tunelix::catalogue {

// Readies a catalogue connection for the client's view:
// - the SQL function tunelix_contains(text, part): 1 when `part` is found anywhere in
//   `text`, letter case ignored as QString does it (so the view's search gives the same
//   rows as matching the names in memory did), 0 otherwise and for NULL;
// - the index the view's new-rows order and count walk (RngFileInfo_IsNew), made when an
//   older catalogue lacks it; a file that cannot be written, or that another program
//   is writing, keeps working without it (only slower) and is never waited for.
// Thread of the connection only.
void prepareViewConnection(sqlite3 *db);

} // namespace tunelix::catalogue
