#pragma once

#include "catalogue/CatalogueRow.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace tunelix::test {

// A catalogue row with the given id and name and plausible other values.
catalogue::CatalogueRow sampleRow(qint32 fileId, const QString &fileName);

// Writes the rows into the catalogue file at `path` (created when missing).
void writeCatalogue(const QString &path, const std::vector<catalogue::CatalogueRow> &rows);

// Gives the catalogue at `path` the indexes of the files shipped before the checksum
// prefix index: RngFileInfo_MD5Code over the whole text and RngFileInfo_IsNew only.
void makeOlderIndexes(const QString &path);

// Every stored value of every row of the catalogue at `path`, a line per row in FileID
// order ("<null>" for a null value): two files hold the same rows when these are equal.
QStringList catalogueDump(const QString &path);

// The names of the catalogue's indexes on RngFileInfo, sorted.
QStringList catalogueIndexes(const QString &path);

} // namespace tunelix::test
