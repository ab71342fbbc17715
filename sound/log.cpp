/*
 * Turns a message number and up to two texts into lines from a fixed catalogue, then appends them
 * to the log file. Every Log helper turns its numbers or command code into text and calls
 * WriteLogMessage. WriteLogMessage builds the text with ComposeLogMessage, which fetches the lines
 * through LogCatalogueLines and fills in the placeholders. It then opens the file, appends the
 * text and closes it again. The three globals are shared by all calls: logEnabled gates every
 * write, logPath names the file, and a still-open logFile is closed when the first message
 * arrives.
 */
#include "log.h"

#include <share.h>

#include <cstdio>
#include <string>

// While false, WriteLogMessage returns at once: nothing is composed and no file is touched, not
// even the open test handle.
bool logEnabled = false;
std::string logPath;
// Reset to nullptr once the first enabled message closes it, so later messages skip the close.
FILE* logFile = nullptr;

namespace {

// One message: its lines joined by "\n"; "{1}" and "{2}" stand for the first
// and second inserted text.
struct CatalogueEntry {
    // Matched against the values of LogMessageNumber.
    int32_t number;
    const char* lines;
};

// Searched linearly, so entry order is free; should a number appear twice, the first entry wins.
const CatalogueEntry kCatalogue[] = {
    {kDirectSoundReady, "--------------------------------------\nInitialising DirectSound.... succeeded."},
    {kDirectSoundFailed, "--------------------------------------\nInitialising DirectSound.... FAILED."},
    {kPlaying, "Playing ... {1}.\n{2}."},
    {kWaveNotFound, "Wavefile {1} .... NOT FOUND.\nPlay command aborted."},
    {kWaveFound, "Wavefile {1} .... found."},
    {kLoadWavesStarted, "Load wavfile call initiated."},
    {kPlayOnceStarted, "Play once call initiated.\nUsing buffer number {1}."},
    {kPlayLoopedStarted, "Play looping call initiated.\nUsing buffer number {1}."},
    {kSoundsSilenced, "All sounds stopped, sound silenced."},
    {kSoundsContinued, "All (still open) sounds stopped, sound continued after unmute."},
    {kEnteringInitDirectSound, "Entering InitDirectSound()."},
    {kDirectSoundCreated, "DirectSoundCreate.... succeeded."},
    {kMainWindowNotFound,
     "\nLooking for FS main window.... FAILED.\nInitialise DirectSound aborted.\n(Possibly because it already exists)."},
    {kMainWindowFound, "Looking for FS main window.... succeeded.\nSetting DirectSound co-operation level to Priority."},
    {kPrimaryBufferFailed, "Creating primary DirectSound buffer.... FAILED.\n(Possibly because it already exists)."},
    {kPrimaryBufferCreated, "Creating primary DirectSound buffer.... succeeded."},
    {kEnteringFreeDirectSound, "Entering FreeDirectSound()."},
    {kDirectSoundReleased, "\n------\nFS shutdown or change of flight detected.\nDirectSound released.\n------"},
    {kEnteringCreateStaticBuffer, "Entering CreateStaticBuffer()."},
    {kLoadWaveFailed, "Loading wavfile.... FAILED."},
    {kLoadWaveSucceeded, "Loading wavfile.... succeeded.\nUsing sound buffer {1}."},
    {kBufferCreateFailed, "Creating secondary DirectSound buffer.... FAILED.\nPlay command aborted."},
    {kBufferCreated, "Creating secondary DirectSound buffer.... succeeded."},
    {kBufferBytes, "{1} bytes allocated to the buffer."},
    {kEnteringFillBuffer, "Entering FillBuffer()."},
    {kOutOfMemory, "OUT OF MEMORY!!!\nPlay command aborted."},
    {kFillFailed, "Fill wavfile buffer.... FAILED.\nPlay command aborted."},
    {kFillSucceeded, "Fill wavfile buffer.... succeeded."},
    {kLockFailed, "Buffer lock.... FAILED.\nPlay command aborted."},
    {kLockSucceeded, "Buffer lock.... succeeded."},
    {kCopySucceeded, "Memory to buffer copy.... succeeded."},
    {kUnlockSucceeded, "Buffer unlock.... succeeded."},
    {kBlockFreed, "Wavfile buffer delete.... succeeded."},
    {kEnteringLoadWaveFile, "Entering LoadWaveFile()."},
    {kEnteringPlayBuffer, "Entering PlayBuffer()."},
    {kPlayBufferEmpty, "Play failed.\nPlay buffer was empty."},
    {kPlayBufferLost, "Play buffer was lost.\nRestoring buffer."},
    {kPlaySucceeded, "Play succeeded."},
    {kEnteringStopBuffer, "Entering StopBuffer()."},
    {kStopFailed, "Play looping stop.... failed."},
    {kStopSucceeded, "Play looping stop.... succeeded."},
    {kEnteringRestoreBuffers, "Entering RestoreBuffers()."},
    {kSettingVolume, "Setting volume:\nBuffer {1} set to {2}."},
    {kReadingVolume, "Reading volume:\nBuffer {1}."},
    {kSettingPan, "Setting panorama:\nBuffer {1} set to {2}."},
    {kReadingPan, "Reading panorama:\nBuffer {1}."},
    {kRestoringBuffer, "Restoring buffer {1}."},
};

}  // namespace

// Returns nullptr for a number not in the table, which ComposeLogMessage treats as a message with
// no lines.
const char* LogCatalogueLines(int32_t number) {
    for (const CatalogueEntry& entry : kCatalogue) {
        if (entry.number == number) return entry.lines;
    }
    return nullptr;
}

// The whole message with its line breaks ("\n"; the text-mode file stores
// CR LF). Composed in a growing string: a long WAV path is written whole.
std::string ComposeLogMessage(int32_t number, const std::string& firstText, const std::string& secondText) {
    std::string message;
    if (const char* lines = LogCatalogueLines(number)) {
        for (const char* p = lines; *p != '\0'; ++p) {
            // The checks short-circuit, so a '{' just before the terminator never reads past it.
            // Inserted text is not scanned again, so a "{2}" inside firstText is written
            // literally.
            if (p[0] == '{' && (p[1] == '1' || p[1] == '2') && p[2] == '}') {
                // Example: kSettingVolume "Setting volume:\nBuffer {1} set to {2}." with "3" and
                // "-500" gives "Setting volume:\nBuffer 3 set to -500.".
                message += p[1] == '1' ? firstText : secondText;
                // This skips the digit and '}', and the loop's ++p then moves past the
                // placeholder.
                p += 2;
            } else {
                message += *p;
            }
        }
        // This ends the last catalogue line; the next line adds the separating empty line. An
        // unknown number therefore yields just "\n".
        message += '\n';
    }
    message += '\n';  // every message is followed by an empty line
    return message;
}

void WriteLogMessage(int32_t number, const std::string& firstText, const std::string& secondText) {
    if (!logEnabled) return;
    // The set-up's test opening stays open until the first message.
    if (logFile != nullptr) {
        std::fclose(logFile);
        logFile = nullptr;
    }
    try {
        // ComposeLogMessage allocates and may throw std::bad_alloc; that is why it runs inside the
        // try.
        const std::string message = ComposeLogMessage(number, firstText, secondText);
        // Text mode: every line break is stored as CR LF. Appending never
        // truncates; a file deleted meanwhile is created again.
        FILE* file = _fsopen(logPath.c_str(), "a", _SH_DENYNO);
        if (file == nullptr) return;  // the message is dropped; the log reports on nothing but the module
        std::fwrite(message.data(), 1, message.size(), file);
        std::fclose(file);
    } catch (...) {
        // Out of memory while composing: the message is dropped, nothing
        // leaves the simulator's call.
    }
}

void LogMessage(int32_t number) { WriteLogMessage(number, std::string(), std::string()); }

// std::to_string writes negatives with a sign, for example -10000 becomes "-10000".
void LogNumber(int32_t number, int32_t value) { WriteLogMessage(number, std::to_string(value), std::string()); }

void LogTwoNumbers(int32_t number, int32_t firstValue, int32_t secondValue) {
    WriteLogMessage(number, std::to_string(firstValue), std::to_string(secondValue));
}

void LogText(int32_t number, const std::string& text) { WriteLogMessage(number, text, std::string()); }

// The command code only chooses the second inserted text. For kPlaying with code 5, "{2}." becomes
// just ".".
void LogPlayCommand(int32_t number, const std::string& text, int commandCode) {
    const char* command = "";
    switch (commandCode) {
        case 0: command = "Play command is... Stop"; break;
        case 1: command = "Play command is... PlayOnce"; break;
        case 2: command = "Play command is... PlayLooped"; break;
        default: break;
    }
    // For an unknown code, command is the empty string.
    WriteLogMessage(number, text, command);
}
