#include "support/UpdateFixtures.h"

#include "catalogue/CatalogueDatabase.h"
#include "catalogue/TxDataModule.h"
#include "rowset/AdtgWriter.h"
#include "rowset/RowsetWriter.h"
#include "support/CatalogueBuilder.h"
#include "support/Patience.h"
#include "update/Publish.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace tunelix::test {

namespace {

void writeIn(RowsetForm form, const QString &path, const rowset::Rowset &rs)
{
    if (form == RowsetForm::Binary)
        rowset::writeAdtgFile(path, rs);
    else
        rowset::writeRowsetFile(path, rs);
}

} // namespace

const char *formName(RowsetForm form) { return form == RowsetForm::Binary ? "binary" : "xml"; }

void writeManifest(const TempProgramFolder &folder, const std::vector<update::ManifestEntry> &entries, RowsetForm form)
{
    writeIn(form, folder.folder().manifestFile(), update::manifestRowset(entries));
}

void writeRowsetAt(const TempProgramFolder &folder, const QString &relative, const rowset::Rowset &rs, RowsetForm form)
{
    const QString path = folder.path(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    writeIn(form, path, rs);
}

void writeDaily(const TempProgramFolder &folder, const QString &relative,
    const std::vector<catalogue::CatalogueRow> &rows, RowsetForm form)
{
    writeRowsetAt(folder, relative, update::dailyRowset(rows), form);
}

QString md5Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

std::map<qint32, catalogue::CatalogueRow> readAllRows(const QString &path)
{
    std::map<qint32, catalogue::CatalogueRow> rows;
    catalogue::CatalogueDatabase db(path, {});
    QSqlQuery query(db.db());
    if (!query.exec(QStringLiteral("select * from RngFileInfo")))
        throw std::runtime_error("cannot read the catalogue");
    while (query.next()) {
        const catalogue::CatalogueRow row = catalogue::readCatalogueRow(query);
        rows[row.fileId] = row;
    }
    return rows;
}

void serveBytes(httplib::Server &server, const std::string &path, const QByteArray &body)
{
    const std::string content(body.constData(), std::size_t(body.size()));
    server.Get(path, [content](const httplib::Request &, httplib::Response &res) {
        res.set_content(content, "application/octet-stream");
    });
}

void serveStalling(httplib::Server &server, const std::string &path, const QByteArray &body, qsizetype sent,
    const std::atomic<bool> &release, std::atomic<bool> *gaveUp)
{
    server.Get(path, [body, sent, &release, gaveUp](const httplib::Request &, httplib::Response &res) {
        res.set_content_provider(size_t(body.size()), "application/octet-stream",
            [body, sent, &release, gaveUp](size_t offset, size_t, httplib::DataSink &sink) {
                if (offset == 0) {
                    sink.write(body.constData(), size_t(sent));
                    return true;
                }
                const auto giveUp = std::chrono::steady_clock::now() + kPatience;
                while (!release.load()) {
                    if (std::chrono::steady_clock::now() >= giveUp) {
                        if (gaveUp)
                            gaveUp->store(true);
                        break;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
                return false;
            });
    });
}

const QByteArray kProgram = QByteArray(200000, 'p').append("new program");

catalogue::CatalogueRow dailyRow(qint32 id, const QString &name)
{
    catalogue::CatalogueRow r = sampleRow(id, name);
    r.lastDateTime = QStringLiteral("2024-05-01T10:00:00");
    return r;
}

QByteArray manifestFor(const std::vector<update::ManifestEntry> &entries)
{
    return rowset::rowsetToXml(update::manifestRowset(entries));
}

void ReleaseServerTest::serveRelease()
{
    daily = rowset::rowsetToXml(update::dailyRowset(
        { dailyRow(2, QStringLiteral("Don't Stop.mp3")), dailyRow(3, QStringLiteral("铃声.mp3")) }));
    serveBytes(server.server(), "/files/tunelix", kProgram);
    serveBytes(server.server(), "/files/5.daily", daily);
    serveStalling(server.server(), "/slow.bin", kProgram, 100, release, &serverGaveUp);
    server.server().Get("/ver.xml", [this](const httplib::Request &, httplib::Response &res) {
        if (manifestStatus != 200) {
            res.status = manifestStatus;
            res.set_content("<html>error page</html>", "text/html");
            return;
        }
        res.set_content(std::string(manifest.constData(), size_t(manifest.size())), "text/xml");
    });
    server.start();
    manifest = manifestFor({ { url("/files/tunelix"), QStringLiteral("tunelix"), QString(), md5Hex(kProgram) },
        { url("/files/5.daily"), QStringLiteral("5.daily"), QStringLiteral("daily\\"), md5Hex(daily) } });
}

void ReleaseServerTest::TearDown()
{
    release.store(true);
    server.stop();
}

} // namespace tunelix::test
