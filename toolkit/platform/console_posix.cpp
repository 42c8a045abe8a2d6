// The console on POSIX: file descriptors 1 and 2, the terminal's size, signals.
#include "console.h"

#include <csignal>
#include <cstdio>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ordalix::platform::console {

namespace {

int descriptor(Stream stream) {
    return stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO;
}

std::FILE* file(Stream stream) {
    return stream == Stream::Out ? stdout : stderr;
}

void (*g_handler)() = nullptr;

void onSignal(int) {
    if (g_handler)
        g_handler();
}

int g_endRequests[2] = {-1, -1};

void onEndRequest(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_endRequests[1], &byte, 1);
}

} // namespace

void attachToParent() {}

bool isTerminal(Stream stream) {
    return ::isatty(descriptor(stream)) == 1;
}

int columns(Stream stream) {
    winsize size{};
    if (::ioctl(descriptor(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

void write(Stream stream, const std::string& utf8) {
    std::fwrite(utf8.data(), 1, utf8.size(), file(stream));
    std::fflush(file(stream));
}

void rewriteLine(Stream stream, const std::string& utf8) {
    write(stream, "\r\033[K" + utf8);
}

void onInterrupt(void (*handler)()) {
    g_handler = handler;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    // The terminal closed, or the session ended: the same request to end, unless the command
    // was started to outlive its terminal (nohup).
    struct sigaction hangUp {};
    if (::sigaction(SIGHUP, nullptr, &hangUp) == 0 && hangUp.sa_handler != SIG_IGN)
        ::sigaction(SIGHUP, &action, nullptr);
}

int endRequests() {
    if (g_endRequests[0] >= 0)
        return g_endRequests[0];
    // A signal handler may only write: the byte wakes the event loop, which does the rest.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_endRequests) != 0)
        return -1;
    struct sigaction action {};
    action.sa_handler = onEndRequest;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    return g_endRequests[0];
}

void takeEndRequest(int descriptor) {
    char byte = 0;
    [[maybe_unused]] const ssize_t read = ::read(descriptor, &byte, 1);
}

} // namespace ordalix::platform::console
