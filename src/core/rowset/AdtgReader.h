#pragma once

#include "rowset/RowsetReader.h"

class QIODevice;

namespace tunelix::rowset {

// Reads a recordset persisted in the binary TableGram form (ADO's default save form,
// [MS-ADTG] adtgTablegram) and hands it to the sink exactly as the XML reader would:
// readRowset() picks this reader by the first bytes, so callers never call it directly.
// Any thread; no shared state. docs/rowset-formats.md lists the supported subset.
//
// Every error is a RowsetError naming the source and the byte offset of the fault.
// Lengths and counts in the file are never trusted: a value longer than the bytes left
// is an error before anything is allocated for it, and nothing is preallocated from a
// count.
void readAdtg(QIODevice &device, const QString &sourceName, RowsetSink &sink, const ReadOptions &options = {});

} // namespace tunelix::rowset
