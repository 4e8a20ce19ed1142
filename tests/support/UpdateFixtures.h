#pragma once

#include "catalogue/CatalogueRow.h"
#include "rowset/Rowset.h"
#include "support/LoopbackServer.h"
#include "support/TempProgramFolder.h"
#include "update/Manifest.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>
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

// A program file of about 200 KB, as the updater tests' releases list it.
extern const QByteArray kProgram;

// A daily row changed at 2024-05-01 10:00.
catalogue::CatalogueRow dailyRow(qint32 id, const QString &name);

// ver.xml listing `entries`, in ADO's XML form.
QByteArray manifestFor(const std::vector<update::ManifestEntry> &entries);

// The server both updater tests run against (the session headless, the window on top of
// it): serveRelease() serves the program file at /files/tunelix, a daily file of two rows
// at /files/5.daily, the manifest at /ver.xml (what `manifest` holds when it is asked
// for, or an error page with `manifestStatus`) and /slow.bin, which stalls after 100
// bytes until `release`; then it starts the server and lists the first two in
// `manifest`. A test's TearDown ends what talks to the server first, then calls this one.
class ReleaseServerTest : public ::testing::Test
{
protected:
    void serveRelease();
    void TearDown() override;

    QString url(const std::string &path) const { return QString::fromStdString(server.url(path)); }

    TempProgramFolder folder;
    std::atomic<bool> release { false };
    std::atomic<bool> serverGaveUp { false };
    std::atomic<int> manifestStatus { 200 };
    QByteArray manifest;
    QByteArray daily;
    LoopbackServer server; // last: it stops before what its routes use goes
};

} // namespace tunelix::test
