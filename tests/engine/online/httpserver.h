/*
 * Serves a loopback port from one background thread, one connection after another. The constructor
 * has the socket listening before it starts the thread, so a client can connect as soon as the
 * object exists. Serve() accepts, Handle() reads one request, records it and answers, and the
 * connection is closed after it. The test and the thread share the reply, the redirect and the
 * requests under the mutex, and the mode and the stop flag as atomics. The destructor sets the
 * flag, which the thread's loops check, and joins the thread.
 */
#pragma once
// A small HTTP server on 127.0.0.1 for the client's tests: records each request
// (head and body), then answers it whole, stalls (holds the connection until
// the server stops), cuts the reply short, or redirects it. Every wait is bounded.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace CV50 {

class TTestHttpServer {
public:
    // kCutShort sends the whole reply text but announces 1000 bytes more, so the client sees the
    // connection close too early.
    enum class Mode { kReply, kStall, kCutShort };

    TTestHttpServer() {
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port in addr is 0, so the system picks a free one and servers of parallel tests do
        // not collide.
        bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(listen_, 8);
        socklen_t len = sizeof addr;
        // The chosen port is known only after bind(), so it is read back from the socket.
        getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~TTestHttpServer() {
        // The order matters: the thread polls the listening socket until it has been joined, so
        // the socket is closed last.
        stop_ = true;
        thread_.join();
        close(listen_);
    }

    void SetMode(Mode mode) { mode_ = mode; }
    void SetReply(const std::string& body) {
        std::lock_guard<std::mutex> lock(mutex_);
        reply_ = body;
    }
    // Answers every request with the redirect code (3xx) to the location; 0 for none.
    void SetRedirect(int code, const std::string& location) {
        // One lock for both values, so the thread cannot pair a new code with an old location.
        std::lock_guard<std::mutex> lock(mutex_);
        redirectCode_ = code;
        location_ = location;
    }
    // The path follows the port directly and so has to begin with a slash.
    std::string Url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    int Port() const { return port_; }
    // Requests received so far: head (request line and headers) and body.
    struct Request {
        std::string head;
        std::string body;
    };
    std::vector<Request> Requests() {
        // Returns a copy, which the test can look through while the thread adds further requests.
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    // Waits (at most 10 s) until n requests have arrived.
    bool WaitForRequests(size_t n) {
        for (int i = 0; i < 1000; ++i) {
            if (Requests().size() >= n) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    bool Readable(int fd, int ms) {
        pollfd p{fd, POLLIN, 0};
        // poll() also reports a closed or failed connection as ready; the recv() that follows then
        // tells by 0 or a negative result. A failed poll() counts as not readable.
        return poll(&p, 1, ms) > 0;
    }
    void Serve() {
        while (!stop_) {
            // The short wait brings the loop back to the stop flag even if no client comes.
            if (!Readable(listen_, 20)) continue;
            const int fd = accept(listen_, nullptr, nullptr);
            if (fd < 0) continue;
            // Runs in the accepting thread, so while one connection is stalled the next ones wait
            // in the listen queue.
            Handle(fd);
            close(fd);
        }
    }
    void Handle(int fd) {
        std::string data;
        size_t headEnd = std::string::npos;
        size_t want = 0;
        // Read the head, then Content-Length bytes of body (at most 5 s).
        for (int i = 0; i < 500 && !stop_; ++i) {
            if (Readable(fd, 10)) {
                char buf[65536];
                const ssize_t n = recv(fd, buf, sizeof buf, 0);
                if (n <= 0) break;
                data.append(buf, static_cast<size_t>(n));
            }
            if (headEnd == std::string::npos) {
                headEnd = data.find("\r\n\r\n");
                if (headEnd != std::string::npos) {
                    // Header names may come in any case, so the search runs on a lower-case copy.
                    // It has the same length, so cl also fits data; 15 is the length of
                    // "content-length:", and strtoul skips the blank after it. Without the header
                    // the body counts as empty.
                    const size_t cl = Lower(data.substr(0, headEnd)).find("content-length:");
                    want = cl != std::string::npos ? std::strtoul(data.c_str() + cl + 15, nullptr, 10) : 0;
                }
            }
            // The 4 is the blank line that ends the head.
            if (headEnd != std::string::npos && data.size() >= headEnd + 4 + want) break;
        }
        // A connection that never sent a whole head is neither recorded nor answered.
        if (headEnd == std::string::npos) return;
        std::string reply;
        std::string status = "200 OK";
        std::string location;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Recorded before anything is sent, so a client that has its answer finds the request
            // in the list, and a stalled request is listed too.
            requests_.push_back({data.substr(0, headEnd), data.substr(headEnd + 4, want)});
            // Copied under the lock, so that sending or stalling does not keep the test's calls
            // waiting.
            reply = reply_;
            if (redirectCode_ != 0) {
                status = std::to_string(redirectCode_) + " Moved";
                location = "Location: " + location_ + "\r\n";
            }
        }
        if (mode_ == Mode::kStall) {
            while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return;
        }
        // With the default reply "hello", kCutShort announces 1005 bytes and sends 5.
        const size_t announced = mode_ == Mode::kCutShort ? reply.size() + 1000 : reply.size();
        std::string out = "HTTP/1.1 " + status + "\r\n" + location + "Content-Length: " + std::to_string(announced) +
                          "\r\nConnection: close\r\n\r\n" + reply;
        // send() may take only part of the data, so the loop goes on from where it stopped.
        for (size_t sent = 0; sent < out.size();) {
            // Without MSG_NOSIGNAL a client that has already hung up would end the test program by
            // SIGPIPE.
            const ssize_t n = send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
    }
    static std::string Lower(std::string s) {
        // tolower() is undefined for negative values, which a plain char above 127 can have.
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }

    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<Mode> mode_{Mode::kReply};
    std::mutex mutex_;
    std::string reply_ = "hello";
    int redirectCode_ = 0;
    std::string location_;
    std::vector<Request> requests_;
    std::thread thread_;
};

}  // namespace CV50
