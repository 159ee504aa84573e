#pragma once
// What the capture side and the playback side share: the format settings,
// the format record and the buffer set of four blocks built from them.

#include "AudioOwner.h"
#include "runtime/Memory.h"
#include "services/WaveAudio.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

enum class TChannels : std::uint8_t { Mono, Stereo };
enum class TBPS : std::uint8_t { _8, _16 };

class TAudioSettings : public TPersistent
{
public:
    TAudioOwner* OwnerAudio = nullptr;
    // Header i always describes block i.
    std::array<MemoryPtr<WAVEHDR>, 4> Headers;
    std::array<MemoryPtr<char>, 4> Blocks;
    std::array<MemoryPtr<char>, 4> RightBlocks;
    int QueueIndex = 0;
    int DoneIndex = 0;
    int QueuedCount = 0;
    bool IsOpen = false;
    MemoryPtr<WAVEFORMATEX> WaveFormat;
    // Set by the device's open notification, cleared by its close
    // notification; the device thread and the main thread both touch it.
    std::atomic<bool> Active{false};

    TChannels Channels() const { return FChannels; }
    TBPS BitsPerSample() const { return FBitsPerSample; }
    std::uint16_t SampleRate() const { return FSampleRate; }
    std::uint16_t NoSamples() const { return FNoSamples; }
    std::uint16_t BlockSize() const { return FBlockSize; }
    void SetChannels(TChannels Value);
    void SetBitsPerSample(TBPS Value);
    void SetSampleRate(std::uint16_t Value);

    // The format record that the current settings describe.
    WAVEFORMATEX CurrentFormat() const;
    bool AllocateBuffers();
    void FreeBuffers();
    // True once AllocateBuffers has built the whole set, until FreeBuffers.
    bool BuffersComplete() const { return FComplete; }
    // LastError = Message, with one blank and the wave services' text for
    // Code after it, unless they have none.
    void SetDeviceError(MMRESULT Code, const std::string& Message);

protected:
    friend class TAudioOwner;
    // LastError = Message: where every failure of a side is told.
    void SetError(std::string Message);
    // Brings what follows the format in line once a value of it changed.
    virtual void FormatChanged() {}
    // Applies a format value to this side, or to both sides unless the
    // component keeps separate controls. Refused while an affected side's
    // device is open: its blocks are with the driver then.
    template <typename T> void ChangeFormat(T TAudioSettings::*Field, T Value, bool BothSides);
    // Whether a block of NoSamples frames is neither empty nor beyond the 16
    // bits of BlockSize (where it would wrap); if not, LastError = Operation
    // and the reason.
    bool BlockFits(const std::string& Operation);

    TChannels FChannels = TChannels::Mono;
    TBPS FBitsPerSample = TBPS::_8;
    std::uint16_t FSampleRate = 0;
    std::uint16_t FNoSamples = 0;
    std::uint16_t FBlockSize = 0;
    bool FComplete = false;
};
