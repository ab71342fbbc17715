// The panel's pictures of a run: the film (panel.mp4, or PNG frames) and a
// PNG snapshot at each snapshot event. The Linux build draws them
// (run_pictures.cpp, cairo); the Windows build draws nothing yet
// (run_pictures_windows.cpp), and the run's summary says they need the
// Linux build.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class Session;

class RunPictures {
public:
    // Frames a second of the film (0: none); `scale`: the panel's size.
    RunPictures(std::filesystem::path folder, int fps, double scale);
    ~RunPictures();
    RunPictures(const RunPictures&) = delete;
    RunPictures& operator=(const RunPictures&) = delete;

    // After an update: the film's frames due by the session's time, and a
    // snapshot for each of `snapshotTimes`. False (and why) when a picture
    // cannot be drawn or written.
    bool Add(const Session& session, const std::vector<double>& snapshotTimes, std::string* error);
    // Ends the film, with `soundTrack` as its sound where it can have one.
    bool Finish(const std::filesystem::path& soundTrack, std::string* error);

    // What became of the film, for the summary's list of outputs: the file,
    // or why there is none.
    std::string Film() const;
    // The snapshots, in order: their files, or why there are none.
    std::vector<std::string> Snapshots() const;
    // The snapshot files written.
    std::vector<std::string> SnapshotFiles() const;

private:
    struct Pictures;
    std::unique_ptr<Pictures> pictures_;
};
