/*
 * Turns the format settings of a side into a format record and its blocks, and rebuilds them when
 * a setting changes. The setters all pass through ChangeFormat, which frees and allocates the
 * buffers of each side it alters. Failures end up as text in the owner's LastError.
 */
#include "AudioSettings.h"

#include <algorithm>
#include <cstring>
#include <vector>

WAVEFORMATEX TAudioSettings::CurrentFormat() const
{
    const WORD channels = FChannels == TChannels::Stereo ? 2 : 1;
    const WORD bits = FBitsPerSample == TBPS::_16 ? 16 : 8;
    // Bytes per frame: 16-bit stereo gives 2 * 16 / 8 = 4, so at 11025 frames a second the byte
    // rate is 44100.
    const WORD align = static_cast<WORD>(channels * bits / 8);
    return {WAVE_FORMAT_PCM, channels, FSampleRate, DWORD(FSampleRate) * align, align, bits, 0};
}

// A failure midway returns false and keeps what was already allocated, with FComplete still false;
// FreeBuffers or another call releases it. Each reset frees the earlier memory, so the driver must
// not hold any block when this runs.
bool TAudioSettings::AllocateBuffers()
{
    FComplete = false;
    // Never smaller than the record itself, whatever FormatSize says.
    const auto formatSize =
        std::max<std::size_t>(std::max(OwnerAudio->FormatSize, 0), sizeof(WAVEFORMATEX));
    WaveFormat.reset(static_cast<WAVEFORMATEX*>(allocateMemory(formatSize)));
    if (!WaveFormat) {
        SetError("Not enough memory to allocate WaveFormat");
        return false;
    }
    *WaveFormat = CurrentFormat();
    // 16 bits wide: a product above 65535 wraps.
    FBlockSize = static_cast<std::uint16_t>(FNoSamples * WaveFormat->nBlockAlign);

    for (std::size_t i = 0; i < 4; ++i) {
        Headers[i].reset(static_cast<WAVEHDR*>(allocateMemory(sizeof(WAVEHDR))));
        if (!Headers[i]) {
            SetError("Not enough memory to allocate WaveHeader");
            return false;
        }
        std::memset(Headers[i].get(), 0, sizeof(WAVEHDR));
        Blocks[i].reset(static_cast<char*>(allocateMemory(FBlockSize)));
        // Half a block is enough, since it takes one channel of a split stereo block: 16384 of
        // 32768 bytes.
        if (Blocks[i]) RightBlocks[i].reset(static_cast<char*>(allocateMemory(FBlockSize / 2)));
        if (!Blocks[i] || !RightBlocks[i]) {
            SetError("Not enough memory to allocate Wave Buffer");
            return false;
        }
        Headers[i]->lpData = Blocks[i].get();
    }
    FComplete = true;
    return true;
}

void TAudioSettings::FreeBuffers()
{
    // The format record is the first thing allocated, so without it there is taken to be no set to
    // free.
    if (!WaveFormat) return;
    FComplete = false;
    WaveFormat.reset();
    for (std::size_t i = 0; i < 4; ++i) {
        Blocks[i].reset();
        RightBlocks[i].reset();
        Headers[i].reset();
    }
}

template <typename T>
void TAudioSettings::ChangeFormat(T TAudioSettings::*Field, T Value, bool BothSides)
{
    std::vector<TAudioSettings*> sides{this};
    if (BothSides) {
        sides.clear();
        for (TAudioSettings* side : OwnerAudio->Sides())
            if (side) sides.push_back(side);
    }
    // Checked for every side first, so that a refusal changes neither. An open side that already
    // has the value does not stand in the way, because it would not be rebuilt.
    for (TAudioSettings* side : sides) {
        if (side->*Field != Value && side->IsOpen) {
            SetError("Cannot change the format while the device is open");
            return;
        }
    }
    for (TAudioSettings* side : sides) {
        if (side->*Field == Value) continue;
        side->*Field = Value;
        side->FreeBuffers();
        side->AllocateBuffers();
        // Called after the rebuild, so an override sees the new value and the new blocks.
        side->FormatChanged();
    }
}

// The template's body is in this source file, so code elsewhere that changes a 16-bit field links
// against this instantiation.
template void TAudioSettings::ChangeFormat(std::uint16_t TAudioSettings::*, std::uint16_t, bool);

void TAudioSettings::SetChannels(TChannels Value)
{
    ChangeFormat(&TAudioSettings::FChannels, Value, !OwnerAudio->SeparateCtrls);
}

void TAudioSettings::SetBitsPerSample(TBPS Value)
{
    ChangeFormat(&TAudioSettings::FBitsPerSample, Value, !OwnerAudio->SeparateCtrls);
}

void TAudioSettings::SetSampleRate(std::uint16_t Value)
{
    ChangeFormat(&TAudioSettings::FSampleRate, Value, !OwnerAudio->SeparateCtrls);
}

void TAudioSettings::SetError(std::string Message)
{
    OwnerAudio->LastError = std::move(Message);
}

void TAudioSettings::SetDeviceError(MMRESULT Code, const std::string& Message)
{
    // Input and output share one table of texts: waveOutGetErrorTextA answers
    // what waveInGetErrorText does.
    char text[MAXERRORLENGTH];
    // The array starts uninitialised; emptying it on failure makes the next line use Message
    // alone.
    if (waveInGetErrorText(Code, text, sizeof text) != MMSYSERR_NOERROR) text[0] = '\0';
    SetError(text[0] ? Message + " " + text : Message);
}

bool TAudioSettings::BlockFits(const std::string& Operation)
{
    const std::uint32_t frameBytes = CurrentFormat().nBlockAlign;
    // Worked out in 32 bits from the settings, not read from FBlockSize, which may have wrapped:
    // 16384 frames of 4 bytes are 65536, which would be stored as 0. 16383 such frames make 65532
    // and pass.
    const std::uint32_t bytes = std::uint32_t(FNoSamples) * frameBytes;
    if (bytes == 0) {
        SetError(Operation + "a block of 0 sample frames holds nothing");
        return false;
    }
    if (bytes > 0xFFFF) {
        SetError(Operation + "a block of " + std::to_string(FNoSamples) + " sample frames of " +
                 std::to_string(frameBytes) + " bytes is " + std::to_string(bytes) +
                 " bytes, more than the 65535 a block holds");
        return false;
    }
    return true;
}
