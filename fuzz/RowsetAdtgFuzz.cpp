// Any bytes as a binary TableGram: the reader either refuses with RowsetError or gives a
// recordset whose every value has a text form; what it reads, the binary writer writes
// back to a TableGram that reads to the same texts.
#include "RowsetChecks.h"
#include "rowset/AdtgReader.h"
#include "rowset/AdtgWriter.h"

#include <QBuffer>

#include <cstdint>

namespace {

struct Collect final : tunelix::rowset::RowsetSink
{
    tunelix::rowset::Rowset rs;
    void columns(const std::vector<tunelix::rowset::Column> &c) override { rs.columns = c; }
    void row(const tunelix::rowset::Row &r) override { rs.rows.push_back(r); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace tunelix::rowset;
    QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    Collect sink;
    try {
        readAdtg(buffer, QStringLiteral("fuzz"), sink);
    } catch (const RowsetError &) {
        return 0;
    }
    const Rowset &rs = sink.rs;
    tunelix::fuzz::checkEveryValueHasText(rs);
    QByteArray again;
    try {
        again = rowsetToAdtg(rs);
    } catch (const RowsetError &) {
        return 0; // a value the default layout cannot carry (a VARNUMERIC beyond 96 bits)
    }
    const Rowset back = readRowset(again);
    tunelix::fuzz::checkSameTexts(back, rs);
    return 0;
}
