// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A plain TCP client for tests of the remote-control server, which runs on this same
// thread: every wait runs the Qt event loop, so the server can answer meanwhile, and
// wakes as soon as something arrives for the client.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane::test {

class TcpClient {
public:
    // Connects to 127.0.0.1:port; a small receive buffer when `receiveBytes` > 0.
    explicit TcpClient(quint16 port, int receiveBytes = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBytes > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBytes, sizeof receiveBytes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~TcpClient() { Close(); }
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    bool Connected() const { return connected_; }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    // Sends every byte, running the event loop while the server is not reading. False
    // when the server closed the connection.
    bool Send(std::string_view bytes, int timeoutMs = 5000) {
        QElapsedTimer timer;
        timer.start();
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(n));
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && timer.elapsed() < timeoutMs) {
                QTest::qWait(1);
            } else {
                return false;
            }
        }
        return true;
    }

    // The next reply line without its LF; none when nothing complete came in time or the
    // connection ended.
    std::optional<std::string> Line(int timeoutMs = 5000) {
        (void)WaitFor([this] { return Pull() || received_.find('\n') != std::string::npos; }, timeoutMs);
        const std::size_t end = received_.find('\n');
        if (end == std::string::npos) return std::nullopt;
        std::string line = received_.substr(0, end);
        received_.erase(0, end + 1);
        return line;
    }
    std::optional<std::string> Ask(const std::string& line) {
        if (!Send(line + "\n")) return std::nullopt;
        return Line();
    }

    // The next `count` bytes; none when they did not all come in time.
    std::optional<std::string> Bytes(std::size_t count, int timeoutMs = 5000) {
        (void)WaitFor([this, count] { return Pull() || received_.size() >= count; }, timeoutMs);
        if (received_.size() < count) return std::nullopt;
        std::string bytes = received_.substr(0, count);
        received_.erase(0, count);
        return bytes;
    }

    // Waits until the server ends the connection; true when it did. Bytes that arrive
    // first are kept in Received().
    bool Ended(int timeoutMs = 5000) {
        return WaitFor([this] { return Pull(); }, timeoutMs);
    }
    const std::string& Received() const { return received_; }

private:
    // Processes the event loop's events until `done` holds or the time is up, sleeping
    // only until the next event or until the socket has something to read. Events are
    // processed as a running loop processes them, without a nested loop of its own.
    template <class Done>
    bool WaitFor(Done done, int timeoutMs) {
        QSocketNotifier readable(fd_, QSocketNotifier::Read);
        QTimer deadline;  // wakes the wait when nothing else does
        deadline.setSingleShot(true);
        deadline.start(timeoutMs);
        while (!done()) {
            if (!deadline.isActive()) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        return true;
    }

    // Takes in what has arrived; true once the connection has ended.
    bool Pull() {
        if (ended_) return true;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                received_.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) ended_ = true;
            return ended_;
        }
    }

    int fd_ = -1;
    bool connected_ = false;
    bool ended_ = false;
    std::string received_;
};

}  // namespace kestrane::test
