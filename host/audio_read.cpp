// Reading WAV files of any kind (libsndfile: the Linux build).
#include <sndfile.h>

#include "audio_file.h"

// Opens through libsndfile, so any format it knows is read and converted to 16-bit samples; the
// caller's contents are changed only when the open succeeds.
bool ReadWavFile(const std::string& path, WavContents* contents, std::string* error) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        // With a null handle, sf_strerror reports why the last open failed.
        if (error != nullptr) *error = "cannot read " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    contents->rate = static_cast<uint32_t>(info.samplerate);
    contents->channels = info.channels;
    // Sized for every frame the header announces, then cut to the frames actually read, so a short
    // file yields fewer samples rather than trailing zeros.
    contents->samples.assign(static_cast<size_t>(info.frames * info.channels), 0);
    const sf_count_t read = sf_readf_short(file, contents->samples.data(), info.frames);
    sf_close(file);
    contents->samples.resize(static_cast<size_t>(read * info.channels));
    return true;
}
