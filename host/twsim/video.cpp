/*
 * Turns the panel's frames into a film. The first call to Add learns the frame size and either
 * starts ffmpeg reading raw pixels from a pipe or makes a frames folder for numbered PNG files.
 * Later frames are written into the pipe, or saved as PNG files. Finish closes the pipe, waits for
 * the encoder, then runs ffmpeg a second time to join the silent video and the sound track into
 * panel.mp4. Both ffmpeg runs write their messages to one log file. The last part of that log goes
 * into any error message, and the destructor removes the log and the silent video.
 */
#include "video.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

// Passed to posix_spawn so that ffmpeg gets this program's environment.
extern char** environ;

// The pixel format given to ffmpeg, bgra, is right only for a little-endian byte order of the
// 0xFFRRGGBB words.
static_assert(std::endian::native == std::endian::little, "the panel's pixels go to ffmpeg as bgra");

namespace fs = std::filesystem;

namespace {

// Both files sit beside the outputs until the destructor removes them.
constexpr const char* kSilentVideo = ".panel-video.mp4";
constexpr const char* kEncoderLog = ".ffmpeg.log";
// 1 MiB.
constexpr int kPipeBytes = 1 << 20;

// Starts `args` with its standard input from `input` (-1: /dev/null) and its
// messages into `log`. -1 when it cannot start.
pid_t Spawn(const std::vector<std::string>& args, int input, const fs::path& log) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input >= 0) {
        posix_spawn_file_actions_adddup2(&actions, input, 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A group of its own: Ctrl-C at the terminal ends the run, which then
    // still finishes the film, rather than the encoder.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
}

// True only when the child exited normally with status 0. A wait cut short by a signal (EINTR) is
// retried rather than being counted as a failure.
bool Waited(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Writes all `size` bytes; false when the reader has gone.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
    // write may take fewer bytes than asked, so the loop goes on from where it stopped. With
    // SIGPIPE ignored, a reader that has gone makes write fail with EPIPE, which ends the loop
    // with false.
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Trailing line ends are dropped, and only the last 600 characters are kept, after "...", so that
// an error message stays short. An empty or unreadable log gives "no message".
std::string Tail(const fs::path& log) {
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.size() > 600) text = "..." + text.substr(text.size() - 600);
    return text.empty() ? "no message" : text;
}

}  // namespace

std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return {};
    std::string folders = path;
    // Each folder of PATH is checked in order, and the first match is returned. In
    // "/usr/bin::/bin", the empty entry is skipped. When the last folder ends at the string's end,
    // start becomes size+1, which ends the loop.
    for (size_t start = 0; start <= folders.size();) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        start = end + 1;
        if (folder.empty()) continue;
        const std::string candidate = folder + "/" + name;
        struct stat info;
        // The candidate must be a regular executable file, so a folder named ffmpeg does not
        // count.
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

PanelVideo::PanelVideo(fs::path folder, int fps) : folder_(std::move(folder)), fps_(fps), ffmpeg_(FindProgram("ffmpeg")) {}

PanelVideo::~PanelVideo() {
    std::string ignored;
    StopEncoder(&ignored);
    std::error_code ec;
    fs::remove(folder_ / kSilentVideo, ec);
    fs::remove(folder_ / kEncoderLog, ec);
}

bool PanelVideo::Start(const PanelFrame& first, std::string* error) {
    // Kept so that Add can refuse later frames of another size.
    width_ = first.width;
    height_ = first.height;
    if (!usesFfmpeg()) {
        std::error_code ec;
        fs::create_directories(folder_ / "frames", ec);
        if (ec) {
            *error = "cannot make " + (folder_ / "frames").string() + ": " + ec.message();
            return false;
        }
        return true;
    }
    // A frame the encoder cannot take must not kill the program: the write
    // fails instead and says so.
    signal(SIGPIPE, SIG_IGN);
    int fds[2];
    if (pipe(fds) != 0) {
        *error = std::string("cannot start ffmpeg: ") + std::strerror(errno);
        return false;
    }
    // Without close-on-exec, the encoder would inherit the write end of its own pipe. It would
    // then never see end of input when pipe_ is closed, and Waited would block forever.
    fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    // Room for a whole frame or more in the pipe: fewer turns between the
    // two programs (the system may give less; that only costs time).
    fcntl(fds[1], F_SETPIPE_SZ, kPipeBytes);
    // The panel's own pixels: 32-bit words 0xFFRRGGBB, in memory blue,
    // green, red, alpha on this little-endian machine.
    const std::vector<std::string> args = {ffmpeg_, "-hide_banner", "-loglevel", "error", "-y",
                                           "-f", "rawvideo", "-pixel_format", "bgra",
                                           "-video_size", std::to_string(width_) + "x" + std::to_string(height_),
                                           "-framerate", std::to_string(fps_), "-i", "pipe:0",
                                           "-c:v", "libx264", "-preset", "veryfast", "-crf", "23", "-pix_fmt", "yuv420p",
                                           (folder_ / kSilentVideo).string()};
    encoder_ = Spawn(args, fds[0], folder_ / kEncoderLog);
    // The parent keeps only the write end. If it also held the read end, writes would not fail
    // after the encoder died; they would block once the pipe was full.
    close(fds[0]);
    if (encoder_ < 0) {
        close(fds[1]);
        *error = "cannot start " + ffmpeg_;
        return false;
    }
    pipe_ = fds[1];
    return true;
}

bool PanelVideo::Add(const PanelFrame& frame, std::string* error) {
    // The first frame sets everything up. When that fails, frames_ stays 0, so the next frame
    // tries again.
    if (frames_ == 0 && !Start(frame, error)) return false;
    if (frame.width != width_ || frame.height != height_) {
        *error = "the panel changed its size during the run";
        return false;
    }
    // The count goes up before the file is named, so the first PNG file is frame-00001.png.
    ++frames_;
    if (!usesFfmpeg()) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%05d.png", frames_);
        return WritePng(ImageOfFrame(frame), (folder_ / "frames" / name).string(), error);
    }
    // With a width of 800, a row is 3200 bytes. When the stride is also 3200, the rows lie back to
    // back and go out in one write of 3200*height bytes; otherwise each row is written on its own
    // and the padding is skipped.
    const size_t row = static_cast<size_t>(frame.width) * 4;
    bool written = true;
    if (static_cast<size_t>(frame.stride) == row) {
        written = WriteAll(pipe_, frame.data, row * frame.height);
    } else {
        for (int y = 0; y < frame.height && written; ++y) {
            written = WriteAll(pipe_, frame.data + static_cast<size_t>(y) * frame.stride, row);
        }
    }
    if (!written) {
        // The encoder's own failure message is replaced by the log's tail, which usually says why
        // it stopped.
        StopEncoder(error);
        *error = "ffmpeg stopped taking frames: " + Tail(folder_ / kEncoderLog);
        return false;
    }
    return true;
}

bool PanelVideo::StopEncoder(std::string* error) {
    if (encoder_ < 0) return true;
    // Closing the pipe is ffmpeg's end of input: only after that does it finish the file and exit,
    // so the wait must come second.
    if (pipe_ >= 0) close(pipe_);
    pipe_ = -1;
    const bool ok = Waited(encoder_);
    // Reset so that a second call, for example from the destructor after Finish, returns true at
    // once.
    encoder_ = -1;
    if (!ok) *error = "ffmpeg could not encode the panel: " + Tail(folder_ / kEncoderLog);
    return ok;
}

bool PanelVideo::Finish(const fs::path& soundTrack, std::string* error) {
    // Without ffmpeg, each frame was already saved as a PNG file, and with no frames there is
    // nothing to mux.
    if (!usesFfmpeg() || frames_ == 0) return true;
    if (!StopEncoder(error)) return false;
    const std::vector<std::string> args = {ffmpeg_, "-hide_banner", "-loglevel", "error", "-y",
                                           "-i", (folder_ / kSilentVideo).string(), "-i", soundTrack.string(),
                                           "-map", "0:v:0", "-map", "1:a:0", "-c:v", "copy", "-c:a", "aac", "-b:a", "160k",
                                           "-movflags", "+faststart", (folder_ / "panel.mp4").string()};
    // The video stream is copied, not encoded again; only the sound is encoded as AAC. The log is
    // opened with O_TRUNC, so it now holds only the muxer's messages.
    const pid_t muxer = Spawn(args, -1, folder_ / kEncoderLog);
    if (muxer < 0 || !Waited(muxer)) {
        *error = "ffmpeg could not add the sound track: " + Tail(folder_ / kEncoderLog);
        return false;
    }
    muxed_ = true;
    return true;
}

std::string PanelVideo::Describe() const {
    if (frames_ == 0) return "no video";
    if (usesFfmpeg()) return muxed_ ? "panel.mp4" : "no video";
    // With 42 frames, this gives "frames/frame-00001.png ... frame-00042.png (ffmpeg not found:
    // …)".
    return "frames/frame-00001.png ... frame-" + [this] {
        char n[16];
        std::snprintf(n, sizeof n, "%05d", frames_);
        return std::string(n);
    }() + ".png (ffmpeg not found: PNG frames instead of panel.mp4)";
}
