#pragma once

#include "playback/PlayerLibrary.h"

#include <gmock/gmock.h>

#include <atomic>
#include <cstdint>

namespace tunelix::test {

// A player library whose every call a test decides (gmock), or, after forwardTo, one
// that passes every call on to another library (the built-in one, playing for real) and
// counts the "queued file began" messages on their way back.
class FakePlayerLibrary : public playback::PlayerLibrary
{
public:
    using ZPlayHandle = playback::ZPlayHandle;
    using TCallbackFunc = playback::TCallbackFunc;
    using TPlayTime = playback::TPlayTime;
    using TZStreamInfo = playback::TZStreamInfo;

    // Before forwardTo or an expectation, each mocked call returns gmock's default value for its
    // return type.
    MOCK_METHOD(ZPlayHandle, CreateZPlay, (), (override));
    MOCK_METHOD(int, DestroyZPlay, (ZPlayHandle), (override));
    MOCK_METHOD(int, GetVersion, (ZPlayHandle), (override));
    MOCK_METHOD(const char *, GetError, (ZPlayHandle), (override));
    MOCK_METHOD(int, SetCallbackFunc, (ZPlayHandle, TCallbackFunc, int, void *), (override));
    MOCK_METHOD(int, OpenFile, (ZPlayHandle, const char *, int), (override));
    MOCK_METHOD(int, AddFile, (ZPlayHandle, const char *, int), (override));
    MOCK_METHOD(int, Play, (ZPlayHandle), (override));
    MOCK_METHOD(int, Stop, (ZPlayHandle), (override));
    MOCK_METHOD(int, Pause, (ZPlayHandle), (override));
    MOCK_METHOD(int, Resume, (ZPlayHandle), (override));
    MOCK_METHOD(int, Seek, (ZPlayHandle, int, TPlayTime *, int), (override));
    MOCK_METHOD(int, GetPosition, (ZPlayHandle, TPlayTime *), (override));
    MOCK_METHOD(int, GetStreamInfo, (ZPlayHandle, TZStreamInfo *), (override));

    // The "queued file began" messages (kMsgNextSongBegins) passed back since forwardTo.
    std::atomic<int> queuedFileBegan { 0 };

    // Every call goes on to `real` by default; `real` must outlive this library's player.
    void forwardTo(playback::PlayerLibrary &real)
    {
        using ::testing::_;
        // Every forwarding lambda captures real by reference, so real must outlive the player.
        ON_CALL(*this, CreateZPlay()).WillByDefault([&real] { return real.CreateZPlay(); });
        ON_CALL(*this, DestroyZPlay(_)).WillByDefault([&real](ZPlayHandle h) { return real.DestroyZPlay(h); });
        ON_CALL(*this, GetVersion(_)).WillByDefault([&real](ZPlayHandle h) { return real.GetVersion(h); });
        ON_CALL(*this, GetError(_)).WillByDefault([&real](ZPlayHandle h) { return real.GetError(h); });
        // Captures this to remember the player's callback and user data before swapping in
        // countingCallback and this library.
        ON_CALL(*this, SetCallbackFunc(_, _, _, _))
            .WillByDefault([this, &real](ZPlayHandle h, TCallbackFunc f, int mask, void *userData) {
                m_callback = f;
                m_userData = userData;
                // A null callback passes through as null, so unregistering reaches the real
                // library unchanged; the mask is passed as given.
                return real.SetCallbackFunc(h, f ? &FakePlayerLibrary::countingCallback : nullptr, mask, this);
            });
        ON_CALL(*this, OpenFile(_, _, _)).WillByDefault([&real](ZPlayHandle h, const char *n, int f) {
            return real.OpenFile(h, n, f);
        });
        ON_CALL(*this, AddFile(_, _, _)).WillByDefault([&real](ZPlayHandle h, const char *n, int f) {
            return real.AddFile(h, n, f);
        });
        ON_CALL(*this, Play(_)).WillByDefault([&real](ZPlayHandle h) { return real.Play(h); });
        ON_CALL(*this, Stop(_)).WillByDefault([&real](ZPlayHandle h) { return real.Stop(h); });
        ON_CALL(*this, Pause(_)).WillByDefault([&real](ZPlayHandle h) { return real.Pause(h); });
        ON_CALL(*this, Resume(_)).WillByDefault([&real](ZPlayHandle h) { return real.Resume(h); });
        ON_CALL(*this, Seek(_, _, _, _)).WillByDefault([&real](ZPlayHandle h, int tf, TPlayTime *t, int mm) {
            return real.Seek(h, tf, t, mm);
        });
        ON_CALL(*this, GetPosition(_, _)).WillByDefault([&real](ZPlayHandle h, TPlayTime *t) {
            return real.GetPosition(h, t);
        });
        ON_CALL(*this, GetStreamInfo(_, _)).WillByDefault([&real](ZPlayHandle h, TZStreamInfo *i) {
            return real.GetStreamInfo(h, i);
        });
    }

private:
    // Runs on the player's thread.
    static int countingCallback(void *instance, void *self, int message, std::intptr_t p1, std::intptr_t p2)
    {
        // self is the this passed as user data in SetCallbackFunc; instance is handed on
        // unchanged.
        auto *library = static_cast<FakePlayerLibrary *>(self);
        // Counted before forwarding, so the count is already up when the player's own callback
        // sees the message.
        if (message == playback::library::kMsgNextSongBegins)
            ++library->queuedFileBegan;
        // The player's callback gets its own user data back, and its return value goes on to the
        // real library.
        return library->m_callback(instance, library->m_userData, message, p1, p2);
    }

    // Set in SetCallbackFunc and read by countingCallback on each message.
    TCallbackFunc m_callback = nullptr;
    void *m_userData = nullptr;
};

} // namespace tunelix::test
