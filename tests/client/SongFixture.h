#pragma once

// The play-control fixture both client playback tests use: a program folder with a
// catalogue of four rows and their ring files, the data module, the client context
// and a PlayControl showing on the fixture itself, which records what it is shown.

#include "catalogue/TxDataModule.h"
#include "client/ClientContext.h"
#include "client/song/PlayControl.h"
#include "support/CatalogueBuilder.h"
#include "support/Mp3Fixture.h"
#include "support/TempProgramFolder.h"
#include "support/WindowStandIns.h"

#include <QDir>

#include <gtest/gtest.h>

namespace tunelix::test {

class SongFixture : public ::testing::Test, public RecordedPlaybackView
{
protected:
    // Rows of the view (FileID descending): 0 First (0.5 s), 1 Second (2.5 s),
    // 2 Missing (no file), 3 Bad (not an MP3).
    void SetUp() override
    {
        writeCatalogue(folder.folder().catalogueDatabase(),
            { sampleRow(1, QStringLiteral("[Tunelix]Bad.mp3")), sampleRow(2, QStringLiteral("Missing.mp3")),
                sampleRow(3, QStringLiteral("Second.mp3")), sampleRow(4, QStringLiteral("[Tunelix]First.mp3")) });
        QDir().mkpath(context.RingFolder);
        writeMp3(ringPath("[Tunelix]First.mp3"), 0.5, 440);
        writeMp3(ringPath("Second.mp3"), 2.5, 660);
        folder.writeFile(QStringLiteral("Ring/[Tunelix]Bad.mp3"), QByteArray("not an MP3 at all\n").repeated(50));
        data.openView(catalogue::TTxDataModule::allRowsStatement());

        onCheckAutoDownload = [this] { context.AutoDownloadOn = true; }; // what the button's handler does
    }

    void TearDown() override { control.freePlayer(); }

    QString ringPath(const char *name) const { return context.RingFolder + QString::fromUtf8(name); }

    TempProgramFolder folder;
    client::ClientContext context { folder.folder(), {}, playback::OutputMode::Silent };
    catalogue::TTxDataModule data { folder.folder().catalogueDatabase() };
    client::PlayControl control { context, data, *this };
};

} // namespace tunelix::test
