// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/QtSerialPortAdapter.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <QElapsedTimer>
#include <QSerialPort>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <thread>

#include "link/PortMap.h"

namespace kestrane {

namespace {

// Counts travel as 16-bit values.
int Clamp16(long long count) { return static_cast<int>(std::clamp<long long>(count, 0, 32767)); }

// Errors that say the device itself is gone, not that one call went wrong.
bool IsDeviceLoss(int error) { return error == EIO || error == ENXIO || error == ENODEV || error == EBADF; }

// A hung-up or vanished terminal reports HUP, ERR or NVAL even when asked for nothing.
bool DescriptorHungUp(int fd) {
    pollfd probe{fd, 0, 0};
    int ready = ::poll(&probe, 1, 0);
    return ready > 0 && (probe.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

QSerialPort::Parity ToQtParity(char parity) {
    switch (parity) {
    case 'E': return QSerialPort::EvenParity;
    case 'O': return QSerialPort::OddParity;
    case 'M': return QSerialPort::MarkParity;
    case 'S': return QSerialPort::SpaceParity;
    default: return QSerialPort::NoParity;
    }
}

QSerialPort::StopBits ToQtStopBits(int times2) {
    if (times2 == 3) return QSerialPort::OneAndHalfStop;
    if (times2 == 4) return QSerialPort::TwoStop;
    return QSerialPort::OneStop;
}

}  // namespace

QtSerialPortAdapter::QtSerialPortAdapter(PortMap& map) : map_(map) {}

QtSerialPortAdapter::~QtSerialPortAdapter() {
    if (IsOpen()) port_->close();
}

QSerialPort& QtSerialPortAdapter::Port() {
    if (!port_) {
        port_ = std::make_unique<QSerialPort>();
        // A read or write error raised inside Qt (also from the event loop, between two
        // of our calls) is checked at once; a dead device is closed there and then.
        QObject::connect(port_.get(), &QSerialPort::errorOccurred, port_.get(),
                         [this](QSerialPort::SerialPortError error) {
                             // Qt reports a vanished device as a resource error; a plain read or
                             // write error closes the port only if the descriptor has hung up.
                             if (error == QSerialPort::ResourceError)
                                 CheckDevice(EIO);
                             else if (error == QSerialPort::ReadError || error == QSerialPort::WriteError)
                                 CheckDevice(0);
                         });
    }
    return *port_;
}

bool QtSerialPortAdapter::IsOpen() const { return port_ && port_->isOpen(); }

void QtSerialPortAdapter::CheckDevice(int error) {
    if (!IsOpen()) return;
    const int fd = static_cast<int>(port_->handle());
    if (IsDeviceLoss(error) || fd < 0 || DescriptorHungUp(fd)) {
        port_->close();
        lost_ = true;
    }
}

bool QtSerialPortAdapter::DeviceLost() {
    if (IsOpen()) CheckDevice(0);
    return lost_;
}

bool QtSerialPortAdapter::SetCommPort(std::int16_t port) {
    if (port < PortMap::kFirstPort || port > PortMap::kLastPort) return false;
    if (IsOpen() && port != selected_) return false;
    selected_ = port;
    return true;
}

bool QtSerialPortAdapter::SetSettings(const std::string& text) {
    std::optional<LineSettings> parsed = ParseLineSettings(text);
    if (!parsed) return false;
    settings_ = *parsed;
    return !IsOpen() || ApplySettings();
}

bool QtSerialPortAdapter::SetInputMode(int mode) { return mode == 1; }

bool QtSerialPortAdapter::SetInputLen(int length) {
    if (length < 0) return false;
    inputLen_ = length;
    return true;
}

bool QtSerialPortAdapter::ApplySettings() {
    QSerialPort& port = Port();
    return port.setBaudRate(settings_.baud) &&
           port.setDataBits(static_cast<QSerialPort::DataBits>(settings_.dataBits)) &&
           port.setParity(ToQtParity(settings_.parity)) && port.setStopBits(ToQtStopBits(settings_.stopBitsTimes2));
}

bool QtSerialPortAdapter::SetPortOpen(bool open) {
    if (!open) {
        if (IsOpen()) port_->close();
        return true;
    }
    if (IsOpen() || selected_ == 0) return false;
    std::optional<std::string> path = map_.DevicePath(selected_);
    if (!path || !IsSerialDevice(*path)) return false;

    QSerialPort& port = Port();
    port.setPortName(QString::fromStdString(*path));
    if (!ApplySettings()) return false;
    if (!port.open(QIODevice::ReadWrite)) {
        port.clearError();
        return false;
    }
    // Qt keeps bytes from before the open in its buffer; a fresh port starts empty.
    port.clear();
    lost_ = false;
    return true;
}

std::optional<int> QtSerialPortAdapter::OutBufferCount() {
    if (!IsOpen()) return std::nullopt;
    // Push whatever Qt still holds, so the count falls without an event loop.
    if (port_->bytesToWrite() > 0) port_->waitForBytesWritten(0);
    if (!IsOpen()) return std::nullopt;
    int queued = 0;
    if (::ioctl(static_cast<int>(port_->handle()), TIOCOUTQ, &queued) != 0) {
        CheckDevice(errno);
        return std::nullopt;
    }
    return Clamp16(port_->bytesToWrite() + queued);
}

bool QtSerialPortAdapter::Output(std::uint8_t byte) {
    if (!IsOpen()) return false;
    const char data = static_cast<char>(byte);
    if (port_->write(&data, 1) != 1) return false;
    // Hand the byte to the driver now; one the driver cannot take yet stays in Qt's
    // buffer, counted as still to send, and goes out with the next push.
    if (!port_->waitForBytesWritten(0) && port_->error() == QSerialPort::TimeoutError) port_->clearError();
    return IsOpen();
}

std::optional<int> QtSerialPortAdapter::InBufferCount() {
    if (!IsOpen()) return std::nullopt;
    int waiting = 0;
    if (::ioctl(static_cast<int>(port_->handle()), FIONREAD, &waiting) != 0) {
        CheckDevice(errno);
        return std::nullopt;
    }
    return Clamp16(port_->bytesAvailable() + waiting);
}

std::optional<std::vector<std::uint8_t>> QtSerialPortAdapter::Input() {
    if (!IsOpen()) return std::nullopt;
    // Pull the driver's bytes into Qt's buffer first; each pull takes one read's worth.
    for (int pulls = 0; pulls < 16; ++pulls) {
        int waiting = 0;
        if (::ioctl(static_cast<int>(port_->handle()), FIONREAD, &waiting) != 0) {
            CheckDevice(errno);
            return std::nullopt;
        }
        if (waiting <= 0 || !port_->waitForReadyRead(0)) break;
    }
    if (!IsOpen()) return std::nullopt;
    QByteArray data = inputLen_ > 0 ? port_->read(inputLen_) : port_->readAll();
    return std::vector<std::uint8_t>(data.begin(), data.end());
}

void QtSerialPortAdapter::WaitForInput(double seconds) {
    if (seconds <= 0) return;
    // Whole milliseconds, rounded up, so a short wait never becomes a zero-time poll.
    const int ms = static_cast<int>(std::ceil(seconds * 1000.0));
    QElapsedTimer timer;
    timer.start();
    if (IsOpen()) CheckDevice(0);  // a hung-up descriptor would make the wait return at once
    if (IsOpen()) {
        // Blocks until new bytes reach Qt's buffer; bytes already there do not wake it.
        if (port_->waitForReadyRead(ms)) return;
        if (IsOpen()) {
            if (port_->error() == QSerialPort::TimeoutError) {
                port_->clearError();
                return;
            }
            CheckDevice(0);
        }
    }
    // Closed, or a failed wait that returned early: sleep out the rest rather than spin.
    const qint64 left = ms - timer.elapsed();
    if (left > 0) std::this_thread::sleep_for(std::chrono::milliseconds(left));
}

}  // namespace kestrane
