/*
 * Implements PlayerLibrary over AudioPlayer with one heap-allocated Instance per handle.
 * CreateZPlay turns the Instance pointer into the integer handle, and DestroyZPlay deletes it.
 * Every other call casts the handle back and forwards to that instance's player, mapping
 * true/false to 1/0. The returned C strings point into strings the Instance owns, so each stays
 * valid until the next call of the same kind on that instance, or until the instance is destroyed.
 * builtinPlayerLibrary hands out one static library per output mode, and all three are built
 * together on its first call.
 */
#include "playback/AudioPlayer.h"
#include "playback/PlayerLibrary.h"

#include <string>

namespace tunelix::playback {

namespace {

// One library instance: the player and the texts whose addresses the library hands out.
struct Instance
{
    explicit Instance(OutputMode mode)
        : player(mode)
    {
    }
    AudioPlayer player;
    std::string errorText;
    std::string description;
};

// The handle must come from CreateZPlay and must not yet be destroyed, since it is only cast back
// to the Instance pointer.
Instance *instanceOf(ZPlayHandle handle) { return reinterpret_cast<Instance *>(handle); }

class BuiltinLibrary final : public PlayerLibrary
{
public:
    explicit BuiltinLibrary(OutputMode mode)
        : m_mode(mode)
    {
    }

    // Every instance gets this library's mode, so all players made by one library share an output
    // mode.
    ZPlayHandle CreateZPlay() override { return reinterpret_cast<ZPlayHandle>(new Instance(m_mode)); }

    int DestroyZPlay(ZPlayHandle handle) override
    {
        delete instanceOf(handle);
        // Reports success for every handle.
        return 1;
    }

    // Ignores the handle; the version comes from AudioPlayer alone.
    int GetVersion(ZPlayHandle) override { return AudioPlayer::version(); }

    const char *GetError(ZPlayHandle handle) override
    {
        Instance *instance = instanceOf(handle);
        // The message is copied into the instance, so the returned pointer outlives this call
        // until the next GetError replaces it.
        instance->errorText = instance->player.lastError();
        return instance->errorText.c_str();
    }

    int SetCallbackFunc(ZPlayHandle handle, TCallbackFunc callback, int messageMask, void *userData) override
    {
        instanceOf(handle)->player.setCallback(callback, messageMask, userData);
        return 1;
    }

    int OpenFile(ZPlayHandle handle, const char *fileName, int format) override
    {
        // Only format autodetection is accepted; an explicit format or a null name fails with 0
        // before the player is touched.
        if (format != library::kFormatAutodetect || !fileName)
            return 0;
        return instanceOf(handle)->player.openFile(fileName) ? 1 : 0;
    }

    int AddFile(ZPlayHandle handle, const char *fileName, int format) override
    {
        if (format != library::kFormatAutodetect || !fileName)
            return 0;
        return instanceOf(handle)->player.addFile(fileName) ? 1 : 0;
    }

    int Play(ZPlayHandle handle) override { return instanceOf(handle)->player.play() ? 1 : 0; }
    int Stop(ZPlayHandle handle) override { return instanceOf(handle)->player.stop() ? 1 : 0; }
    int Pause(ZPlayHandle handle) override { return instanceOf(handle)->player.pause() ? 1 : 0; }
    int Resume(ZPlayHandle handle) override { return instanceOf(handle)->player.resume() ? 1 : 0; }

    int Seek(ZPlayHandle handle, int timeFormat, TPlayTime *time, int moveMethod) override
    {
        // Absolute positions only, in whole seconds or in milliseconds.
        if (!time || moveMethod != library::kSeekFromBeginning)
            return 0;
        AudioPlayer &player = instanceOf(handle)->player;
        // Seconds read TotalSec and milliseconds read TotalMs; any other time format fails with 0.
        if (timeFormat == library::kTimeFormatSeconds)
            return player.seekToSecond(time->TotalSec) ? 1 : 0;
        if (timeFormat == library::kTimeFormatMilliseconds)
            return player.seekToMillisecond(time->TotalMs) ? 1 : 0;
        return 0;
    }

    int GetPosition(ZPlayHandle handle, TPlayTime *time) override
    {
        if (!time)
            return 0;
        *time = instanceOf(handle)->player.position();
        return 1;
    }

    int GetStreamInfo(ZPlayHandle handle, TZStreamInfo *info) override
    {
        if (!info)
            return 0;
        Instance *instance = instanceOf(handle);
        const auto stream = instance->player.streamInfo();
        // Without stream information the record is zeroed, yet Description points at an emptied
        // string rather than null, and the call returns 0.
        if (!stream) {
            *info = TZStreamInfo {};
            instance->description.clear();
            info->Description = instance->description.c_str();
            return 0;
        }
        // Copied into the instance so Description stays valid after return, until the next
        // GetStreamInfo of this instance.
        instance->description = stream->description;
        info->SamplingRate = stream->sampleRate;
        info->ChannelNumber = stream->channels;
        info->VBR = stream->vbr;
        info->Bitrate = stream->bitrate;
        info->Length = stream->length;
        info->Description = instance->description.c_str();
        return 1;
    }

private:
    const OutputMode m_mode;
};

} // namespace

// A mode outside the three listed falls through to the automatic library; the returned references
// stay valid for the whole process.
PlayerLibrary &builtinPlayerLibrary(OutputMode mode)
{
    static BuiltinLibrary automatic(OutputMode::Automatic);
    static BuiltinLibrary silent(OutputMode::Silent);
    static BuiltinLibrary unpaced(OutputMode::SilentUnpaced);
    switch (mode) {
    case OutputMode::Silent:
        return silent;
    case OutputMode::SilentUnpaced:
        return unpaced;
    case OutputMode::Automatic:
        break;
    }
    return automatic;
}

} // namespace tunelix::playback
