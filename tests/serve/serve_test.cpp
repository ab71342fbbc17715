// twsim serve's server in this process, spoken to as a page and as anyone
// else on the machine would: who may talk to it, bad requests, the files of
// the sound folder and nothing else, a command heard and acknowledged, what
// the event stream sends again, reloading the folder, and the streams ending
// with the server.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "audio_file.h"
#include "serve.h"

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

constexpr auto kWait = 10s;  // how long a test waits for something that takes an update or two

// Fixture that starts a ServeServer on a free port with a sound folder of two items, one of them
// in a subfolder, and a client pointed at the server.
class ServeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // root holds the sound folder and, for some tests, files and a panel folder outside it. It
        // is emptied so each test starts from its own files.
        root = fs::path(TW_TEST_OUTPUT_DIR) / ("serve-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(root);
        folder = root / "sounds";
        fs::create_directories(folder / "sub");
        // Beta is named by the backslash path sub\beta.wav.
        WriteConfig("[general]\nmastercontroller=Master\nbuffervolwrite=Vol\nbufferpanwrite=Pan\n"
                    "[sounditems]\nAlpha, alpha.wav, -300\nBeta, sub\\beta.wav\n");
        Tone(folder / "alpha.wav", 440, 0.5);
        Tone(folder / "sub" / "beta.wav", 880, 0.2);
    }
    // Stops the server even when a test ended early, so its threads and port do not outlive the
    // test.
    void TearDown() override {
        if (server) server->Stop();
    }

    // Binary mode, so the bytes reach the file unchanged.
    void WriteConfig(const std::string& text) { std::ofstream(folder / "twsound.cfg", std::ios::binary) << text; }

    // Writes a stereo 16-bit WAV with each sine sample pushed twice, at 22050 frames a second and
    // amplitude 8000; 0.5 s gives 11025 frames.
    static void Tone(const fs::path& path, double frequency, double seconds) {
        const uint32_t rate = 22050;
        std::vector<int16_t> stereo;
        for (size_t n = 0; n < static_cast<size_t>(seconds * rate); ++n) {
            const auto v = static_cast<int16_t>(8000 * std::sin(2 * M_PI * frequency * n / rate));
            stereo.push_back(v);
            stereo.push_back(v);
        }
        ASSERT_TRUE(WriteWavFile(path.string(), stereo, rate));
    }

    void Start(const std::string& panel = {}) {
        ServeOptions options;
        options.soundFolder = folder.string();
        options.panelFolder = panel;
        // Port 0 lets the system choose a free port, which the client reads back from
        // server->port().
        options.port = 0;
        options.modules = {TW_HX8_PATH, TW_SOUND_PATH};
        std::string why;
        server = ServeServer::Start(options, &why);
        ASSERT_TRUE(server) << why;
        client = std::make_unique<httplib::Client>("127.0.0.1", server->port());
        // A 10 s read timeout keeps a request that never answers from stalling the test without
        // end.
        client->set_read_timeout(10, 0);
    }

    // An Origin header naming the server's own page, the form the server accepts for commands.
    httplib::Headers Own() const { return {{"Origin", "http://127.0.0.1:" + std::to_string(server->port())}}; }

    httplib::Result Post(const std::string& path, const json& body) {
        return client->Post(path.c_str(), Own(), body.dump(), "application/json");
    }

    // A GET without Origin, as a tool would send. It returns null JSON when no answer came.
    json State() {
        auto result = client->Get("/api/state");
        EXPECT_TRUE(result && result->status == 200);
        return result ? json::parse(result->body) : json();
    }

    // Polls the state until `check` holds; the last state seen.
    json WaitFor(const std::function<bool(const json&)>& check, const char* what) {
        // Polls every 20 ms for up to kWait. On timeout it records a failure and still returns the
        // last state, so the caller's checks can report more.
        const auto end = std::chrono::steady_clock::now() + kWait;
        json state;
        while (std::chrono::steady_clock::now() < end) {
            state = State();
            if (check(state)) return state;
            std::this_thread::sleep_for(20ms);
        }
        ADD_FAILURE() << "timed out waiting for " << what << "; last state: " << state.dump();
        return state;
    }

    fs::path root, folder;
    std::unique_ptr<ServeServer> server;
    std::unique_ptr<httplib::Client> client;
};

// Reads a stream (events or audio) on a thread of its own until told to stop.
class StreamReader {
public:
    // The thread reads the stream until the server ends it or the receiver refuses a chunk; the 20
    // s read timeout bounds a stream that goes silent.
    StreamReader(int port, const char* path) {
        thread_ = std::thread([this, port, path = std::string(path)] {
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(20, 0);
            // Each chunk is appended under the lock. Returning false once stop_ is set makes
            // httplib cancel the request.
            auto result = client.Get(path.c_str(), [this](const char* data, size_t length) {
                std::lock_guard lock(mutex_);
                bytes_.append(data, length);
                return !stop_;
            });
            // The status is -1 when no response came at all.
            status_ = result ? result->status : -1;
            ended_ = true;
        });
    }
    // Sets stop_ and waits for the thread, which ends when its next chunk is refused, when the
    // stream ends, or at the read timeout.
    ~StreamReader() {
        stop_ = true;
        thread_.join();
    }
    // Hands over what arrived since the last Take and starts afresh, so each call sees only new
    // bytes.
    std::string Take() {
        std::lock_guard lock(mutex_);
        return std::exchange(bytes_, std::string());
    }
    bool ended() const { return ended_; }
    int status() const { return status_; }

private:
    std::mutex mutex_;
    std::string bytes_;
    std::atomic<bool> stop_{false}, ended_{false};
    std::atomic<int> status_{0};
    std::thread thread_;
};

// Root mean square of 16-bit samples in host order, scaled so that full scale is 1. Samples that
// are all 16384 give 0.5; silence and an empty string give 0. An odd last byte is ignored.
double Rms(const std::string& bytes) {
    const size_t count = bytes.size() / 2;
    if (count == 0) return 0.0;
    double sum = 0.0;
    for (size_t i = 0; i < count; ++i) {
        int16_t v;
        std::memcpy(&v, bytes.data() + 2 * i, 2);
        sum += static_cast<double>(v) * v;
    }
    return std::sqrt(sum / static_cast<double>(count)) / 32768.0;
}

// Index of the named item in /api/folder's items; a missing name records a failure and gives 0.
size_t ItemIndex(const json& folder, const std::string& name) {
    for (size_t i = 0; i < folder["items"].size(); ++i) {
        if (folder["items"][i]["name"] == name) return i;
    }
    ADD_FAILURE() << "no item " << name;
    return 0;
}

TEST_F(ServeTest, OnlyThePagesOfThisServerMayTalkToIt) {
    // The cases cover the Host, Origin and Sec-Fetch-Site headers and the content type. Only the
    // first two cases send a command that is let through.
    Start();
    const std::string port = std::to_string(server->port());
    struct Case {
        const char* name;
        const char* method;
        const char* path;
        httplib::Headers headers;
        const char* type;  // a POST's content type
        int status;
        const char* says;
    } cases[] = {
        {"own page", "POST", "/api/master", {{"Origin", "http://127.0.0.1:" + port}}, "application/json", 200, "\"ok\""},
        {"localhost names it too", "POST", "/api/master", {{"Host", "localhost:" + port}, {"Origin", "http://localhost:" + port}},
         "application/json", 200, "\"ok\""},
        {"a tool without Origin", "GET", "/api/state", {}, nullptr, 200, "\"update\""},
        {"another host name (DNS rebinding)", "GET", "/", {{"Host", "attacker.example:" + port}}, nullptr, 403, "answers only requests for"},
        {"another port", "GET", "/api/state", {{"Host", "127.0.0.1:1"}}, nullptr, 403, "answers only requests for"},
        {"another origin reading", "GET", "/api/state", {{"Origin", "http://attacker.example"}}, nullptr, 403, "other web pages"},
        {"another origin's event stream", "GET", "/events", {{"Origin", "http://attacker.example"}}, nullptr, 403, "other web pages"},
        {"another origin commanding", "POST", "/api/master", {{"Origin", "http://attacker.example"}}, "application/json", 403, "other web pages"},
        {"another port's page", "POST", "/api/master", {{"Origin", "http://127.0.0.1:1"}}, "application/json", 403, "other web pages"},
        {"https origin", "POST", "/api/master", {{"Origin", "https://127.0.0.1:" + port}}, "application/json", 403, "other web pages"},
        {"an opaque origin", "POST", "/api/master", {{"Origin", "null"}}, "application/json", 403, "other web pages"},
        {"a cross-site fetch", "POST", "/api/master", {{"Sec-Fetch-Site", "cross-site"}}, "application/json", 403, "Sec-Fetch-Site"},
        {"a form post", "POST", "/api/master", {}, "application/x-www-form-urlencoded", 415, "JSON"},
        {"a no-cors text post", "POST", "/api/master", {}, "text/plain", 415, "JSON"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int status = 0;
        std::string body;
        if (std::string(c.method) == "GET") {
            // A stream let through would never end: its first bytes are enough.
            bool stream = false;
            // The header callback records the status and whether the answer is an event stream.
            // The content callback then stops after a stream's first chunk but reads a plain body
            // to its end.
            client->Get(
                c.path, c.headers,
                [&](const httplib::Response& response) {
                    status = response.status;
                    stream = response.get_header_value("Content-Type") == "text/event-stream";
                    return true;
                },
                [&](const char* data, size_t length) {
                    body.append(data, length);
                    return !stream;
                });
        } else {
            // The same well-formed JSON body goes with every POST, so only the headers and content
            // type decide the answer.
            const auto result = client->Post(c.path, c.headers, R"({"value": 3})", c.type);
            ASSERT_TRUE(result);
            status = result->status;
            body = result->body;
        }
        EXPECT_EQ(status, c.status);
        EXPECT_NE(body.find(c.says), std::string::npos) << body;
    }
    // Only the two accepted commands reached the simulation.
    EXPECT_EQ(State()["commands"], 2);
}

TEST_F(ServeTest, BadRequestsGetAClearMessageAndTheSimulationRunsOn) {
    Start();
    // 20000 bytes of padding push the body over the server's request limit, which is answered with
    // 413.
    const std::string big(20000, ' ');
    struct Case {
        const char* path;
        std::string body;
        int status;
        const char* says;
    } cases[] = {
        {"/api/command", "{", 400, "not JSON"},
        {"/api/command", "[1, 2]", 400, "JSON object"},
        {"/api/command", "{}", 400, "\"item\" is missing"},
        {"/api/command", R"({"item": "Alpha"})", 400, "\"value\" is missing"},
        {"/api/command", R"({"item": "Alpha", "value": "1"})", 400, "whole number"},
        {"/api/command", R"({"item": "Alpha", "value": 1.5})", 400, "whole number"},
        {"/api/command", R"({"item": "Alpha", "value": 1e12})", 400, "whole number"},
        {"/api/command", R"({"item": "Alpha", "value": 1, "volume": "loud"})", 400, "\"volume\""},
        {"/api/command", R"({"item": true, "value": 1})", 400, "name or its index"},
        {"/api/command", R"({"item": "Nobody", "value": 1})", 404, "its items: Alpha, Beta"},
        {"/api/command", R"({"item": 7, "value": 1})", 404, "no sound item 7"},
        {"/api/notice", R"({"notice": "explode"})", 400, "must be one of"},
        {"/api/notice", R"({"notice": 3})", 400, "must be a text"},
        {"/api/notice", R"({"notice": "view"})", 400, "\"view\" is missing"},
        {"/api/notice", R"({"notice": "view", "view": -1})", 400, "negative"},
        {"/api/slew", R"({"on": "yes"})", 400, "true or false"},
        {"/api/test", R"({"test": "fuel"})", 400, "oil_quantity or vibration"},
        {"/api/test", R"({"test": "vibration", "value": "high"})", 400, "must be a number"},
        {"/api/variable", R"({"name": "Q:Nothing", "value": 1})", 400, "not a variable name"},
        {"/api/variable", R"({"name": "A:Eng Oil Pressure:1,psi"})", 400, "\"value\" is missing"},
        {"/api/master", R"({"value": null})", 400, "\"value\" is missing"},
        {"/api/command", "{\"item\": \"Alpha\", \"value\": 1, \"pad\": \"" + big + "\"}", 413, "too large"},
        {"/api/nothing", "{}", 404, "nothing here"},
    };
    // The update counter before the bad requests, used below to show the simulation kept stepping.
    const uint64_t before = State()["update"];
    for (const Case& c : cases) {
        // Only the first 60 characters of a body go into the trace, which keeps the padded one
        // readable.
        SCOPED_TRACE(c.path + (" " + c.body.substr(0, 60)));
        const auto result = client->Post(c.path, Own(), c.body, "application/json");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status);
        // Parsed without exceptions, so a body that is not JSON fails the assertion instead of
        // throwing.
        const json answer = json::parse(result->body, nullptr, false);
        ASSERT_TRUE(answer.is_object() && answer.contains("error")) << result->body;
        EXPECT_NE(answer["error"].get<std::string>().find(c.says), std::string::npos) << answer["error"];
    }
    // None of the bad requests reached the simulation as a command.
    EXPECT_EQ(State()["commands"], 0);
    // More than two updates after the requests show they did not stop the loop.
    WaitFor([&](const json& s) { return s["update"] > before + 2; }, "updates after the bad requests");
}

TEST_F(ServeTest, FilesOfTheSoundFolderAndNothingOutsideIt) {
    std::ofstream(root / "secret.txt") << "not for the page";
    fs::create_directories(root / "elsewhere");
    std::ofstream(root / "elsewhere" / "other.wav") << "outside";
    // leak.txt links to a file outside the folder and linked to a folder outside it. Both sit
    // inside the folder and must still be refused.
    fs::create_symlink(root / "secret.txt", folder / "leak.txt");
    fs::create_symlink(root / "elsewhere", folder / "linked");
    Start();
    // The exact bytes of alpha.wav, compared below with what the server sends.
    const std::string alpha = [&] {
        std::ifstream in(folder / "alpha.wav", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    struct Case {
        const char* path;
        int status;
        // type is the expected Content-Type of a served file; null marks a request that must be
        // refused.
        const char* type;  // for a file served
    } cases[] = {
        {"/folder/alpha.wav", 200, "audio/wav"},
        {"/folder/ALPHA.WAV", 200, "audio/wav"},  // as the module finds it, without regard to case
        {"/folder/sub/beta.wav", 200, "audio/wav"},
        {"/folder/sub%5Cbeta.wav", 200, "audio/wav"},  // the module's backslash
        {"/folder/twsound.cfg", 200, "text/plain; charset=windows-1252"},
        {"/folder/../secret.txt", 400, nullptr},
        {"/folder/%2e%2e/secret.txt", 400, nullptr},
        {"/folder/sub/..%2F..%2Fsecret.txt", 400, nullptr},
        {"/folder/sub%5C..%5C..%5Csecret.txt", 400, nullptr},
        {"/folder/.", 400, nullptr},
        {"/folder//etc/passwd", 400, nullptr},
        {"/folder/a%00b", 400, nullptr},
        {"/folder/leak.txt", 403, nullptr},          // a link out of the folder
        {"/folder/linked/other.wav", 403, nullptr},  // a linked folder outside it
        {"/folder/missing.wav", 404, nullptr},
        {"/folder/sub", 404, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto result = client->Get(c.path);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status) << result->body;
        // A refused request's body must carry neither the secret text nor the outside file's
        // contents.
        if (c.type != nullptr) {
            EXPECT_EQ(result->get_header_value("Content-Type"), c.type);
        } else {
            EXPECT_EQ(result->body.find("not for the page"), std::string::npos);
            EXPECT_NE(result->body, "outside");
        }
    }
    // The served file must match the file on disk byte for byte.
    EXPECT_EQ(client->Get("/folder/alpha.wav")->body, alpha);
}

TEST_F(ServeTest, APlayCommandIsHeardAndAcknowledgedAndAPauseStopsIt) {
    Start();
    const json folderDoc = json::parse(client->Get("/api/folder")->body);
    // Items are found by name, since state["items"] follows the server's order.
    const size_t alpha = ItemIndex(folderDoc, "Alpha");
    // Opened before the command, so the silence before it can be checked.
    StreamReader audio(server->port(), "/audio");
    WaitFor([](const json& s) { return s["update"] > 3; }, "a few updates");
    // Nothing has been commanded, so every sample must be zero.
    EXPECT_EQ(Rms(audio.Take()), 0.0) << "silence before any command";

    // The item is named in lower case and still reaches Alpha. Value 8 loops, with volume -600 and
    // pan 1000.
    auto result = Post("/api/command", {{"item", "alpha"}, {"value", 8}, {"volume", -600}, {"pan", 1000}});
    ASSERT_TRUE(result && result->status == 200) << (result ? result->body : "no answer");
    const json state = WaitFor(
        [&](const json& s) {
            const json& item = s["items"][alpha];
            return item["status"] == "looping" && item["command"].is_object() && item["command"]["outcome"] == "acknowledged";
        },
        "Alpha looping, acknowledged");
    const json& item = state["items"][alpha];
    EXPECT_EQ(item["value"], -1.0) << "the module's acknowledgement";
    EXPECT_EQ(item["command"]["result"], "played");
    EXPECT_EQ(item["volume"], -600);
    EXPECT_EQ(item["pan"], 1000);
    // buffervolwrite names the register the module writes the volume to.
    EXPECT_EQ(state["registers"]["buffervolwrite"], -600.0);
    // 300 ms of looping gives the stream time to carry the sound.
    std::this_thread::sleep_for(300ms);
    EXPECT_GT(Rms(audio.Take()), 0.01) << "the stream carries the sound";

    ASSERT_EQ(Post("/api/notice", {{"notice", "pause"}})->status, 200);
    const json paused = WaitFor([&](const json& s) { return s["items"][alpha]["status"] == "stopped"; }, "Alpha stopped");
    EXPECT_TRUE(paused["sim"]["paused"]);
    std::this_thread::sleep_for(200ms);
    // After a 200 ms wait, drops the audio mixed before the pause took effect.
    audio.Take();  // what was mixed before the pause took
    std::this_thread::sleep_for(300ms);
    const std::string after = audio.Take();
    // The stream keeps flowing while paused: more than 4000 bytes in 300 ms, and all of them zero.
    EXPECT_GT(after.size(), 4000u);
    EXPECT_EQ(Rms(after), 0.0);
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search resumes one byte after each hit, so overlapping occurrences count too.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The events of a text of events, by name, as JSON.
std::vector<json> Events(const std::string& text, const std::string& name) {
    std::vector<json> events;
    const std::string head = "event: " + name + "\ndata: ";
    for (size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
        const size_t start = at + head.size();
        // An event is "event: name", a newline, "data: " and JSON up to a blank line. When no
        // blank line follows, find gives npos and substr takes the rest of the text.
        events.push_back(json::parse(text.substr(start, text.find("\n\n", start) - start)));
    }
    return events;
}

TEST_F(ServeTest, EachGaugeIsDescribedOnceAndAfterThatOnlyItsNeedlesAreSent) {
    Start();
    LivePanel& panel = server->panel();
    // A fresh cursor stands for a page that has just opened; its first batch describes everything.
    EventCursor cursor;
    const std::string first = *panel.NextEvents(&cursor, kWait);
    EXPECT_EQ(Count(first, "event: folder\n"), 1u);
    EXPECT_NE(first.find("event: log\n"), std::string::npos);
    // Eight instruments and the sound gauge; the images they share go once:
    // four dial faces, the needle, its shadow, the hub, the glass, the oil
    // quantity needle, and the sound gauge's pixel.
    const std::vector<json> shapes = Events(first, "gauge");
    ASSERT_EQ(shapes.size(), 9u);
    EXPECT_EQ(Events(first, "image").size(), 10u);
    EXPECT_EQ(first.find("image/png"), std::string::npos) << "no picture is made on the server";
    const json& press = shapes[0];
    EXPECT_EQ(press["name"], "EngOilPress1");
    EXPECT_EQ(press["width"], 104);
    EXPECT_TRUE(press["shown"]);
    // EngOilPress1 is drawn in five layers.
    EXPECT_EQ(press["layers"].size(), 5u);
    EXPECT_FALSE(shapes[8]["shown"]) << "the sound gauge's one pixel";
    // Each layer names its image by key, and that key must occur in the first batch.
    for (const json& shape : shapes) {
        for (const json& layer : shape["layers"]) {
            EXPECT_NE(first.find("\"key\":" + layer["image"].dump()), std::string::npos) << "each image a layer draws is sent";
        }
    }

    // At rest: the state alone.
    const std::string idle = *panel.NextEvents(&cursor, kWait);
    // With the same cursor nothing already sent is repeated, and only one state event comes.
    EXPECT_EQ(Count(idle, "event: gauge\n") + Count(idle, "event: image\n"), 0u);
    EXPECT_EQ(Count(idle, "event: state\n"), 1u);

    // A needle that moves goes with the state, as its sweep angle.
    const double before = Events(idle, "state")[0]["gauges"][1]["needles"][0]["sweep"];
    // Setting oil pressure 2 to 75 psi moves the first needle of gauge 1; its sweep was read just
    // before.
    ASSERT_EQ(Post("/api/variable", {{"name", "A:Eng Oil Pressure:2,psi"}, {"value", 75}})->status, 200);
    std::string moved;
    // Three batches are read, since the change may take an update or two to show.
    for (int i = 0; i < 3; ++i) moved += *panel.NextEvents(&cursor, kWait);
    EXPECT_EQ(Count(moved, "event: gauge\n") + Count(moved, "event: image\n") + Count(moved, "event: folder\n"), 0u);
    const json needle = Events(moved, "state").back()["gauges"][1]["needles"][0];
    EXPECT_EQ(needle["value"], 75.0);
    EXPECT_NE(needle["sweep"].get<double>(), before);

    // A panel reload places every gauge anew: described again, without the
    // images this page has; a page that opens now gets them all.
    ASSERT_EQ(Post("/api/reload-panel", json::object())->status, 200);
    // The reload places every gauge again; batches are read until all nine are described.
    std::string reloaded;
    while (Count(reloaded, "event: gauge\n") < 9) reloaded += *panel.NextEvents(&cursor, kWait);
    // This cursor already holds the images, so none is sent again, and each gauge's version has
    // grown.
    EXPECT_EQ(Count(reloaded, "event: image\n"), 0u);
    EXPECT_GT(Events(reloaded, "gauge")[0]["version"].get<uint64_t>(), press["version"].get<uint64_t>());
    // A new cursor, a page opened after the reload, gets all ten images and nine gauges.
    EventCursor another;
    const std::string opened = *panel.NextEvents(&another, kWait);
    EXPECT_EQ(Events(opened, "image").size(), 10u);
    EXPECT_EQ(Events(opened, "gauge").size(), 9u);
}

// With a panel folder the page gets its windows and spots, only the gauges
// of open windows run, and what the simulator would make of the builder's
// mistakes is among the session notes.
TEST_F(ServeTest, APanelFolderLaysOutThePageAndItsMistakesAreNoted) {
    const fs::path panel = root / "panel";
    fs::create_directories(panel);
    // CRLF line ends, as a Windows editor writes them. The window size, the misspelt EngOilPres2,
    // another module's gauge and the sound gauge in a closed window are each checked below.
    std::ofstream(panel / "panel.cfg", std::ios::binary)
        << "[Window Titles]\r\nWindow00=Main Panel\r\nWindow01=Radio\r\n"
           "[Window00]\r\nsize_mm=416,104\r\ngauge00=tw_hx8!EngOilPress1, 0, 0, 104, 104\r\n"
           "gauge01=tw_hx8!EngOilPres2, 104, 0, 104, 104\r\ngauge02=SimIcons!Kneeboard Icon, 300, 10, 40, 20\r\n"
           "[Window01]\r\nvisible=0\r\ngauge00=tw_sound!tw_sound, 0, 0, 1, 1\r\n";
    Start(panel.string());
    const json folderDoc = json::parse(client->Get("/api/folder")->body);
    ASSERT_TRUE(folderDoc["panel"].is_object());
    EXPECT_EQ(folderDoc["panel"]["folder"], panel.string());
    const json& windows = folderDoc["panel"]["windows"];
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0]["title"], "Main Panel");
    // size_mm's 416 becomes the window's width.
    EXPECT_EQ(windows[0]["width"], 416.0);
    ASSERT_EQ(windows[0]["spots"].size(), 3u);
    EXPECT_EQ(windows[0]["spots"][0]["placed"], 0);
    EXPECT_EQ(windows[0]["spots"][1]["empty"], "no such gauge in tw_hx8");
    EXPECT_EQ(windows[0]["spots"][2]["label"], "SimIcons!Kneeboard Icon");
    EXPECT_FALSE(windows[1]["visible"]);
    EXPECT_EQ(folderDoc["gauges"], json::array({"EngOilPress1"})) << "the sound gauge's window is closed";

    const json state = State();
    std::string notes;
    // Panel notes are findings of kind "panel"; their texts are joined to search them.
    for (const json& finding : state["findings"]["recent"]) {
        if (finding["kind"] == "panel") notes += finding["text"].get<std::string>() + "\n";
    }
    EXPECT_NE(notes.find("tw_hx8 has no gauge EngOilPres2"), std::string::npos) << notes;
    EXPECT_NE(notes.find("which is closed when the panel loads (visible=0): no sound until the window opens"),
              std::string::npos) << notes;
    EXPECT_NE(notes.find("no module file for SimIcons"), std::string::npos) << notes;
}

TEST_F(ServeTest, ALivePanelKeepsNoRecordThatGrowsWithEveryUpdate) {
    Start();
    // Runs on the session and returns, as the message, the total size of the service calls, panel
    // calls and code log. The result also carries the update it ran at.
    auto records = [&] {
        return server->panel().Run([](Session& session) -> ActionResult {
            const Sim& sim = session.sim();
            return {200, std::to_string(sim.serviceCalls().size() + sim.panelCalls().size() + sim.codeLog().size()), 0};
        });
    };
    WaitFor([](const json& s) { return s["update"] > 2; }, "the first updates");
    const ActionResult early = records();
    // Twenty more updates later the total must be unchanged.
    WaitFor([&](const json& s) { return s["update"] > early.update + 20; }, "twenty updates more");
    EXPECT_EQ(records().message, early.message) << "kept for every update, a panel open for hours would fill the memory";
}

TEST_F(ServeTest, ReloadFolderTakesTheEditedConfigurationAndShowsTheCheck) {
    Start();
    // The builder renames an item, drops the master controller and adds a sound.
    WriteConfig("[sounditems]\nAlpha, alpha.wav\nDelta, delta.wav, -200\n");
    // Written before the reload, which must find it. The new configuration has no [general]
    // section and so no master controller, and Delta's volume is -200.
    Tone(folder / "delta.wav", 330, 0.4);
    auto result = Post("/api/reload-folder", json::object());
    ASSERT_TRUE(result && result->status == 200) << (result ? result->body : "");
    EXPECT_NE(json::parse(result->body)["message"].get<std::string>().find("2 sound items"), std::string::npos);
    json folderDoc = json::parse(client->Get("/api/folder")->body);
    ASSERT_EQ(folderDoc["items"].size(), 2u);
    EXPECT_EQ(folderDoc["items"][1]["name"], "Delta");
    EXPECT_EQ(folderDoc["items"][1]["defaultVolume"], -200);
    EXPECT_TRUE(folderDoc["check"]["ok"]);
    // An empty master means there is no mastercontroller= line.
    EXPECT_EQ(folderDoc["master"], "");

    // With no master controller, a master command is refused with 409.
    result = Post("/api/master", {{"value", 1}});
    EXPECT_EQ(result->status, 409);
    EXPECT_NE(result->body.find("no mastercontroller="), std::string::npos);
    // Commands reach the new item Delta by name, at index 1.
    ASSERT_EQ(Post("/api/command", {{"item", "Delta"}, {"value", 1}})->status, 200);
    WaitFor([](const json& s) { return s["items"][1]["command"].is_object() && s["items"][1]["command"]["result"] == "played"; },
            "Delta played");

    // A mistake in the folder shows in the checker's findings beside it.
    WriteConfig("[sounditems]\nAlpha, alpha.wav\nDelta, delta.wav, -200\nGone, gone.wav\n");
    // The reload still succeeds; gone.wav does not exist, so the checker's findings come with it.
    result = Post("/api/reload-folder", json::object());
    ASSERT_EQ(result->status, 200);
    EXPECT_NE(result->body.find("the checker found problems"), std::string::npos);
    folderDoc = json::parse(client->Get("/api/folder")->body);
    EXPECT_FALSE(folderDoc["check"]["ok"]);
    EXPECT_EQ(folderDoc["check"]["droppedItems"], 1);
    EXPECT_NE(folderDoc["check"]["text"].get<std::string>().find("gone.wav not found"), std::string::npos);
    // The dropped Gone stays in the item list, last, with the reason it was dropped.
    EXPECT_EQ(folderDoc["items"][2]["dropReason"].get<std::string>().empty(), false);
}

TEST_F(ServeTest, TheStreamsEndWithTheServerAndAreLimited) {
    Start();
    std::vector<std::unique_ptr<StreamReader>> streams;
    // Even indices read /events and odd ones /audio.
    for (int i = 0; i < 8; ++i) streams.push_back(std::make_unique<StreamReader>(server->port(), i % 2 ? "/audio" : "/events"));
    // Every stream must have delivered bytes, so all eight are open before a ninth is tried.
    WaitFor([&](const json&) {
        return std::all_of(streams.begin(), streams.end(), [](const auto& s) { return !s->Take().empty(); });
    }, "eight streams flowing");
    // A ninth page's event stream is refused with 503.
    const auto refused = client->Get("/events");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503);
    EXPECT_NE(refused->body.find("too many pages"), std::string::npos);

    const auto start = std::chrono::steady_clock::now();
    // Stop must return within 8 s even though eight streams are open.
    server->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 8s) << "the streams let the server stop";
    for (const auto& stream : streams) {
        // Each reader gets up to 2 s, 100 waits of 20 ms, to see its stream end.
        for (int i = 0; i < 100 && !stream->ended(); ++i) std::this_thread::sleep_for(20ms);
        EXPECT_TRUE(stream->ended());
    }
}

}  // namespace

namespace {

// The program as a builder starts it, when something is wrong: it says what,
// and exits 2 before anything runs.
TEST_F(ServeTest, TheProgramSaysWhatIsWrongWithItsOptions) {
    // Holding a port makes the "--port taken" case find it in use; the --panel case given the
    // sound folder finds a folder with no panel.cfg.
    Start();  // holds a port
    const std::string taken = std::to_string(server->port());
    struct Case {
        std::string arguments;
        const char* says;
    } cases[] = {
        {"--sound-folder " + (root / "nothing").string(), "is not a folder"},
        {"--port " + taken, "is in use"},
        {"--port 70000", "--port must lie between"},
        {"--address 0.0.0.0 --port 0", "would answer every network"},
        {"--address :: --port 0", "would answer every network"},
        {"--address example.org --port 0", "is not an IP address"},
        {"--port 0 --panel " + (root / "nothing").string(), "the panel folder"},
        {"--port 0 --panel " + folder.string(), "holds no panel.cfg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        // Should it serve after all, the test fails rather than waits.
        const std::string command = "timeout 20 " + std::string(TW_TWSIM) + " serve " + c.arguments + " 2>&1";
        // timeout 20 ends a program that starts serving after all, and 2>&1 joins stderr to the
        // pipe, so the message is read whichever stream carries it.
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        char buffer[512];
        // Reads until end of file, which comes when the program exits or timeout ends it.
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        const int status = pclose(pipe);
        // pclose gives the wait status. The program must have exited normally with status 2, so a
        // kill by timeout fails this check.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
    }
}

}  // namespace
