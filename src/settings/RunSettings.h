#pragma once

#include "playback/OutputMode.h"

#include <QProcessEnvironment>
#include <QString>

#include <string>

namespace tunelix {

// Everything a run of the programs and tools takes from its environment, read once by
// its main (fromEnvironment(QProcessEnvironment::systemEnvironment())) and handed down
// as plain values: the core reads no environment variable. docs/SETTINGS.md lists every
// setting with the programs that use it and its default. A plain value: copy it freely.
struct RunSettings
{
    // TUNELIX_CA_FILE (tunelix, kelvox, tunelix-get): a PEM file of the only CAs trusted
    // for https:// (a test or demo CA). Empty: the system's CA store.
    std::string caFile;
    // TUNELIX_AUDIO_OUTPUT (tunelix): "silent" is the silent clock-paced output,
    // "unpaced" the silent one as fast as decoding goes; anything else the sound device.
    playback::OutputMode audioOutput = playback::OutputMode::Automatic;
    // USER, else USERNAME (tunelix): whose client the single-instance guard keeps alone.
    QString user;
    // LANGUAGE, LC_ALL, LC_MESSAGES, LANG (tunelix, kelvox): the language of the windows
    // when no --lang is given (skin::preferredLanguages reads them in that order).
    QString language;
    QString lcAll;
    QString lcMessages;
    QString lang;
    // KELVOX_MANIFEST_URL and KELVOX_CODE_PAGE (kelvox) as given; kelvox's main checks them
    // (an address it will not use, or a code page it does not know, ends it with status 2).
    QString manifestUrl;
    QString codePage;

    static RunSettings fromEnvironment(const QProcessEnvironment &environment);
};

// The output a TUNELIX_AUDIO_OUTPUT value asks for.
playback::OutputMode audioOutputNamed(const QString &value);

} // namespace tunelix
