// The panel's film and snapshots of a run, drawn with the panel's picture
// (cairo): frames to the film as they fall due, a PNG for each snapshot.
#include "run_pictures.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "panel_picture.h"
#include "run.h"
#include "session.h"
#include "video.h"

// The state Add keeps from call to call: the film writer when there is one, the next frame to add,
// and the snapshot names already used in the folder.
struct RunPictures::Pictures {
    Pictures(std::filesystem::path folder, int fps, double scale) : folder(std::move(folder)), fps(fps), picture(scale) {
        // With fps 0 no PanelVideo is made, so Add draws only for snapshots, and Finish returns
        // true at once.
        if (fps > 0) video.emplace(this->folder, fps);
    }
    std::filesystem::path folder;
    int fps;
    std::optional<PanelVideo> video;
    PanelPicture picture;
    int frame = 0;  // the next frame of the film
    std::vector<std::string> snapshots;

    // The last frame due by `time`.
    int LastFrameDue(double time) const { return static_cast<int>(std::floor(time * fps + 1e-9)); }
};

RunPictures::RunPictures(std::filesystem::path folder, int fps, double scale)
    : pictures_(std::make_unique<Pictures>(std::move(folder), fps, scale)) {}

RunPictures::~RunPictures() = default;

bool RunPictures::Add(const Session& session, const std::vector<double>& snapshotTimes, std::string* error) {
    Pictures& p = *pictures_;
    // Frames are due from `frame` up to the last one due now. For example, at fps 18 and a session
    // time of 1.0, LastFrameDue gives floor(18 + 1e-9) = 18, so frames 0 to 18 are due; the 1e-9
    // keeps a product such as 17.9999999 from dropping a frame.
    const bool frameDue = p.video && p.frame <= p.LastFrameDue(session.now());
    if (!frameDue && snapshotTimes.empty()) return true;
    // The panel is drawn once per call, only when a frame or a snapshot needs it, and that one
    // picture serves both.
    const PanelFrame panel = p.picture.Panel(session.placedGauges(), session.Strip());
    if (panel.data == nullptr) {
        *error = "cannot draw the panel";
        return false;
    }
    // When the session has moved past several frame times since the last call, the same picture is
    // added for each of them; `frame` ends one past the last frame due.
    for (; p.video && p.frame <= p.LastFrameDue(session.now()); ++p.frame) {
        if (!p.video->Add(panel, error)) return false;
    }
    for (double t : snapshotTimes) {
        std::string name = "panel-" + SecondsText(t) + ".png";
        // A second snapshot at the same time gets a number: panel-16.50.png, then
        // panel-16.50-2.png, then panel-16.50-3.png.
        for (int n = 2; std::find(p.snapshots.begin(), p.snapshots.end(), name) != p.snapshots.end(); ++n) {
            name = "panel-" + SecondsText(t) + "-" + std::to_string(n) + ".png";
        }
        if (!WritePng(ImageOfFrame(panel), (p.folder / name).string(), error)) return false;
        p.snapshots.push_back(name);
    }
    return true;
}

bool RunPictures::Finish(const std::filesystem::path& soundTrack, std::string* error) {
    // A run with no film finishes with success.
    return !pictures_->video || pictures_->video->Finish(soundTrack, error);
}

std::string RunPictures::Film() const {
    return pictures_->video ? pictures_->video->Describe() : "no video (--fps 0)";
}

std::vector<std::string> RunPictures::Snapshots() const { return pictures_->snapshots; }

// In this build both lists are the file names written, in the order they were written.
std::vector<std::string> RunPictures::SnapshotFiles() const { return pictures_->snapshots; }
