#include "support/Mp3Fixture.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtEndian>

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace tunelix::test {

namespace {
void put16(QByteArray &b, quint16 v)
{
    char raw[2];
    qToLittleEndian(v, raw);
    b.append(raw, 2);
}
void put32(QByteArray &b, quint32 v)
{
    char raw[4];
    qToLittleEndian(v, raw);
    b.append(raw, 4);
}

// The sample frames of a tone `seconds` long.
quint32 toneFrames(double seconds, int sampleRate) { return static_cast<quint32>(seconds * sampleRate); }
} // namespace

QByteArray sineWav(double seconds, double frequency, int sampleRate)
{
    const quint32 samples = toneFrames(seconds, sampleRate);
    QByteArray wav;
    wav.append("RIFF");
    put32(wav, 36 + samples * 2);
    wav.append("WAVEfmt ");
    put32(wav, 16);
    put16(wav, 1);
    put16(wav, 1);
    put32(wav, static_cast<quint32>(sampleRate));
    put32(wav, static_cast<quint32>(sampleRate * 2));
    put16(wav, 2);
    put16(wav, 16);
    wav.append("data");
    put32(wav, samples * 2);
    for (quint32 i = 0; i < samples; ++i) {
        const double v = 0.4 * std::sin(2.0 * M_PI * frequency * i / sampleRate);
        put16(wav, static_cast<quint16>(static_cast<qint16>(v * 32767)));
    }
    return wav;
}

namespace {
// lame's output depends only on its input and options, so each distinct tone is encoded
// once into the build tree's fixture folder and copied from there: the tests that make MP3s
// in their set-up do not start lame each time. lame writes under a temporary name in the
// same folder, renamed when whole, so tests running at once never read half an encoding.
QString encodedTone(double seconds, double frequency, int sampleRate)
{
    const QString cache = QStringLiteral(TUNELIX_TEST_FIXTURE_DIR) + QStringLiteral("/mp3");
    const QString name
        = QStringLiteral("tone-%1s-%2hz-%3-b64.mp3").arg(seconds, 0, 'f', 3).arg(frequency, 0, 'f', 2).arg(sampleRate);
    const QString cached = cache + QLatin1Char('/') + name;
    if (QFileInfo::exists(cached))
        return cached;
    if (!QDir().mkpath(cache))
        throw std::runtime_error("cannot make the folder of the MP3 fixtures");

    QTemporaryDir dir;
    const QString wavPath = dir.filePath(QStringLiteral("in.wav"));
    const QByteArray samples = sineWav(seconds, frequency, sampleRate);
    QFile wav(wavPath);
    if (!wav.open(QIODevice::WriteOnly) || wav.write(samples) != samples.size())
        throw std::runtime_error("cannot write the WAV input of an MP3 fixture");
    wav.close();
    QTemporaryFile staged(cache + QStringLiteral("/.staging-XXXXXX.mp3"));
    if (!staged.open())
        throw std::runtime_error("cannot store an MP3 fixture");
    staged.close(); // the name is reserved; lame writes it
    QProcess lame;
    lame.start(QStringLiteral("lame"),
        { QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("64"), wavPath, staged.fileName() });
    if (!lame.waitForFinished(120'000) || lame.exitStatus() != QProcess::NormalExit || lame.exitCode() != 0)
        throw std::runtime_error("lame could not encode an MP3 fixture");
    // Another test may have stored the same tone meanwhile: its bytes are the same.
    if (::rename(QFile::encodeName(staged.fileName()).constData(), QFile::encodeName(cached).constData()) != 0)
        throw std::runtime_error("cannot store an MP3 fixture");
    staged.setAutoRemove(false);
    return cached;
}
} // namespace

std::uint64_t writeMp3(const QString &path, double seconds, double frequency, int sampleRate)
{
    const QString cached = encodedTone(seconds, frequency, sampleRate);
    QFile::remove(path);
    if (!QFile::copy(cached, path))
        throw std::runtime_error("cannot copy an MP3 fixture into place");
    // QFile::copy keeps the cache's owner-only mode; tests change their files.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return toneFrames(seconds, sampleRate); // what sineWav wrote, as a gapless decoder gives back
}

} // namespace tunelix::test
