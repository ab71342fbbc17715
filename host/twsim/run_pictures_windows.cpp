// The Windows build draws no panel yet (the drawing is cairo's, in the
// Linux build): the film and the snapshots a run asks for are named in its
// summary with where to get them.
#include "run_pictures.h"

#include "run.h"

struct RunPictures::Pictures {
    int fps = 0;
    std::vector<double> snapshots;
};

RunPictures::RunPictures(std::filesystem::path, int fps, double) : pictures_(std::make_unique<Pictures>()) {
    pictures_->fps = fps;
}

RunPictures::~RunPictures() = default;

bool RunPictures::Add(const Session&, const std::vector<double>& snapshotTimes, std::string*) {
    pictures_->snapshots.insert(pictures_->snapshots.end(), snapshotTimes.begin(), snapshotTimes.end());
    return true;
}

bool RunPictures::Finish(const std::filesystem::path&, std::string*) { return true; }

namespace {
constexpr const char* kLinuxBuild = "needs the Linux build of twsim, which draws the panel";
}  // namespace

std::string RunPictures::Film() const {
    return pictures_->fps > 0 ? std::string("no video: the film ") + kLinuxBuild : "no video (--fps 0)";
}

std::vector<std::string> RunPictures::Snapshots() const {
    std::vector<std::string> lines;
    for (double t : pictures_->snapshots) lines.push_back("none at " + SecondsText(t) + " s: a snapshot " + kLinuxBuild);
    return lines;
}

std::vector<std::string> RunPictures::SnapshotFiles() const { return {}; }
