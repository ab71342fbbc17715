// httplib.h first: on Windows it brings winsock2.h, which must come before
// windows.h.
#include <httplib.h>

#include "serve.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <arpa/inet.h>
#include <native_path.h>
#include <pthread.h>
#include <signal.h>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <limits>
#include <nlohmann/json.hpp>
#include <ostream>

#include "page_files.h"
#include "run.h"
#include "system_path.h"
#include "variables.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Bodies above this size get status 413 from the library, and the error handler below names the
// limit in its message: "at most 16384 bytes".
constexpr size_t kMaxBody = 16 * 1024;    // a command is a few dozen bytes
// Each open page holds one /events and one /audio stream, so eight streams make four pages. That
// is why the refusal message divides this by two.
constexpr int kMaxStreams = 8;            // event and audio streams at once: four pages
// The pool size for request handling. With all eight streams held open, eight workers still remain
// for the page files and the API calls.
constexpr size_t kWorkers = 16;           // each stream holds one
// The longest the event and audio streams wait for news. When it passes empty, /events sends a
// comment line so the connection stays alive.
constexpr auto kStreamQuiet = std::chrono::seconds(10);  // a stream with nothing new says it is alive

// A request that cannot be carried out as it is: its status and why.
struct Refusal {
    // Thrown by the request checks and the handlers. Guarded catches it and turns it into a JSON
    // answer with this status.
    int status;
    std::string message;
};

// Each byte is passed to std::tolower as an unsigned char, so bytes above 127 stay within the
// range tolower accepts.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// rfind at position 0 is a prefix test. Its result decides whether refusals go out as JSON (API
// calls) or as plain text (pages and streams).
bool IsApi(const httplib::Request& req) { return req.path.rfind("/api/", 0) == 0; }

// The JSON dump uses the replace handler, so bad UTF-8 in a message (a Host or Origin header
// echoed back, say) becomes a replacement character instead of throwing.
void Answer(httplib::Response& res, int status, const std::string& message, bool asJson) {
    res.status = status;
    if (asJson) {
        res.set_content(json{{"error", message}}.dump(-1, ' ', false, json::error_handler_t::replace) + "\n",
                        "application/json");
    } else {
        res.set_content(message + "\n", "text/plain; charset=utf-8");
    }
}

// The body of a POST as a JSON object.
json Body(const httplib::Request& req) {
    // The header is lowercased and only its start is compared, so "Application/JSON;
    // charset=utf-8" passes too.
    const std::string type = Lower(req.get_header_value("Content-Type"));
    if (type.rfind("application/json", 0) != 0) {
        throw Refusal{415, "send the request as JSON, with Content-Type: application/json"};
    }
    json body;
    try {
        // An empty body counts as {}, so POSTs that take no fields (the reloads) need send nothing
        // but the header.
        body = json::parse(req.body.empty() ? std::string("{}") : req.body);
    } catch (const json::parse_error& e) {
        throw Refusal{400, std::string("the request is not JSON: ") + e.what()};
    }
    // Valid JSON that is not an object, such as [1] or 5, is refused here, so every later lookup
    // works on an object.
    if (!body.is_object()) throw Refusal{400, "the request must be a JSON object, {...}"};
    return body;
}

// A present null counts the same as a missing key. The pointer returned points into body and is
// valid only while body lives.
const json* Field(const json& body, const char* key, bool required) {
    const auto found = body.find(key);
    if (found == body.end() || found->is_null()) {
        if (required) throw Refusal{400, std::string("\"") + key + "\" is missing"};
        return nullptr;
    }
    return &*found;
}

// Any JSON number is accepted if it holds a whole value: 3.0 and 1e3 pass, 2.5 does not. The range
// test comes before the cast because converting an out-of-range double is undefined. For example,
// 2147483648 is refused and -2147483648 passes.
std::optional<int32_t> WholeNumber(const json& body, const char* key, bool required) {
    const json* value = Field(body, key, required);
    if (value == nullptr) return std::nullopt;
    // The refusal is built only when it is thrown. It echoes the value as it was sent.
    const auto bad = [&] {
        return Refusal{400, std::string("\"") + key + "\" must be a whole number from -2147483648 to 2147483647, not " +
                                value->dump(-1, ' ', false, json::error_handler_t::replace)};
    };
    if (!value->is_number()) throw bad();
    const double number = value->get<double>();
    if (!std::isfinite(number) || number != std::floor(number) || number < std::numeric_limits<int32_t>::min() ||
        number > std::numeric_limits<int32_t>::max()) {
        throw bad();
    }
    // The cast is exact, since the value is whole and within the int32 range checked above.
    return static_cast<int32_t>(number);
}

std::optional<double> FiniteNumber(const json& body, const char* key, bool required) {
    const json* value = Field(body, key, required);
    if (value == nullptr) return std::nullopt;
    // Non-numbers (including strings such as "1") and any non-finite value are refused.
    if (!value->is_number() || !std::isfinite(value->get<double>())) {
        throw Refusal{400, std::string("\"") + key + "\" must be a number, not " +
                               value->dump(-1, ' ', false, json::error_handler_t::replace)};
    }
    return value->get<double>();
}

// The key is always required. Numbers are not turned into text: {"name": 5} is refused.
std::string Text(const json& body, const char* key) {
    const json* value = Field(body, key, true);
    if (!value->is_string()) throw Refusal{400, std::string("\"") + key + "\" must be a text"};
    return value->get<std::string>();
}

// Statuses from 400 up get the same {"error": ...} shape as refusals. Below that, the page gets
// ok, the update number and the message.
void Reply(httplib::Response& res, const ActionResult& result) {
    if (result.status >= 400) {
        Answer(res, result.status, result.message, true);
        return;
    }
    res.status = result.status;
    res.set_content(json{{"ok", true}, {"update", result.update}, {"message", result.message}}.dump(
                        -1, ' ', false, json::error_handler_t::replace) +
                        "\n",
                    "application/json");
}

// A handler whose refusals and failures become answers: nothing a request
// does reaches past it.
httplib::Server::Handler Guarded(std::function<void(const httplib::Request&, httplib::Response&)> handler) {
    // Refusal is a plain struct, not a std::exception, so it needs its own catch. Other standard
    // exceptions become 500. Anything else passes on to the server's exception handler.
    return [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
        try {
            handler(req, res);
        } catch (const Refusal& refusal) {
            Answer(res, refusal.status, refusal.message, true);
        } catch (const std::exception& e) {
            Answer(res, 500, std::string("the server could not do it: ") + e.what(), true);
        }
    };
}

const char* ContentTypeOf(const fs::path& path) {
    // The extension is lowercased, so ".WAV" matches. Any unlisted type goes out as octet-stream,
    // which the nosniff header keeps the browser from reinterpreting.
    const std::string extension = Lower(path.extension().string());
    if (extension == ".wav") return "audio/wav";
    if (extension == ".cfg" || extension == ".txt" || extension == ".ini") return "text/plain; charset=windows-1252";
    return "application/octet-stream";
}

// The Host names that reach a server bound to `address`, as they appear in
// a URL: loopback servers answer to "localhost" too.
std::vector<std::string> HostNames(const std::string& address, std::string* inUrl, std::string* error) {
    // inet_pton returns 1 only for a complete address of that family. Text such as "localhost"
    // therefore fails both tests and is refused with the hint about the default.
    in_addr v4{};
    in6_addr v6{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
        if (v4.s_addr == htonl(INADDR_ANY)) {
            *error = "--address 0.0.0.0 would answer every network: give the address of one interface";
            return {};
        }
        *inUrl = address;
        if ((ntohl(v4.s_addr) >> 24) == 127) return {address, "localhost"};
        return {address};
    }
    if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
        if (IN6_IS_ADDR_UNSPECIFIED(&v6)) {
            *error = "--address :: would answer every network: give the address of one interface";
            return {};
        }
        *inUrl = "[" + Lower(address) + "]";
        if (IN6_IS_ADDR_LOOPBACK(&v6)) return {*inUrl, "localhost"};
        return {*inUrl};
    }
    *error = "--address " + address + " is not an IP address (127.0.0.1, the default, answers this machine only)";
    return {};
}

// Rounds to the given decimal places: Rounded(3.14159, 1) is 3.1.
double Rounded(double value, int digits) {
    const double scale = std::pow(10.0, digits);
    return std::round(value * scale) / scale;
}

}  // namespace

// The steps run in order: check the port, the address and the sound folder; plan the panel folder
// or find the named modules; start the panel; create and bind the HTTP server; record the Host
// names; set the routes; start listening. Any failure sets *error and returns nullptr. The partly
// built server is then destroyed, and its destructor runs Stop.
std::unique_ptr<ServeServer> ServeServer::Start(const ServeOptions& options, std::string* error) {
    std::unique_ptr<ServeServer> server(new ServeServer);
    server->options_ = options;
    // 0 is allowed and means any free port; it is resolved at bind time below.
    if (options.port < 0 || options.port > 65535) {
        *error = "--port must lie between 1 and 65535 (0: any free port)";
        return nullptr;
    }
    // Fills hostName_, which url() uses. An empty list means *error was set.
    const std::vector<std::string> names = HostNames(options.address, &server->hostName_, error);
    if (names.empty()) return nullptr;
    std::error_code ec;
    // The error_code overload makes a missing or unreadable folder give false rather than throw.
    // An empty option means no sound folder at all and is allowed.
    if (!options.soundFolder.empty() && !fs::is_directory(options.soundFolder, ec)) {
        *error = "the sound folder " + options.soundFolder + " is not a folder";
        return nullptr;
    }

    LiveOptions live;
    live.setup.soundFolder = options.soundFolder;
    live.soundFolderShown = options.soundFolder;
    if (!options.panelFolder.empty()) {
        // The panel's own layout, its modules from its folder where they are.
        const auto built = [](const std::string& module) {
            // The list of folders searched is not used here; the planner is given only the path
            // found, or an empty one.
            std::vector<std::string> looked;
            return FindModule(module, &looked);
        };
        std::optional<PanelPlan> plan = PlanPanelFolder(systempath::FromText(options.panelFolder), built, error);
        if (!plan) return nullptr;
        // Nothing to place: nothing loaded either (a session given no gauge
        // names places every gauge of its modules).
        if (!plan->gauges.empty()) {
            // Left empty when the plan places no gauge, since an empty gauge list would place
            // every gauge of the modules.
            live.setup.modules = plan->modules;
            live.setup.gauges = plan->gauges;
        }
        live.panelFolderShown = options.panelFolder;
        live.windows = std::move(plan->windows);
        // Copied into the live options before being moved into the server below; the two lines
        // cannot swap.
        live.panelNotes = plan->notes;
        server->panelSources_ = std::move(plan->sources);
        server->panelNotes_ = std::move(plan->notes);
    } else {
        // The first name not found ends the start, listing the folders searched joined by ", ".
        for (const std::string& name : options.modules) {
            std::vector<std::string> looked;
            const std::string path = FindModule(name, &looked);
            if (path.empty()) {
                std::string where;
                for (const std::string& folder : looked) where += (where.empty() ? "" : ", ") + folder;
                *error = "module " + name + " not found (looked in " + where + ")";
                return nullptr;
            }
            live.setup.modules.push_back(path);
        }
    }

    // The panel starts before any HTTP server exists, so a panel that fails leaves no port bound.
    server->panel_ = LivePanel::Start(live, error);
    if (!server->panel_) return nullptr;
    server->server_ = std::make_unique<httplib::Server>();
    httplib::Server& http = *server->server_;
    // The library's own options add SO_REUSEPORT (on Windows SO_REUSEADDR,
    // which there lets another program take a port in use), with which a
    // second twsim serve would quietly share the port. On Linux only
    // SO_REUSEADDR, so that a restart finds the port free at once; on
    // Windows the port is held for this program alone.
    http.set_socket_options([](socket_t sock) {
        // The same option value, 1, switches on the chosen flag on either system.
        int yes = 1;
#ifdef _WIN32
        setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
#else
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
    });
    // With port 0, bind_to_any_port binds at once and returns the port chosen, or a non-positive
    // value on failure. Otherwise the given port is bound in the test below, which short-circuits
    // so bind_to_port is called only for a nonzero option.
    const int port = options.port == 0 ? http.bind_to_any_port(options.address) : options.port;
    if (port <= 0 || (options.port != 0 && !http.bind_to_port(options.address, options.port))) {
        *error = options.port == 0 ? "cannot listen on " + options.address + ": no free port"
                                   : "cannot listen on " + options.address + " port " + std::to_string(options.port) +
                                         ": it is in use (another twsim serve?) or not this machine's; give another with "
                                         "--port, or --port 0 for any free one";
        return nullptr;
    }
    server->port_ = port;
    for (const std::string& name : names) {
        server->hosts_.push_back(Lower(name) + ":" + std::to_string(port));
        if (port == 80) server->hosts_.push_back(Lower(name));
    }

    // Shared, so each stream's closing callback keeps the counter alive through its own copy.
    server->streams_ = std::make_shared<std::atomic<int>>(0);
    // All routes and handlers are set before the listener thread starts, so no request is routed
    // while they change.
    server->Routes();
    // http refers into server_, which lives as long as this object and is joined in Stop. Start
    // returns while this thread serves.
    server->listener_ = std::thread([&http] { http.listen_after_bind(); });
    return server;
}

// Stop runs again only if it has not run yet, so an explicit Stop followed by destruction is
// harmless.
ServeServer::~ServeServer() { Stop(); }

void ServeServer::Stop() {
    // stopped_ makes Stop run its steps once.
    if (stopped_) return;
    stopped_ = true;
    // The panel goes first: the stream providers then get nothing and return false, which frees
    // their workers before the server stops and the listener is joined.
    if (panel_) panel_->Stop();  // the streams end with it
    if (server_) server_->stop();
    if (listener_.joinable()) listener_.join();
}

// Built from the first Host name, so a loopback server shows its numeric address rather than
// "localhost".
std::string ServeServer::url() const { return "http://" + hostName_ + ":" + std::to_string(port_) + "/"; }

void ServeServer::Routes() {
    httplib::Server& http = *server_;
    LivePanel& panel = *panel_;
    // Replaces the library's default task queue with a pool of kWorkers threads.
    http.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    http.set_payload_max_length(kMaxBody);
    // Idle kept-alive connections close after two seconds, which returns their workers to the
    // pool.
    http.set_keep_alive_timeout(2);
    // Sound and pictures go out as they are made, not when a packet is full.
    http.set_tcp_nodelay(true);
    // Sent with every answer, including the errors and the streams.
    http.set_default_headers({
        {"Cache-Control", "no-store"},
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
        {"Content-Security-Policy",
         "default-src 'self'; img-src 'self'; media-src 'self'; connect-src 'self'; frame-ancestors 'none'; "
         "base-uri 'none'; form-action 'none'"},
    });

    // Before anything else: only pages of this server may talk to it.
    http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        const std::string host = Lower(req.get_header_value("Host"));
        const std::string own = url();
        if (std::find(hosts_.begin(), hosts_.end(), host) == hosts_.end()) {
            Answer(res, 403,
                   "this server answers only requests for " + own + " (this one was for \"" + req.get_header_value("Host") +
                       "\")",
                   IsApi(req));
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.has_header("Origin")) {
            const std::string origin = Lower(req.get_header_value("Origin"));
            const bool ours = origin.rfind("http://", 0) == 0 &&
                              std::find(hosts_.begin(), hosts_.end(), origin.substr(7)) != hosts_.end();
            if (!ours) {
                Answer(res, 403,
                       "requests from other web pages are refused (this one came from " + req.get_header_value("Origin") +
                           "); open " + own,
                       IsApi(req));
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        // Only requests that change things are checked. "none" is what a browser sends for an
        // address typed by the user.
        if (req.method != "GET" && req.method != "HEAD" && req.has_header("Sec-Fetch-Site")) {
            const std::string site = req.get_header_value("Sec-Fetch-Site");
            if (site != "same-origin" && site != "none") {
                Answer(res, 403, "requests from other web pages are refused (Sec-Fetch-Site: " + site + ")", IsApi(req));
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        // Unhandled lets the request go on to its route.
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Runs for error statuses. A body already set, such as one from Answer, is kept; only empty
    // error answers get a message here.
    http.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
        if (!res.body.empty()) return;
        std::string message;
        switch (res.status) {
            case 404: message = "nothing here: " + req.method + " " + req.path; break;
            case 413: message = "the request is too large (at most " + std::to_string(kMaxBody) + " bytes)"; break;
            case 400: message = "the request is malformed"; break;
            default: message = "HTTP status " + std::to_string(res.status); break;
        }
        Answer(res, res.status, message, IsApi(req));
    });
    // Catches exceptions from handlers without Guarded, such as the state and folder JSON.
    // Exceptions not derived from std::exception keep the general message.
    http.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr error) {
        std::string message = "the server could not answer";
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            message += std::string(": ") + e.what();
        } catch (...) {
        }
        Answer(res, 500, message, IsApi(req));
    });

    // The page.
    for (size_t i = 0; i < kPageFileCount; ++i) {
        // Each file is captured by value and served from the bytes compiled into the program.
        const PageFile& file = kPageFiles[i];
        http.Get(file.path, [file](const httplib::Request&, httplib::Response& res) {
            res.set_content(reinterpret_cast<const char*>(file.data), file.size, file.type);
        });
    }
    // 204 gives the browser an empty answer instead of a 404 error.
    http.Get("/favicon.ico", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });

    // The streams: each holds a worker while the page is open.
    auto openStream = [streams = streams_](httplib::Response& res) {
        // fetch_add returns the count before the increment, so the ninth stream sees 8, undoes its
        // own increment and gets 503. Every accepted stream gives its place back in its provider's
        // closing callback.
        if (streams->fetch_add(1) >= kMaxStreams) {
            streams->fetch_sub(1);
            Answer(res, 503, "too many pages are open on this panel (at most " + std::to_string(kMaxStreams / 2) + ")", false);
            return false;
        }
        return true;
    };
    http.Get("/events", [&panel, openStream, streams = streams_](const httplib::Request&, httplib::Response& res) {
        if (!openStream(res)) return;
        // One cursor per stream. It is shared because the provider closure is copied.
        auto cursor = std::make_shared<EventCursor>();
        // Tells proxies in between not to hold the stream back.
        res.set_header("X-Accel-Buffering", "no");
        res.set_chunked_content_provider(
            "text/event-stream",
            [&panel, cursor](size_t, httplib::DataSink& sink) {
                // nullopt ends the stream. Empty text means kStreamQuiet passed with nothing new,
                // and it is replaced by a comment line, which event streams ignore.
                std::optional<std::string> text = panel.NextEvents(cursor.get(), kStreamQuiet);
                if (!text) return false;  // the simulation ended
                if (text->empty()) *text = ": still here\n\n";
                // A failed write, as when the browser has gone, returns false and ends the stream.
                return sink.write(text->data(), text->size());
            },
            [streams](bool) { streams->fetch_sub(1); });
    });
    http.Get("/audio", [&panel, openStream, streams = streams_](const httplib::Request&, httplib::Response& res) {
        if (!openStream(res)) return;
        // Starts at the panel's current audio position. Each call of the provider then moves the
        // shared position on.
        auto next = std::make_shared<uint64_t>(panel.AudioNext());
        // The page learns the sample rate and the sample layout from these headers; the body
        // carries raw samples only.
        res.set_header("X-Audio-Rate", std::to_string(panel.audioRate()));
        res.set_header("X-Audio-Format", "s16le; channels=2");
        res.set_chunked_content_provider(
            "application/octet-stream",
            [&panel, next](size_t, httplib::DataSink& sink) {
                std::optional<std::string> bytes = panel.NextAudio(next.get(), kStreamQuiet);
                if (!bytes) return false;
                // An empty chunk writes nothing and keeps the stream open.
                return bytes->empty() || sink.write(bytes->data(), bytes->size());
            },
            [streams](bool) { streams->fetch_sub(1); });
    });

    // Not guarded: a failure here reaches the exception handler and becomes a 500.
    http.Get("/api/state", [&panel](const httplib::Request&, httplib::Response& res) {
        res.set_content(panel.StateJson(), "application/json");
    });
    http.Get("/api/folder", [&panel](const httplib::Request&, httplib::Response& res) {
        res.set_content(panel.FolderJson(), "application/json");
    });
    http.Get("/api/log", Guarded([&panel](const httplib::Request&, httplib::Response& res) {
        // A log that cannot be opened yields empty text, not an error.
        std::ifstream in(panel.logPath(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        res.set_content(text, "text/plain; charset=windows-1252");
    }));

    // A file of the sound folder, and never one outside it.
    http.Get(R"(/folder/(.+))", Guarded([&panel](const httplib::Request& req, httplib::Response& res) {
        // An empty path means the server was started without --sound-folder.
        const fs::path& folder = panel.soundFolder();
        if (folder.empty()) throw Refusal{404, "there is no sound folder: start twsim serve with --sound-folder DIR"};
        // The text after "/folder/". Backslashes become slashes, so "a\b.wav" splits the same as
        // "a/b.wav".
        std::string relative = req.matches[1].str();
        std::replace(relative.begin(), relative.end(), '\\', '/');
        std::vector<std::string> parts;
        // The test start <= size keeps a last, empty part. So "x/" and "a//b" produce an empty
        // part and are refused, like "." and "..", before the disk is touched.
        for (size_t start = 0; start <= relative.size();) {
            size_t end = relative.find('/', start);
            if (end == std::string::npos) end = relative.size();
            parts.push_back(relative.substr(start, end - start));
            start = end + 1;
        }
        for (const std::string& part : parts) {
            if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string::npos) {
                throw Refusal{400, "\"" + relative + "\" is not a path inside the sound folder"};
            }
        }
        // As the module would find it: without regard to case (natively the
        // stand-ins' lookup; Windows' own file system does so). The page
        // names the file in the module's own text (the ANSI code page).
#ifdef _WIN32
        const fs::path wanted = folder / systempath::FromText(relative);
#else
        // The lookup also ignores case here, so a module's "Engine.WAV" finds "engine.wav".
        const fs::path wanted = NativePath((folder / relative).string().c_str());
#endif
        std::error_code ec;
        // Both calls share ec, and the second clears it on success. The empty real path is what
        // catches a failure of the first call.
        const fs::path real = fs::canonical(wanted, ec);
        const fs::path root = fs::canonical(folder, ec);
        if (ec || real.empty()) throw Refusal{404, "there is no file " + relative + " in the sound folder"};
        // For example, root /s and real /s/a/b.wav give "a/b.wav". A link that leads to /etc/x
        // gives "../../etc/x" and is refused.
        const fs::path inside = real.lexically_relative(root);
        if (inside.empty() || *inside.begin() == "..") {
            throw Refusal{403, relative + " lies outside the sound folder (a link out of it), and is not served"};
        }
        if (!fs::is_regular_file(real, ec)) throw Refusal{404, relative + " is not a file"};
        // The size is taken once and fixed as the content length; the provider reads within it.
        const uintmax_t size = fs::file_size(real, ec);
        if (ec) throw Refusal{404, "cannot read " + relative + ": " + ec.message()};
        auto file = std::make_shared<std::ifstream>(real, std::ios::binary);
        if (!*file) throw Refusal{404, "cannot open " + relative};
        // The provider seeks to each offset it is asked for and sends at most 64 KiB per call,
        // from a buffer on the worker's stack.
        res.set_content_provider(static_cast<size_t>(size), ContentTypeOf(real),
                                 [file](size_t offset, size_t length, httplib::DataSink& sink) {
                                     char buffer[64 * 1024];
                                     file->seekg(static_cast<std::streamoff>(offset));
                                     file->read(buffer, static_cast<std::streamsize>(std::min(length, sizeof buffer)));
                                     const auto got = static_cast<size_t>(file->gcount());
                                     // False at end of file, or when the file turns out shorter
                                     // than its size, ends the answer.
                                     return got > 0 && sink.write(buffer, got);
                                 });
    }));

    // What the page asks of the simulation: checked here, carried out by
    // the simulation thread before its next update.
    http.Post("/api/command", Guarded([&panel](const httplib::Request& req, httplib::Response& res) {
        const json body = Body(req);
        const json* item = Field(body, "item", true);
        // Floats and other types are refused; an integer is a slot index.
        if (!item->is_string() && !item->is_number_integer()) {
            throw Refusal{400, "\"item\" must be a sound item's name or its index"};
        }
        const int32_t value = *WholeNumber(body, "value", true);
        const std::optional<int32_t> volume = WholeNumber(body, "volume", false);
        const std::optional<int32_t> pan = WholeNumber(body, "pan", false);
        // Copied, so the closure owns the item rather than pointing into body.
        const json which = *item;
        Reply(res, panel.Run([which, value, volume, pan](Session& session) -> ActionResult {
            const auto& targets = session.targets();
            // Looked up against the session's current targets, so the result follows the folder as
            // last loaded.
            const std::optional<size_t> target = which.is_string() ? TargetNamed(targets, which.get<std::string>())
                                                                   : TargetOfSlot(targets, which.get<int64_t>());
            if (!target) {
                std::string known;
                for (const SoundTarget& t : targets) known += (known.empty() ? "" : ", ") + t.name;
                return {404,
                        "no sound item " + which.dump(-1, ' ', false, json::error_handler_t::replace) + " in twsound.cfg" +
                            (known.empty() ? std::string(" (it has none)") : " (its items: " + known + ")"),
                        0};
            }
            std::string note;
            // Missing registers do not stop the command. The value is still written and the
            // message says which setting was skipped.
            if (volume && session.volumeRegister().empty()) note += " twsound.cfg sets no buffervolwrite=, so the volume was not written.";
            if (pan && session.panRegister().empty()) note += " twsound.cfg sets no bufferpanwrite=, so the pan was not written.";
            session.Command(*target, value, volume, pan);
            return {200, "written " + std::to_string(value) + " into " + targets[*target].variable + "." + note, 0};
        }));
    }));
    http.Post("/api/master", Guarded([&panel](const httplib::Request& req, httplib::Response& res) {
        const int32_t value = *WholeNumber(Body(req), "value", true);
        Reply(res, panel.Run([value](Session& session) -> ActionResult {
            // False when the folder names no master controller, which gives 409.
            if (!session.Master(value)) {
                return {409, "twsound.cfg sets no mastercontroller=, so there is no master controller to write to", 0};
            }
            return {200, "written " + std::to_string(value) + " into " + session.masterVariable(), 0};
        }));
    }));
    http.Post("/api/notice", Guarded([&panel](const httplib::Request& req, httplib::Response& res) {
        const json body = Body(req);
        const std::string name = Text(body, "notice");
        const std::optional<SimNotice> notice = NoticeByName(name);
        if (!notice) throw Refusal{400, "\"notice\" must be one of " + NoticeNames(", ") + " (not " + name + ")"};
        uint32_t view = 0;
        // The view number is read only for the View notice. Negatives are refused before the cast,
        // which would otherwise turn -1 into 4294967295.
        if (*notice == SimNotice::View) {
            const int32_t given = *WholeNumber(body, "view", true);
            if (given < 0) throw Refusal{400, "\"view\" must not be negative"};
            view = static_cast<uint32_t>(given);
        }
        Reply(res, panel.Run([notice, view, name](Session& session) -> ActionResult {
            session.Notice(*notice, view);
            return {200, name, 0};
        }));
    }));
    http.Post("/api/slew", Guarded([&panel](const httplib::Request& req, httplib::Response& res) {
        const json body = Body(req);
        // Only JSON true or false is accepted; 1, 0 and "true" are refused.
        const json* on = Field(body, "on", true);
        if (!on->is_boolean()) throw Refusal{400, "\"on\" must be true or false"};
        const bool slewing = on->get<bool>();
        Reply(res, panel.Run([slewing](Session& session) -> ActionResult {
            session.Slew(slewing);
            return {200, slewing ? "slew on" : "slew off", 0};
        }));
    }));
    http.Post("/api/test", Guarded([&panel](const httplib::Request& req, httplib::Response& res) {
        const json body = Body(req);
        const std::string name = Text(body, "test");
        const std::optional<TestSwitch> known = TestSwitchByName(name);
        if (!known) throw Refusal{400, "\"test\" must be oil_quantity or vibration (not " + name + ")"};
        // Without a value the test is pressed with 2.0, the same as a scenario test event's
        // default.
        const double value = FiniteNumber(body, "value", false).value_or(2.0);
        const TestSwitch test = *known;
        Reply(res, panel.Run([test, value, name](Session& session) -> ActionResult {
            session.PressTest(test, value);
            return {200, name + " test pressed", 0};
        }));
    }));
    http.Post("/api/variable", Guarded([&panel](const httplib::Request& req, httplib::Response& res) {
        const json body = Body(req);
        const std::string name = Text(body, "name");
        // The name's form is checked here, before the simulation thread gets it.
        if (!ParseVariableName(name)) {
            throw Refusal{400, "\"" + name + "\" is not a variable name: write A:Name[:index][,unit] or L:Name[,unit]"};
        }
        const double value = *FiniteNumber(body, "value", true);
        Reply(res, panel.Run([name, value](Session& session) -> ActionResult {
            session.SetVariable(name, value);
            return {200, name + " set", 0};
        }));
    }));
    http.Post("/api/reload-panel", Guarded([&panel](const httplib::Request& req, httplib::Response& res) {
        // Called only for its checks: the JSON content type and an object body. The parsed body is
        // discarded.
        Body(req);
        Reply(res, panel.Run([](Session& session) -> ActionResult {
            session.Reload();
            return {200, "the panel was closed and opened again", 0};
        }));
    }));
    http.Post("/api/reload-folder", Guarded([&panel](const httplib::Request& req, httplib::Response& res) {
        Body(req);
        // Goes to the panel directly rather than through Run.
        Reply(res, panel.ReloadFolder());
    }));
}

namespace {

#ifdef _WIN32
// Ctrl-C, Ctrl-Break, the console closed, the user logging off: the main
// thread is woken to end the session in order (Windows runs the handler on
// a thread of its own, and ends the process when a close handler returns).
HANDLE endRequested = nullptr;
// Holds the console event plus one, so 0 means no event yet; CTRL_C_EVENT is itself 0.
std::atomic<DWORD> endedBy{0};

BOOL WINAPI OnConsoleEvent(DWORD event) {
    DWORD none = 0;
    // Only the first event is kept; later ones leave it as it is.
    endedBy.compare_exchange_strong(none, event + 1);
    SetEvent(endRequested);
    // TRUE for Ctrl-C and Ctrl-Break means handled, so the process goes on and the main thread
    // ends it.
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
    Sleep(5000);  // a close: time to end in order before Windows ends the process
    return TRUE;
}

// Waiting for the end, taken before anything starts.
struct EndSignals {
    EndSignals() {
        // A manual-reset event, initially unset, so once set it stays set for Wait.
        endRequested = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    }
    ~EndSignals() {
        SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
        CloseHandle(endRequested);
    }
    // "interrupted" or "terminated"
    const char* Wait() {
        WaitForSingleObject(endRequested, INFINITE);
        // Undoes the plus one stored by the handler.
        const DWORD event = endedBy.load() - 1;
        return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? "interrupted" : "terminated";
    }
};
#else
// The signals are taken by this thread alone, with sigwait: every thread
// started from here on inherits the mask.
struct EndSignals {
    // The mask before blocking, restored on destruction.
    sigset_t signals, previous;
    EndSignals() {
        sigemptyset(&signals);
        sigaddset(&signals, SIGINT);
        sigaddset(&signals, SIGTERM);
        // Blocked before any thread starts, so every thread inherits the mask and the signals stay
        // pending until sigwait takes them.
        pthread_sigmask(SIG_BLOCK, &signals, &previous);
    }
    ~EndSignals() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
    const char* Wait() {
        int signal = 0;
        // Waits for SIGINT or SIGTERM only; the signal taken tells how the run ended.
        sigwait(&signals, &signal);
        return signal == SIGINT ? "interrupted" : "terminated";
    }
};
#endif

}  // namespace

// Returns 2 when the server cannot start. Otherwise it prints the address and what was loaded,
// waits for an end signal, stops, prints a summary of the run and returns 0.
int RunServe(const ServeOptions& options, std::ostream& out, std::ostream& err) {
    // Must come before Start so the server's threads inherit the blocked signals.
    EndSignals end;
    std::string why;
    std::unique_ptr<ServeServer> server = ServeServer::Start(options, &why);
    if (!server) {
        err << "twsim serve: " << why << "\n";
        return 2;
    }
    out << "twsim serve: " << server->url() << "\n";
    // An empty path is shown as the hint to give one.
    const std::string folder = systempath::Text(server->panel().soundFolder());
    out << "  sound folder: " << (folder.empty() ? std::string("none (give one with --sound-folder DIR)") : folder) << "\n";
    if (!options.panelFolder.empty()) {
        out << "  panel: " << systempath::Text(systempath::FromText(options.panelFolder) / "panel.cfg") << "\n";
        for (const std::string& source : server->panelSources()) out << "    module " << source << "\n";
        for (const std::string& note : server->panelNotes()) out << "    note: " << note << "\n";
    }
    out << "  open the address in a browser; Ctrl-C ends it\n";
    out.flush();

    const char* how = end.Wait();
    // The figures are read while the panel still runs, before Stop ends it.
    const LiveStats stats = server->panel().Stats();
    server->Stop();

    // std::fixed stays on, and the precision changes along the line. Rounded(maxWorkMs, 1) is
    // printed at precision 2, so 3.14159 shows as 3.10.
    out << "twsim serve: ended (" << how << ") after " << std::fixed
        << std::setprecision(1) << stats.seconds << " s: " << stats.updates << " updates, "
        << std::setprecision(2) << stats.heldRate << " a second (the simulator's 18); an update started at most " << std::setprecision(1) << stats.maxLateMs
        << " ms late (" << stats.lateUpdates << " more than 10 ms late, " << stats.resyncs
        << " stalls), took " << std::setprecision(2) << stats.workMs << " ms on average (at most " << Rounded(stats.maxWorkMs, 1)
        << " ms); CPU " << std::setprecision(1) << stats.totalCpuPercent << " % of one core\n";
    out.flush();
    return 0;
}
