// Any bytes as a persisted recordset: the reader either refuses with RowsetError or gives
// a recordset whose every value has a text form; what it reads, the writer writes back
// to a document that reads to the same texts.
#include "RowsetChecks.h"
#include "rowset/RowsetReader.h"
#include "rowset/RowsetWriter.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace tunelix::rowset;
    const QByteArray document(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    Rowset rs;
    try {
        rs = readRowset(document);
    } catch (const RowsetError &) {
        return 0;
    }
    tunelix::fuzz::checkEveryValueHasText(rs);
    QByteArray again;
    try {
        again = rowsetToXml(rs);
    } catch (const RowsetError &) {
        return 0; // a value the writer cannot carry (a control character) is refused, not mangled
    }
    const Rowset back = readRowset(again);
    tunelix::fuzz::checkSameTexts(back, rs);
    return 0;
}
