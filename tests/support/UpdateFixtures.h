#pragma once

#include "catalogue/CatalogueRow.h"
#include "rowset/Rowset.h"
#include "support/TempProgramFolder.h"
#include "update/Manifest.h"

#include <QByteArray>
#include <QString>

#include <httplib.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

namespace tunelix::test {

// The two forms a server may persist its recordsets in: ADO's XML, or the binary
// TableGram that ADO saves unless asked for XML.
enum class RowsetForm { Xml, Binary };
const char *formName(RowsetForm form);

// Writes ver.xml into the program folder.
void writeManifest(const TempProgramFolder &folder, const std::vector<update::ManifestEntry> &entries,
    RowsetForm form = RowsetForm::Xml);

// Writes a daily catalogue file (as the publisher does) at `relative` below the folder.
void writeDaily(const TempProgramFolder &folder, const QString &relative,
    const std::vector<catalogue::CatalogueRow> &rows, RowsetForm form = RowsetForm::Xml);

// Writes any recordset at `relative` below the folder, creating its folders.
void writeRowsetAt(const TempProgramFolder &folder, const QString &relative, const rowset::Rowset &rs,
    RowsetForm form = RowsetForm::Xml);

// Lower-case MD5 text of some bytes, as the checksum library gives it.
QString md5Hex(const QByteArray &bytes);

// Every row of the catalogue at `path`, by FileID.
std::map<qint32, catalogue::CatalogueRow> readAllRows(const QString &path);

// Serves `body` at `path` (GET and HEAD, with its Content-Length).
void serveBytes(httplib::Server &server, const std::string &path, const QByteArray &body);

// Serves `body` at `path` announcing its whole length, but sends only its first `sent`
// bytes and then nothing until `release` is set, or the patience has run out (so that the
// server can always stop; `gaveUp` is then set): a fetch that stalls in the middle of the
// body. `release` and `gaveUp` must outlive the server.
void serveStalling(httplib::Server &server, const std::string &path, const QByteArray &body, qsizetype sent,
    const std::atomic<bool> &release, std::atomic<bool> *gaveUp = nullptr);

} // namespace tunelix::test
