// A TCP forwarder that puts a round trip between a client and the server:
// every piece of data is held for the given delay before it is passed on, in
// each direction, while later data keeps arriving behind it, so the delay is
// latency and not a limit on throughput. One thread, poll() and timers only;
// no kernel queueing rules, no privileges.
//
//   latency_proxy [--listen PORT] [--to HOST:PORT] [--delay-ms MS]
//
// Defaults: listen on 127.0.0.1:6439, forward to 127.0.0.1:6432, 0.5 ms each
// way (1 ms round trip). Runs until killed; prints one line when ready.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    int listenPort = 6439;
    std::string host = "127.0.0.1";
    std::string port = "6432";
    std::chrono::nanoseconds delay = std::chrono::microseconds(500);
};

// Data read from one side, waiting for its time to be written to the other.
struct Chunk {
    Clock::time_point due;
    std::string bytes;
    std::size_t written = 0;
};

// One direction of a connection: from `from` to `to`.
struct Direction {
    int from = -1;
    int to = -1;
    std::deque<Chunk> queue;
    bool readEnded = false;  // `from` said it has no more to send
    bool writeShut = false;  // `to` was told so, after the queue ran empty
};

struct Link {
    Direction up;    // client -> server
    Direction down;  // server -> client
    bool dead = false;

    bool Done() const { return dead || (up.writeShut && down.writeShut); }
};

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

void NoDelay(int fd) {
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

int ConnectUpstream(const Options& options) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(options.host.c_str(), options.port.c_str(), &hints, &found) != 0) return -1;
    int fd = -1;
    for (addrinfo* at = found; at != nullptr && fd < 0; at = at->ai_next) {
        fd = socket(at->ai_family, at->ai_socktype, at->ai_protocol);
        if (fd >= 0 && connect(fd, at->ai_addr, at->ai_addrlen) != 0) {
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd >= 0) {
        SetNonBlocking(fd);
        NoDelay(fd);
    }
    return fd;
}

// Reads what `from` has; false when the link broke.
bool ReadSide(Direction& direction, Clock::time_point now, std::chrono::nanoseconds delay) {
    char buffer[65536];
    const ssize_t got = read(direction.from, buffer, sizeof buffer);
    if (got > 0) {
        direction.queue.push_back({now + delay, std::string(buffer, static_cast<std::size_t>(got))});
        return true;
    }
    if (got == 0) {
        direction.readEnded = true;
        return true;
    }
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

// Writes what is due; false when the link broke.
bool WriteSide(Direction& direction, Clock::time_point now) {
    while (!direction.queue.empty() && direction.queue.front().due <= now) {
        Chunk& chunk = direction.queue.front();
        const ssize_t put =
            write(direction.to, chunk.bytes.data() + chunk.written, chunk.bytes.size() - chunk.written);
        if (put < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        chunk.written += static_cast<std::size_t>(put);
        if (chunk.written < chunk.bytes.size()) return true;  // the socket is full
        direction.queue.pop_front();
    }
    if (direction.queue.empty() && direction.readEnded && !direction.writeShut) {
        shutdown(direction.to, SHUT_WR);
        direction.writeShut = true;
    }
    return true;
}

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (i + 1 >= argc) return false;
        const std::string value = argv[++i];
        if (word == "--listen") {
            options.listenPort = std::atoi(value.c_str());
        } else if (word == "--to") {
            const auto colon = value.rfind(':');
            if (colon == std::string::npos) return false;
            options.host = value.substr(0, colon);
            options.port = value.substr(colon + 1);
        } else if (word == "--delay-ms") {
            options.delay = std::chrono::nanoseconds(static_cast<long long>(std::atof(value.c_str()) * 1e6));
        } else {
            return false;
        }
    }
    return options.listenPort > 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: latency_proxy [--listen PORT] [--to HOST:PORT] [--delay-ms MS]\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(options.listenPort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 16) != 0) {
        std::perror("latency_proxy: listen");
        return 1;
    }
    SetNonBlocking(listener);
    std::printf("latency_proxy: 127.0.0.1:%d -> %s:%s, %.3f ms each way\n", options.listenPort,
                options.host.c_str(), options.port.c_str(), options.delay.count() / 1e6);
    std::fflush(stdout);

    std::vector<std::unique_ptr<Link>> links;
    for (;;) {
        // What to wait for, and until when: data not yet due wakes the loop at
        // its time; data due waits for its socket to take it.
        std::vector<pollfd> fds = {{listener, POLLIN, 0}};
        const Clock::time_point started = Clock::now();
        Clock::time_point wake = Clock::time_point::max();
        for (const auto& link : links) {
            for (Direction* direction : {&link->up, &link->down}) {
                if (!direction->readEnded) fds.push_back({direction->from, POLLIN, 0});
                if (direction->queue.empty()) continue;
                const Chunk& next = direction->queue.front();
                if (next.due <= started) {
                    fds.push_back({direction->to, POLLOUT, 0});
                } else if (next.due < wake) {
                    wake = next.due;
                }
            }
        }
        timespec timeout{};
        timespec* until = nullptr;
        if (wake != Clock::time_point::max()) {
            const auto left = std::max(std::chrono::nanoseconds(0), wake - Clock::now());
            timeout.tv_sec = static_cast<time_t>(left.count() / 1000000000);
            timeout.tv_nsec = static_cast<long>(left.count() % 1000000000);
            until = &timeout;
        }
        if (ppoll(fds.data(), fds.size(), until, nullptr) < 0 && errno != EINTR) {
            std::perror("latency_proxy: poll");
            return 1;
        }
        const Clock::time_point now = Clock::now();

        if ((fds[0].revents & POLLIN) != 0) {
            for (int client = accept(listener, nullptr, nullptr); client >= 0;
                 client = accept(listener, nullptr, nullptr)) {
                const int server = ConnectUpstream(options);
                if (server < 0) {
                    close(client);
                    continue;
                }
                SetNonBlocking(client);
                NoDelay(client);
                auto link = std::make_unique<Link>();
                link->up.from = client;
                link->up.to = server;
                link->down.from = server;
                link->down.to = client;
                links.push_back(std::move(link));
            }
        }
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            for (const auto& link : links) {
                for (Direction* direction : {&link->up, &link->down}) {
                    if (direction->from == fds[i].fd && !direction->readEnded &&
                        !ReadSide(*direction, now, options.delay)) {
                        link->dead = true;
                    }
                }
            }
        }
        for (const auto& link : links) {
            if (!WriteSide(link->up, now) || !WriteSide(link->down, now)) link->dead = true;
        }
        for (auto at = links.begin(); at != links.end();) {
            if ((*at)->Done()) {
                close((*at)->up.from);
                close((*at)->up.to);
                at = links.erase(at);
            } else {
                ++at;
            }
        }
    }
}
