#include "sound_output.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "config.h"
#include "log.h"

IDirectSound* directSound = nullptr;
std::vector<IDirectSound*> replacedDevices;

IDirectSoundBuffer* soundBuffers[kSoundSlots] = {};
WaveFileReader* waveReaders[kSoundSlots] = {};
DWORD bufferSizes[kSoundSlots] = {};
bool bufferAwaited[kSoundSlots] = {};

namespace {

constexpr const char* kMainWindowClass = "FS98MAIN";

// The probe: the largest buffer DirectSound allows, in a plain format. A
// device that can make it can make the module's sounds.
constexpr DWORD kProbeRate = 22050;
constexpr WORD kProbeBits = 16;

bool ValidSlot(uint16_t slot) { return slot < kSoundSlots; }

void ReleaseBuffer(uint16_t slot) {
    if (soundBuffers[slot] != nullptr) soundBuffers[slot]->Release();
    soundBuffers[slot] = nullptr;
}

void DestroyReader(uint16_t slot) {
    delete waveReaders[slot];
    waveReaders[slot] = nullptr;
}

// Steps 5 and 6 of making a slot's buffer: a static buffer with volume and
// pan control, as large as the reader's whole "data" chunk (the reader
// stands at its start), in the reader's format.
HRESULT CreateBufferFromReader(uint16_t slot) {
    WaveFileReader* reader = waveReaders[slot];
    bufferAwaited[slot] = false;
    if (directSound == nullptr || reader == nullptr || reader->format == nullptr) {
        // No device (it could not be created, or pre-kill released it):
        // there is nothing to make the buffer on yet; the next device makes it.
        bufferAwaited[slot] = reader != nullptr && reader->format != nullptr;
        LogMessage(kBufferCreateFailed);
        return E_FAIL;
    }
    DSBUFFERDESC desc;
    std::memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof(DSBUFFERDESC);
    desc.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_STATIC;
    desc.dwBufferBytes = reader->dataChunk.cksize;
    desc.lpwfxFormat = reader->format;
    const HRESULT created = directSound->CreateSoundBuffer(&desc, &soundBuffers[slot], nullptr);
    if (FAILED(created)) {
        // DirectSound's answer for this sound: asking again gives the same.
        soundBuffers[slot] = nullptr;
        LogMessage(kBufferCreateFailed);
        return created;
    }
    LogMessage(kBufferCreated);
    bufferSizes[slot] = desc.dwBufferBytes;
    LogNumber(kBufferBytes, static_cast<int32_t>(bufferSizes[slot]));
    return S_OK;
}

// Copies `size` bytes of `block` into the regions a Lock handed out, never
// more than a region takes.
void CopyToRegions(const BYTE* block, DWORD size, void* first, DWORD firstBytes, void* second, DWORD secondBytes) {
    const DWORD intoFirst = std::min(size, firstBytes);
    if (first != nullptr && intoFirst > 0) std::memcpy(first, block, intoFirst);
    const DWORD intoSecond = std::min(size - intoFirst, secondBytes);
    if (second != nullptr && intoSecond > 0) std::memcpy(second, block + intoFirst, intoSecond);
}

}  // namespace

HRESULT InitDirectSound() {
    LogMessage(kEnteringInitDirectSound);
    IDirectSound* device = nullptr;
    const HRESULT created = DirectSoundCreate(nullptr, &device, nullptr);
    if (FAILED(created) || device == nullptr) return FAILED(created) ? created : E_FAIL;
    // A device already held is replaced, not released: the buffers made on
    // it keep playing. Pre-kill releases it with the rest.
    if (directSound != nullptr) {
        try {
            replacedDevices.push_back(directSound);
        } catch (const std::bad_alloc&) {
            directSound->Release();  // cannot keep it: better released than leaked
        }
    }
    directSound = device;
    LogMessage(kDirectSoundCreated);

    // The window is not checked by itself: a missing window shows as a
    // refused cooperative level. Normal level: the module never changes the
    // primary buffer's format.
    HWND window = FindWindowA(kMainWindowClass, nullptr);
    const HRESULT level = directSound->SetCooperativeLevel(window, DSSCL_NORMAL);
    if (FAILED(level)) {
        LogMessage(kMainWindowNotFound);
        return level;
    }
    LogMessage(kMainWindowFound);

    WAVEFORMATEX format;
    std::memset(&format, 0, sizeof format);
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = kProbeRate;
    format.wBitsPerSample = kProbeBits;
    format.nBlockAlign = static_cast<WORD>(format.wBitsPerSample / 8 * format.nChannels);
    format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
    format.cbSize = 0;
    DSBUFFERDESC desc;
    std::memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof(DSBUFFERDESC);
    desc.dwFlags = DSBCAPS_LOCSOFTWARE;
    desc.dwBufferBytes = DSBSIZE_MAX;
    desc.lpwfxFormat = &format;
    IDirectSoundBuffer* probe = nullptr;
    const HRESULT probed = directSound->CreateSoundBuffer(&desc, &probe, nullptr);
    if (FAILED(probed)) {
        LogMessage(kPrimaryBufferFailed);
        return probed;
    }
    LogMessage(kPrimaryBufferCreated);
    if (probe != nullptr) probe->Release();
    return S_OK;
}

HRESULT FreeDirectSound() {
    LogMessage(kEnteringFreeDirectSound);
    // Buffers first: on Windows they go with their device, and a buffer of a
    // released device must never be called again. The readers stay, so the
    // next device gets the same sounds (RecreateBuffers).
    for (uint16_t slot = 0; slot < kSoundSlots; ++slot) {
        if (soundBuffers[slot] != nullptr) bufferAwaited[slot] = true;
        ReleaseBuffer(slot);
    }
    for (IDirectSound* device : replacedDevices) device->Release();
    replacedDevices.clear();
    if (directSound != nullptr) {
        directSound->Release();
        directSound = nullptr;
    }
    LogMessage(kDirectSoundReleased);
    return S_OK;
}

void LoadAllWaveFiles() {
    LogMessage(kLoadWavesStarted);
    const std::size_t count = std::min<std::size_t>(soundItems.size(), kSoundSlots);
    for (std::size_t i = 0; i < count; ++i) LoadWaveFile(static_cast<uint16_t>(i), soundItems[i].wavFile);
}

void LoadWaveFile(uint16_t slot, const std::string& path) {
    LogMessage(kEnteringLoadWaveFile);
    if (FAILED(CreateStaticBuffer(slot, path))) {
        LogMessage(kLoadWaveFailed);
        return;
    }
    LogText(kLoadWaveSucceeded, path);
    FillBuffer(slot);
}

HRESULT CreateStaticBuffer(uint16_t slot, const std::string& path) {
    LogMessage(kEnteringCreateStaticBuffer);
    if (!ValidSlot(slot)) return E_FAIL;
    DestroyReader(slot);
    ReleaseBuffer(slot);
    bufferSizes[slot] = 0;
    bufferAwaited[slot] = false;

    waveReaders[slot] = new (std::nothrow) WaveFileReader;
    if (waveReaders[slot] == nullptr || FAILED(waveReaders[slot]->Open(path.c_str()))) {
        LogMessage(kLoadWaveFailed);
        return E_FAIL;
    }
    LogNumber(kLoadWaveSucceeded, slot);
    return CreateBufferFromReader(slot);
}

HRESULT FillBuffer(uint16_t slot) {
    LogMessage(kEnteringFillBuffer);
    if (!ValidSlot(slot) || waveReaders[slot] == nullptr || soundBuffers[slot] == nullptr) return E_FAIL;
    WaveFileReader& reader = *waveReaders[slot];

    // The block holds what the reader has left (after a failed read that is
    // less than the buffer); only what was read is copied.
    const UINT remaining = reader.dataChunk.cksize;
    BYTE* block = static_cast<BYTE*>(std::malloc(std::max<UINT>(remaining, 1)));
    if (block == nullptr) {
        LogMessage(kOutOfMemory);
        return E_OUTOFMEMORY;
    }
    UINT bytesRead = 0;
    const HRESULT read = reader.Read(remaining, block, &bytesRead);
    if (FAILED(read)) {
        LogMessage(kFillFailed);
        std::free(block);
        return read;
    }
    LogMessage(kFillSucceeded);
    reader.Rewind();

    void* first = nullptr;
    void* second = nullptr;
    DWORD firstBytes = 0;
    DWORD secondBytes = 0;
    const HRESULT locked =
        soundBuffers[slot]->Lock(0, bufferSizes[slot], &first, &firstBytes, &second, &secondBytes, 0);
    if (FAILED(locked)) {
        LogMessage(kLockFailed);
        std::free(block);
        return locked;
    }
    LogMessage(kLockSucceeded);
    CopyToRegions(block, std::min<DWORD>(bytesRead, bufferSizes[slot]), first, firstBytes, second, secondBytes);
    LogMessage(kCopySucceeded);
    soundBuffers[slot]->Unlock(first, firstBytes, second, secondBytes);
    LogMessage(kUnlockSucceeded);
    std::free(block);
    LogMessage(kBlockFreed);
    return S_OK;
}

void RecreateBuffers() {
    for (uint16_t slot = 0; slot < kSoundSlots; ++slot) {
        WaveFileReader* reader = waveReaders[slot];
        if (!bufferAwaited[slot] || soundBuffers[slot] != nullptr || reader == nullptr || reader->file == nullptr) continue;
        LogMessage(kEnteringCreateStaticBuffer);
        // The size comes from the start of the data, whatever a failed read
        // left behind.
        if (FAILED(reader->Rewind())) {
            LogMessage(kLoadWaveFailed);
            continue;
        }
        LogNumber(kLoadWaveSucceeded, slot);
        if (SUCCEEDED(CreateBufferFromReader(slot))) FillBuffer(slot);
    }
}

HRESULT PlayBuffer(uint16_t slot, int looped) {
    LogMessage(kEnteringPlayBuffer);
    if (!ValidSlot(slot) || soundBuffers[slot] == nullptr) {
        LogMessage(kPlayBufferEmpty);
        return E_FAIL;
    }
    const HRESULT restored = RestoreBuffers(slot);
    if (FAILED(restored)) {
        LogMessage(kPlayBufferLost);
        return restored;
    }
    // Plays on from where the buffer stands: only a stop with rewind moves
    // it back to the start.
    const HRESULT played = soundBuffers[slot]->Play(0, 0, looped != 0 ? DSBPLAY_LOOPING : 0);
    if (FAILED(played)) return played;
    LogMessage(kPlaySucceeded);
    return S_OK;
}

void StopBuffer(uint16_t slot, int rewind) {
    LogMessage(kEnteringStopBuffer);
    if (!ValidSlot(slot) || soundBuffers[slot] == nullptr) {
        LogMessage(kStopFailed);
        return;
    }
    soundBuffers[slot]->Stop();
    if (rewind != 0) {
        LogMessage(kStopSucceeded);
        soundBuffers[slot]->SetCurrentPosition(0);
    }
}

HRESULT RestoreBuffers(uint16_t slot) {
    LogMessage(kEnteringRestoreBuffers);
    LogNumber(kRestoringBuffer, slot);
    if (!ValidSlot(slot) || soundBuffers[slot] == nullptr) return S_OK;
    IDirectSoundBuffer* buffer = soundBuffers[slot];
    DWORD status = 0;
    const HRESULT got = buffer->GetStatus(&status);
    if (FAILED(got)) return got;
    if ((status & DSBSTATUS_BUFFERLOST) == 0) return S_OK;

    // The device may take a moment to give its memory back. A device that
    // never does must not hold the simulator's thread for ever: after about
    // a second the play is given up.
    bool restored = false;
    for (int pass = 0; pass < kMaxRestorePasses && !restored; ++pass) {
        if (buffer->Restore() == DSERR_BUFFERLOST) Sleep(kRestoreSleepMs);
        restored = buffer->Restore() == DS_OK;
    }
    if (!restored) return DSERR_BUFFERLOST;
    const HRESULT filled = FillBuffer(slot);
    if (FAILED(filled)) return filled;
    return S_OK;
}

void SetBufferVolume(uint16_t slot, int volume) {
    LogTwoNumbers(kSettingVolume, slot, volume);
    if (ValidSlot(slot) && soundBuffers[slot] != nullptr) soundBuffers[slot]->SetVolume(volume);
}

int GetBufferVolume(uint16_t slot) {
    LogNumber(kReadingVolume, slot);
    LONG volume = DSBVOLUME_MIN;
    if (ValidSlot(slot) && soundBuffers[slot] != nullptr) soundBuffers[slot]->GetVolume(&volume);
    return volume;
}

void SetBufferPan(uint16_t slot, int pan) {
    LogTwoNumbers(kSettingPan, slot, pan);
    if (ValidSlot(slot) && soundBuffers[slot] != nullptr) soundBuffers[slot]->SetPan(pan);
}

int GetBufferPan(uint16_t slot) {
    LogNumber(kReadingPan, slot);
    LONG pan = DSBPAN_CENTER;
    if (ValidSlot(slot) && soundBuffers[slot] != nullptr) soundBuffers[slot]->GetPan(&pan);
    return pan;
}

void ResetSoundOutput() {
    for (uint16_t slot = 0; slot < kSoundSlots; ++slot) {
        ReleaseBuffer(slot);
        DestroyReader(slot);
        bufferSizes[slot] = 0;
        bufferAwaited[slot] = false;
    }
    for (IDirectSound* device : replacedDevices) device->Release();
    replacedDevices = std::vector<IDirectSound*>();
    if (directSound != nullptr) directSound->Release();
    directSound = nullptr;
}
