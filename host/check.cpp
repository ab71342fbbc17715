/*
 * Checks a sound folder's twsound.cfg and the WAV files it names, and gives a report of what the
 * module would make of them. RunCheck resets the configuration globals and sets the sound folder.
 * It then swaps the import table's panel services for one whose calculator-code entry only records
 * texts, and runs the module's own ReadConfigFile with diagnostics attached. After that it
 * restores the previous services. From the diagnostics it derives settings, items, replaced and
 * dropped lines, and unread lines with their reasons. Each named WAV file is checked once with the
 * module's reader, ProbeRiff explaining refusals and JudgeFormat giving DirectSound's verdict.
 * Notes are sorted by line, and the globals are reset again at the end.
 */
#include "check.h"

#include <windows.h>
#include <mmsystem.h>

#ifndef _WIN32
#include <native_path.h>
#endif

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <unordered_map>

#include "config.h"
#include "log.h"
#include "sound_formats.h"
#include "standard_routines.h"
#include "wave_reader.h"

namespace {

// The five setting keys, lower case, in the same order as the values array in RunCheck; the two
// arrays are paired by index.
const char* const kSettingKeys[] = {"mastercontroller", "buffervolread", "bufferpanread", "buffervolwrite",
                                    "bufferpanwrite"};

// The calculator-code service the frame talks to while the check reads: it
// only records the texts (the reader's variable writes).
std::vector<std::string>* recordedCode = nullptr;

// Every text counts as evaluated, a null one too (recorded as ""). Texts are kept only while
// RunCheck has pointed recordedCode at the report, that is, during ReadConfigFile.
int32_t FSAPI RecordCode(const char* code, double*, int32_t*, const char**) {
    if (recordedCode != nullptr) recordedCode->emplace_back(code != nullptr ? code : "");
    return 1;
}

std::string Squeezed(const std::string& header) {
    // "[ Sound Items ] x" -> "[sounditems]": what the author probably meant.
    std::string out;
    // Everything after the first ']' is dropped, and a header without ']' keeps all of its
    // non-blank characters.
    for (char c : ToLowerCopy(header)) {
        if (c == ' ' || c == '\t') continue;
        out += c;
        if (c == ']') break;
    }
    return out;
}

bool IsCleanInteger(const std::string& text) {
    // An optional sign, then one or more digits and nothing else: "-40" passes, while "", "-", "
    // 5" and "5 " fail.
    std::size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    if (i >= text.size()) return false;
    for (; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

// Reads exactly four bytes; any byte outside printable ASCII shows as '?', so a chunk id can go
// into a message as is.
std::string FourCC(const char* bytes) {
    std::string out;
    for (int i = 0; i < 4; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    }
    return out;
}

uint32_t Le32(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    // Little-endian; the top byte is widened to uint32_t before its shift, so bit 31 is set
    // without a signed overflow. For example, bytes 10 00 00 00 give 16.
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

uint16_t Le16(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

// What the file holds where the reader looks, to say why the reader refused
// it (the reader itself only says that it failed).
struct RiffProbe {
    // Empty when the probe found nothing the reader would refuse; the caller then uses its own
    // generic wording.
    std::string refusal;  // a reason the reader fails, or empty
    uint64_t fileSize = 0;
    // Stays 0 when no "data" chunk is found.
    uint64_t dataOffset = 0;  // first byte of the "data" chunk's data
};

// Looks only at the RIFF header, the chunk headers and the start of the "fmt " chunk, never at the
// sound data.
RiffProbe ProbeRiff(const std::string& nativePath) {
    RiffProbe probe;
    std::ifstream in(nativePath, std::ios::binary);
    if (!in) {
        probe.refusal = "cannot be opened";
        return probe;
    }
    in.seekg(0, std::ios::end);
    probe.fileSize = static_cast<uint64_t>(in.tellg());
    auto readAt = [&](uint64_t offset, char* out, std::size_t count) {
        // A range past the file's end fails before any seek, so every false here means the file is
        // too short.
        if (offset + count > probe.fileSize) return false;
        in.seekg(static_cast<std::streamoff>(offset));
        return static_cast<bool>(in.read(out, static_cast<std::streamsize>(count)));
    };

    char header[12];
    if (!readAt(0, header, sizeof header)) {
        probe.refusal = "not a RIFF file (shorter than a RIFF header)";
        return probe;
    }
    if (std::string(header, 4) == "RIFX") {
        probe.refusal = "a big-endian RIFF file (RIFX), which the reader does not read";
        return probe;
    }
    if (std::string(header, 4) != "RIFF") {
        probe.refusal = "not a RIFF file";
        return probe;
    }
    if (std::string(header + 8, 4) != "WAVE") {
        probe.refusal = "a RIFF file of form type \"" + FourCC(header + 8) + "\", not \"WAVE\"";
        return probe;
    }
    // The walk ends at the RIFF size plus its 8-byte header or at the file's end, whichever comes
    // first. For example, a RIFF size of 36 in a 100-byte file gives 44.
    const uint64_t end = std::min<uint64_t>(8 + static_cast<uint64_t>(Le32(header + 4)), probe.fileSize);
    bool haveFmt = false;
    bool haveData = false;
    uint32_t fmtSize = 0;
    uint64_t fmtOffset = 0;
    // A chunk is looked at only when its whole 8-byte header lies before the end.
    for (uint64_t pos = 12; pos + 8 <= end;) {
        char chunk[8];
        if (!readAt(pos, chunk, sizeof chunk)) break;
        const uint32_t size = Le32(chunk + 4);
        const std::string id(chunk, 4);
        // Only the first "fmt " and the first "data" chunk count; later ones are passed over.
        if (id == "fmt " && !haveFmt) {
            haveFmt = true;
            fmtSize = size;
            fmtOffset = pos + 8;
        } else if (id == "data" && !haveData) {
            haveData = true;
            probe.dataOffset = pos + 8;
        }
        // Chunks are padded to an even size: a 17-byte chunk moves the walk 8 + 17 + 1 = 26 bytes.
        pos += 8 + static_cast<uint64_t>(size) + (size & 1);
    }
    if (!haveFmt) {
        probe.refusal = "no \"fmt \" chunk";
    } else if (fmtSize < 16) {
        probe.refusal = "the \"fmt \" chunk has " + std::to_string(fmtSize) + " bytes, fewer than 16";
    } else if (!haveData) {
        probe.refusal = "no \"data\" chunk";
    } else {
        // 16 bytes of format plus the 2-byte extension size. Only a format other than PCM is
        // tested for an extension that runs past the file; if the 18 bytes cannot be read, no
        // reason is given.
        char format[18];
        if (readAt(fmtOffset, format, sizeof format) && Le16(format) != WAVE_FORMAT_PCM &&
            fmtOffset + 18 + Le16(format + 16) > probe.fileSize) {
            probe.refusal = "its format block runs past the end of the file";
        }
    }
    return probe;
}

// DirectSound's verdict on a format: the stand-in's rule, or where a real
// DirectSound was asked, its answer with the rule's words for it.
soundformat::Verdict JudgeFormat(const WAVEFORMATEX* format, uint32_t dataSize, const DirectSoundAnswer& directSound) {
    // Without a DirectSound to ask, the format table's rule stands as it is.
    soundformat::Verdict rule = soundformat::Judge(format, dataSize);
    if (!directSound.ask) return rule;
    soundformat::Verdict answer;
    answer.result = directSound.ask(format, dataSize);
    // The answer's result is always DirectSound's. When it accepts, the note is the rule's note,
    // or the rule's refusal reason when the rule refuses.
    if (answer.result == DS_OK) {
        answer.note = rule.result == DS_OK ? rule.note : "this machine's DirectSound takes it, but " + rule.reason;
    } else if (rule.result != DS_OK) {
        answer.reason = rule.reason;
    } else {
        // Only DirectSound refuses; the rule's note, if any, is added in parentheses.
        answer.reason = "this machine's DirectSound refuses it" + (rule.note.empty() ? "" : " (" + rule.note + ")");
    }
    return answer;
}

void CheckWaveFile(CheckedWave& wave, bool moduleFoundIt, const DirectSoundAnswer& directSound) {
    const std::string nativePath = SystemPath(wave.path);
    // A file the module did not find is judged only by what the path is; it is not read.
    if (!moduleFoundIt) {
        switch (KindOfPath(nativePath)) {
            case PathKind::Missing: wave.problem = "missing"; break;
            case PathKind::Folder: wave.problem = "a folder, not a file"; break;
            case PathKind::File: wave.problem = "cannot be opened for reading"; break;
        }
        return;
    }

    // The verdict is the module's own reader's.
    WaveFileReader reader;
    // The same reader the module uses decides, and the probe only supplies the words.
    if (FAILED(reader.Open(wave.path.c_str())) || reader.format == nullptr) {
        const RiffProbe probe = ProbeRiff(nativePath);
        wave.problem = probe.refusal.empty() ? "the WAV reader refuses it" : probe.refusal;
        return;
    }
    const WAVEFORMATEX& format = *reader.format;
    // Kept for the report even when later steps find problems.
    wave.format = WaveFormat{format.wFormatTag,    format.nChannels,      format.nSamplesPerSec,
                             format.nAvgBytesPerSec, format.nBlockAlign, format.wBitsPerSample,
                             format.cbSize,          soundformat::Name(format), soundformat::ValidBits(format),
                             soundformat::ChannelMask(format)};
    const uint32_t dataSize = reader.dataChunk.cksize;
    wave.dataSize = dataSize;

    std::vector<std::string> problems;
    // The module reads the whole "data" chunk at once; the check reads it in
    // pieces, which fails exactly when the file ends early.
    std::vector<BYTE> piece(64 * 1024);
    for (uint32_t remaining = dataSize; remaining > 0;) {
        const UINT count = std::min<uint32_t>(remaining, static_cast<uint32_t>(piece.size()));
        UINT got = 0;
        // Reads in 64 KiB pieces. A failure measures the bytes from the "data" chunk's start to
        // the file's end; a read that gives nothing stops the loop instead of repeating.
        if (FAILED(reader.Read(count, piece.data(), &got))) {
            const RiffProbe probe = ProbeRiff(nativePath);
            // Zero when the data offset lies at or beyond the file's end. For example, dataSize
            // 100000 in a 60044-byte file with data at 44 reports that only 60000 are held.
            const uint64_t held = probe.fileSize > probe.dataOffset ? probe.fileSize - probe.dataOffset : 0;
            problems.push_back("the \"data\" chunk claims " + std::to_string(dataSize) + " bytes, but the file holds only " +
                               std::to_string(std::min<uint64_t>(held, dataSize)));
            break;
        }
        if (got == 0) break;
        remaining -= got;
    }
    // Whether the format plays is DirectSound's decision, made when the
    // module asks for the buffer.
    const soundformat::Verdict verdict = JudgeFormat(reader.format, dataSize, directSound);
    // Refused formats are a problem; a note from an accepted format is kept without making the
    // file unusable.
    if (verdict.result != DS_OK) {
        problems.push_back("DirectSound refuses it (" + soundformat::ResultName(verdict.result) + "): " + verdict.reason);
    }
    wave.note = verdict.note;
    // Problems are joined with "; ", and the file is usable only when there are none.
    for (const std::string& problem : problems) wave.problem += (wave.problem.empty() ? "" : "; ") + problem;
    wave.usable = problems.empty();
}

// Reasons for the lines no parse step looked at.
void ExplainUnreadLines(const ConfigDiagnostics& diagnostics, const std::vector<bool>& accounted,
                        CheckReport& report) {
    // Lines starting with '[' are headers. Each header becomes the governing one for the lines
    // below it, whether or not it was accounted.
    const std::vector<std::string>& lines = diagnostics.lines;
    std::string governing;        // the last header line above, as written
    bool governingKnown = false;  // ... and whether it is a header the module reads
    bool seenGeneral = false;
    bool seenSoundItems = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (!line.empty() && line[0] == '[') {
            governing = line;
            const std::string lower = ToLowerCopy(line);
            // The comparison is exact after lowercasing, so "[General] " or "[ general ]" is an
            // unknown header and falls through to the suggestion below.
            const bool general = lower == "[general]";
            const bool items = lower == "[sounditems]";
            governingKnown = general || items;
            // Whether this is the first header of its kind; a later one of the same kind is a
            // second header that the module skips.
            const bool first = (general && !seenGeneral) || (items && !seenSoundItems);
            seenGeneral = seenGeneral || general;
            seenSoundItems = seenSoundItems || items;
            if (accounted[i]) continue;
            CheckedLine note{i + 1, line, "", false};
            if (first) {
                note.reason = "section header on the file's last line: the section is empty";
            } else if (governingKnown) {
                note.reason = "a second " + lower + " header: only the first counts, the lines below it are not read";
                // A second [sounditems] header counts as a dropped item line.
                note.itemDropped = items;
            } else {
                const std::string meant = Squeezed(line);
                note.reason = "not a section header the module reads";
                if (meant == "[general]" || meant == "[sounditems]") {
                    note.reason += " (write " + meant + ", with no blanks inside the brackets and nothing after them)";
                }
            }
            report.ignoredLines.push_back(note);
            continue;
        }
        // Empty lines and lines a parse step accounted for are never reported.
        if (accounted[i] || line.empty()) continue;
        CheckedLine note{i + 1, line, "", false};
        if (governing.empty()) {
            note.reason = "before the first section header: not read";
        } else if (governingKnown) {
            note.reason = "below a second " + ToLowerCopy(governing) + " header: not read";
            // A line is counted as a dropped item only under a [sounditems] header, or under an
            // unknown header that squeezes to [sounditems].
            note.itemDropped = ToLowerCopy(governing) == "[sounditems]";
        } else {
            note.reason = "in section " + governing + ", which the module does not read";
            note.itemDropped = Squeezed(governing) == "[sounditems]";
        }
        report.ignoredLines.push_back(note);
    }
}

// The third token is the volume, and the module clamps it to -10000..0. For example, "-12000"
// gives a note that -10000 is used, and "5" gives one that 0 is used; text that is not an integer
// gets a note of its own first.
void NoteItemLine(const std::string& line, std::size_t lineNumber, CheckReport& report) {
    const std::vector<std::string> tokens = SplitString(line, ',');
    if (tokens.size() >= 3) {
        const std::string& volume = tokens[2];
        const int32_t read = StringToInt(volume);
        const int32_t used = std::clamp<int32_t>(read, -10000, 0);
        if (!volume.empty() && !IsCleanInteger(volume)) {
            report.notes.push_back({lineNumber, "volume \"" + volume + "\" is not a whole number: read as " + std::to_string(read)});
        }
        if (read != used) {
            report.notes.push_back({lineNumber, "volume " + std::to_string(read) + " is outside -10000..0: " +
                                                    std::to_string(used) + " is used"});
        }
    }
    if (tokens.size() > 3) report.notes.push_back({lineNumber, "text after the third comma is ignored"});
}

}  // namespace

// The check opens files as this system does: on Windows the module's path
// as it stands (ANSI, like the module's own calls), natively through the
// stand-ins' translation of it.
std::string SystemPath(const std::string& modulePath) {
#ifdef _WIN32
    // On Windows the path is used unchanged.
    return modulePath;
#else
    return NativePath(modulePath.c_str());
#endif
}

PathKind KindOfPath(const std::string& systemPath) {
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesA(systemPath.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::Missing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::Folder : PathKind::File;
#else
    // The error_code overloads keep a failing query from throwing; a path whose existence cannot
    // be learned counts as missing.
    std::error_code error;
    if (!std::filesystem::exists(systemPath, error)) return PathKind::Missing;
    return std::filesystem::is_directory(systemPath, error) ? PathKind::Folder : PathKind::File;
#endif
}

CheckReport RunCheck(const std::string& folder, const DirectSoundAnswer& directSound) {
    CheckReport report;
    report.formatsJudgedBy = directSound.name.empty() ? "the format table" : directSound.name;
    // The module's configuration globals are cleared so that an earlier check or run cannot leak
    // into this one.
    ResetConfigurationState();
    soundFolder = folder;
    report.soundFolder = folder;
    report.configPath = JoinPath(soundFolder, "twsound.cfg");

    ConfigDiagnostics diagnostics;
    PanelServices services{};
    services.executeCalculatorCode = RecordCode;
    // The services are swapped only around ReadConfigFile; the previous table and both hooks are
    // restored right after, so nothing later records or collects diagnostics.
    PanelServices* const previous = ImportTable.panelServices;
    ImportTable.panelServices = &services;
    recordedCode = &report.variablesWritten;
    configDiagnostics = &diagnostics;
    report.configRead = ReadConfigFile(report.configPath);
    configDiagnostics = nullptr;
    recordedCode = nullptr;
    ImportTable.panelServices = previous;

    const std::vector<std::string>& lines = diagnostics.lines;
    report.lineCount = lines.size();
    // The empty line read after a final line end is no line of the file.
    if (report.lineCount > 0 && lines.back().empty() && diagnostics.rawLines.back().empty()) --report.lineCount;

    std::vector<bool> accounted(lines.size(), false);
    // Each header the reader found is accounted, so ExplainUnreadLines passes over it.
    if (diagnostics.general.found) accounted[diagnostics.general.header] = true;
    if (diagnostics.soundItems.found) accounted[diagnostics.soundItems.header] = true;

    // Settings, and lines whose setting a later line replaces.
    const std::string* const values[] = {&masterController, &bufferVolRead, &bufferPanRead, &bufferVolWrite,
                                         &bufferPanWrite};
    // Maps each setting key to the latest line that set it, so each earlier line is reported once
    // as replaced by the next.
    std::map<std::string, std::size_t> settingLine;
    for (const ConfigLineReport& line : diagnostics.reports) {
        // Every line the reader reported on is accounted, whatever its use.
        accounted[line.index] = true;
        if (line.use != ConfigLineUse::SettingSet) continue;
        auto earlier = settingLine.find(line.detail);
        if (earlier != settingLine.end()) {
            report.ignoredLines.push_back({earlier->second + 1, lines[earlier->second],
                                           "replaced by line " + std::to_string(line.index + 1) + ", which sets " +
                                               line.detail + " again",
                                           false});
        }
        settingLine[line.detail] = line.index;
        const std::string value = ValueAfterEquals(lines[line.index]);
        if (value.empty()) {
            // An empty name still makes a setting, (L:, number).
            report.notes.push_back({line.index + 1, "no variable name after \"=\": the setting becomes (L:, number)"});
        } else if (value[0] == ' ' || value[0] == '\t') {
            report.notes.push_back({line.index + 1, "the name after \"=\" begins with a blank, which stays part of the variable name"});
        }
    }
    for (std::size_t k = 0; k < 5; ++k) {
        CheckedSetting setting{kSettingKeys[k], *values[k], 0};
        if (auto found = settingLine.find(kSettingKeys[k]); found != settingLine.end()) setting.line = found->second + 1;
        report.settings.push_back(setting);
    }

    // Items, dropped item lines and the WAV files named.
    const std::string folderPrefix = AddTrailingBackslash(soundFolder);
    auto relativeName = [&](const std::string& path) {
        // The folder prefix is stripped only when the path begins with it exactly, character for
        // character; other paths are shown whole.
        return path.compare(0, folderPrefix.size(), folderPrefix) == 0 ? path.substr(folderPrefix.size()) : path;
    };
    std::map<std::string, std::size_t> variableLine;
    std::vector<std::pair<std::string, bool>> wavesNamed;  // path, found by the module
    // Each path's place in report.waves: a folder of many item lines and
    // many files is checked in time proportional to its lines.
    std::unordered_map<std::string, std::size_t> waveIndex;
    auto nameWave = [&](const std::string& path, std::size_t lineNumber, bool found) {
        // A path's first mention adds its report entry and its found flag, so wavesNamed stays
        // index-aligned with report.waves. Later mentions only add line numbers, and the flag from
        // the first mention stands.
        const auto [known, added] = waveIndex.try_emplace(path, report.waves.size());
        if (added) {
            report.waves.push_back({path, relativeName(path), {}, false, "", "", std::nullopt, std::nullopt});
            wavesNamed.emplace_back(path, found);
        }
        report.waves[known->second].lines.push_back(lineNumber);
    };
    // A second pass over the same reports, now that every line's accounted flag is set.
    for (const ConfigLineReport& line : diagnostics.reports) {
        const std::size_t lineNumber = line.index + 1;
        const std::string& text = lines[line.index];
        auto drop = [&](const std::string& reason) {
            report.ignoredLines.push_back({lineNumber, text, reason, true});
        };
        switch (line.use) {
            case ConfigLineUse::SettingSet:
                break;
            case ConfigLineUse::SettingNoKey: {
                std::string reason =
                    "not one of the keys mastercontroller=, buffervolread=, bufferpanread=, buffervolwrite=, bufferpanwrite=";
                const std::size_t equals = text.find('=');
                // The key is compared without its blanks, so "mastercontroller =" matches a known
                // key and gets the hint about the blank.
                std::string key = ToLowerCopy(text.substr(0, equals));
                key.erase(std::remove_if(key.begin(), key.end(), [](char c) { return c == ' ' || c == '\t'; }), key.end());
                if (equals != std::string::npos &&
                    std::find(std::begin(kSettingKeys), std::end(kSettingKeys), key) != std::end(kSettingKeys)) {
                    reason += " (no blank may stand before \"=\")";
                }
                report.ignoredLines.push_back({lineNumber, text, reason, false});
                break;
            }
            case ConfigLineUse::ItemTooShort:
                drop("shorter than 7 characters: not read as an item");
                break;
            case ConfigLineUse::ItemNoComma:
                drop("no comma: an item line is variable, WAV file[, volume]");
                break;
            case ConfigLineUse::ItemNoName:
                drop("no variable name before the first comma");
                break;
            case ConfigLineUse::ItemWavNotFound:
                drop("WAV file " + relativeName(line.detail) + " not found (its variable is still set to -1)");
                nameWave(line.detail, lineNumber, false);
                break;
            case ConfigLineUse::ItemBeyondSlots:
                drop("beyond the 100th item: there is no sound slot for it");
                // A line beyond the slots still names a file the module found, so the file is
                // checked and the volume noted.
                nameWave(line.detail, lineNumber, true);
                NoteItemLine(text, lineNumber, report);
                break;
            case ConfigLineUse::ItemStored: {
                // For a stored item the detail holds the slot index as text.
                const std::size_t index = std::stoul(line.detail);
                const STsoundItem& item = soundItems[index];
                report.items.push_back({index, lineNumber, item.lVariable, item.wavFile, relativeName(item.wavFile),
                                        item.defaultVolume});
                nameWave(item.wavFile, lineNumber, true);
                NoteItemLine(text, lineNumber, report);
                // The first line seen for each variable is kept; any later item with the same
                // variable gets a note pointing back to it.
                auto [first, inserted] = variableLine.emplace(item.lVariable, lineNumber);
                if (!inserted) {
                    report.notes.push_back({lineNumber, "the same variable as the item on line " + std::to_string(first->second) +
                                                            ": one command plays both"});
                }
                break;
            }
        }
    }
    ExplainUnreadLines(diagnostics, accounted, report);

    for (std::size_t i = 0; i < diagnostics.rawLines.size() && i < lines.size(); ++i) {
        const std::string& raw = diagnostics.rawLines[i];
        // A char of zero or below as signed marks NUL or any byte from 0x80 up.
        if (std::any_of(raw.begin(), raw.end(), [](char c) { return static_cast<signed char>(c) <= 0; })) {
            report.notes.push_back({i + 1, "bytes outside ASCII (or NUL) removed: the module reads \"" + lines[i] + "\""});
        }
    }

    // Each file is checked once, after every line has named it.
    for (std::size_t i = 0; i < report.waves.size(); ++i) {
        CheckWaveFile(report.waves[i], wavesNamed[i].second, directSound);
    }

    auto byLine = [](const auto& a, const auto& b) { return a.line < b.line; };
    // The sort is stable, so notes on the same line keep the order in which they were made.
    std::stable_sort(report.ignoredLines.begin(), report.ignoredLines.end(), byLine);
    std::stable_sort(report.notes.begin(), report.notes.end(), byLine);
    report.droppedItems = static_cast<std::size_t>(
        std::count_if(report.ignoredLines.begin(), report.ignoredLines.end(), [](const CheckedLine& l) { return l.itemDropped; }));
    report.unusableWaves = static_cast<std::size_t>(
        std::count_if(report.waves.begin(), report.waves.end(), [](const CheckedWave& w) { return !w.usable; }));

    // Cleared again so that the check leaves no configuration behind for the module.
    ResetConfigurationState();
    return report;
}
