#include "Player.h"

#include <algorithm>

namespace
{
constexpr UINT headerSize = sizeof(WAVEHDR);
const char* const openText = "Could not open the output device for playing: ";
} // namespace

bool TPlayer::StartPlaying(std::unique_ptr<TStream> Stream, std::uint16_t Replays,
                           const WAVEFORMATEX* Format)
{
    if (IsOpen) {
        SetError("Player already open");
        return false;
    }
    if (!Stream) {
        SetDeviceError(MMSYSERR_INVALPARAM, openText);
        return false;
    }
    if (Format && !ApplyFormat(*Format)) return false;
    auto fail = [&] {
        if (Format) PutBackFormat();
        return false;
    };
    if (!BlockFits(openText)) return fail();
    if (WaveFormat && !BuffersComplete()) {
        // Part of the set is missing: nothing to hand to the driver.
        SetDeviceError(MMSYSERR_NOMEM, openText);
        return fail();
    }
    QueueIndex = 0;
    DoneIndex = 0;
    QueuedCount = 0;
    EndPosted = false;
    FClosePending = false;
    StreamCut = false;
    HWAVEOUT handle = nullptr;
    // Without a format record the open itself refuses, as it must.
    const MMRESULT opened = waveOutOpen(
        &handle, static_cast<UINT>(OwnerAudio->AudioDeviceID()), WaveFormat.get(),
        reinterpret_cast<DWORD_PTR>(OwnerAudio->DeviceWindowHandle()), 0, CALLBACK_WINDOW);
    if (opened) {
        SetDeviceError(opened, openText);
        return fail();
    }
    WaveOut = handle;
    IsOpen = true;
    // Until this device reports itself open.
    Active = false;
    SourceStream = std::move(Stream);
    ReadPosition = static_cast<std::uint32_t>(std::max<std::int64_t>(SourceStream->Position(), 0));
    LoopCount = Replays;
    for (int i = 0; i < 3; ++i) {
        const int queued = QueuedCount;
        if (WriteNextBuffer() == 0) break;
        if (QueuedCount == queued) {
            const std::string error = OwnerAudio->LastError;
            SourceStream.reset();
            ReleaseDevice();
            SetError("Error writing to output device: " + error);
            return fail();
        }
    }
    // An empty stream: playback is over before it began.
    if (QueuedCount == 0) RequestClose();
    return true;
}

int TPlayer::WriteNextBuffer()
{
    if (!SourceStream) return 0;
    EndPosted = false;
    const std::int64_t kept = SourceStream->Position();
    SourceStream->SetPosition(ReadPosition);
    char* block = Blocks[QueueIndex].get();
    std::int64_t n = std::max<std::int64_t>(SourceStream->Read(block, BlockSize()), 0);
    // Short of its size, the stream gave out (a file that shrank, a read that
    // failed): the sound ends there, replays and all.
    if (n < BlockSize() && SourceStream->Position() < SourceStream->Size()) {
        StreamCut = true;
        LoopCount = 0;
    }
    if (n == 0 && LoopCount > 0) {
        --LoopCount;
        SourceStream->SetPosition(0);
        n = std::max<std::int64_t>(SourceStream->Read(block, BlockSize()), 0);
    }
    ReadPosition = static_cast<std::uint32_t>(SourceStream->Position());
    SourceStream->SetPosition(kept);
    if (n > 0) {
        WAVEHDR* header = Headers[QueueIndex].get();
        header->dwBufferLength = static_cast<DWORD>(n);
        header->dwFlags = 0;
        header->dwLoops = 0;
        if (MMRESULT prepared = waveOutPrepareHeader(WaveOut, header, headerSize)) {
            SetDeviceError(prepared, "");
            return static_cast<int>(n);
        }
        if (MMRESULT written = waveOutWrite(WaveOut, header, headerSize)) {
            SetDeviceError(written, "");
            return static_cast<int>(n);
        }
        QueueIndex = (QueueIndex + 1) % 4;
        ++QueuedCount;
        return static_cast<int>(n);
    }
    SourceStream.reset();
    return 0;
}

void TPlayer::ClosePlayer()
{
    if (!IsOpen) {
        SetError("Player already closed");
        return;
    }
    ++FCloseAttempts;
    for (std::size_t i = 0; i < 4; ++i) {
        if (MMRESULT unprepared = waveOutUnprepareHeader(WaveOut, Headers[i].get(), headerSize)) {
            SetDeviceError(unprepared, "Error unpreparing header for playing: ");
            return;
        }
    }
    if (MMRESULT closed = waveOutClose(WaveOut)) {
        SetDeviceError(closed, "Error closing output device: ");
        return;
    }
    IsOpen = false;
    if (!SourceStream) PutBackFormat();
    if (const auto& onPlayed = OwnerAudio->OnPlayed) onPlayed(this);
}

void TPlayer::StopPlaying()
{
    if (!IsOpen) {
        SetError("Player already closed");
        return;
    }
    if (SourceStream) {
        SourceStream.reset();
        QueueIndex = DoneIndex;
        OwnerAudio->LastError = "";
    }
    // Unless the close request is on its way already: a close that was
    // tried and failed is asked for again, and the wait ends with it.
    if (!EndPosted || !FClosePending) {
        if (waveOutReset(WaveOut)) {
            SetError("Error in waveOutReset");
            return;
        }
        // Every block is back and its notification queued ahead of this
        // request, so the close finds nothing with the device. Left to the
        // blocks, no request would come when none was with the device, or
        // when this stop runs inside the handling of the last one.
        EndPosted = false;
        RequestClose();
    }
    const unsigned attempts = FCloseAttempts;
    const std::weak_ptr<char> alive = FAlive;
    while (IsOpen || Active) {
        if (IsOpen && FCloseAttempts != attempts) return;
        ProcessMessages();
        // A handler run by the pump (the session's end) destroyed the component.
        if (alive.expired()) return;
    }
}

void TPlayer::RequestClose()
{
    if (EndPosted) return;
    EndPosted = true;
    FClosePending = true;
    PostMessageA(PlayerCloseWindow->handle(), MM_WOM_CLOSE, 0, 0);
}

void TPlayer::DeviceNotification(TMessage& Msg)
{
    // What a device closed earlier, or given up when a start failed, still
    // had on its way is not about this playback.
    if (reinterpret_cast<HWAVEOUT>(Msg.WParam) != WaveOut) return;
    switch (Msg.Msg) {
    case MM_WOM_OPEN:
        Active = true;
        break;
    case MM_WOM_CLOSE:
        Active = false;
        break;
    case MM_WOM_DONE: {
        if (!Active) return;
        if (QueueIndex == DoneIndex) {
            RequestClose();
            return;
        }
        if (const auto& onBufferPlayed = OwnerAudio->OnBufferPlayed) {
            const std::weak_ptr<char> alive = FAlive;
            onBufferPlayed(OwnerAudio);
            if (alive.expired()) return;
        }
        PostMessageA(PlayerWindow->handle(), MM_WOM_DONE, 0, 0);
        DoneIndex = (DoneIndex + 1) % 4;
        --QueuedCount;
        // The last block of a stream that is used up: playback has ended.
        if (QueuedCount == 0 && !SourceStream) RequestClose();
        break;
    }
    default:
        break;
    }
}

void TPlayer::PlayerWndProc(TMessage& Msg)
{
    if (Msg.Msg != MM_WOM_DONE || !IsOpen) return;
    WriteNextBuffer();
    // Nothing is with the device: the stream ended, or its next block was
    // refused and no block will come back to retry it.
    if (QueuedCount == 0) {
        SourceStream.reset();
        RequestClose();
    }
}

void TPlayer::PlayerCloseWndProc(TMessage& Msg)
{
    if (Msg.Msg != MM_WOM_CLOSE) return;
    FClosePending = false;
    ClosePlayer();
}

void TPlayer::ReleaseDevice()
{
    if (!IsOpen) return;
    waveOutReset(WaveOut);
    for (std::size_t i = 0; i < 4; ++i)
        waveOutUnprepareHeader(WaveOut, Headers[i].get(), headerSize);
    if (waveOutClose(WaveOut) != MMSYSERR_NOERROR) return;
    IsOpen = false;
    Active = false;
    WaveOut = nullptr;
}

bool TPlayer::ApplyFormat(const WAVEFORMATEX& Format)
{
    if (Format.wFormatTag != WAVE_FORMAT_PCM || Format.nChannels < 1 || Format.nChannels > 2 ||
        (Format.wBitsPerSample != 8 && Format.wBitsPerSample != 16) || Format.nSamplesPerSec == 0 ||
        Format.nSamplesPerSec > 0xFFFF) {
        SetDeviceError(WAVERR_BADFORMAT, openText);
        return false;
    }
    const TChannels channels = Format.nChannels == 2 ? TChannels::Stereo : TChannels::Mono;
    const TBPS bits = Format.wBitsPerSample == 16 ? TBPS::_16 : TBPS::_8;
    const auto rate = static_cast<std::uint16_t>(Format.nSamplesPerSec);
    auto matches = [&] {
        return Channels() == channels && BitsPerSample() == bits && SampleRate() == rate;
    };
    if (matches()) return true;
    // A format saved by an earlier playback is the one to go back to.
    if (!RestoreFormat) {
        SavedChannels = Channels();
        SavedBitsPerSample = BitsPerSample();
        SavedSampleRate = SampleRate();
        RestoreFormat = true;
    }
    SetChannels(channels);
    SetSampleRate(rate);
    SetBitsPerSample(bits);
    if (matches()) return true;
    // A setter refused (the recorder is open) and said why.
    const std::string error = OwnerAudio->LastError;
    PutBackFormat();
    SetError(error);
    return false;
}

void TPlayer::PutBackFormat()
{
    if (!RestoreFormat) return;
    SetChannels(SavedChannels);
    SetSampleRate(SavedSampleRate);
    SetBitsPerSample(SavedBitsPerSample);
    RestoreFormat = false;
}
