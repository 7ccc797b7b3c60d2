#include "loopbackserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <stdexcept>

namespace apptest {

// One accepted client, spoken to in TLS or in the clear. Nothing here waits longer than
// a few seconds on a client that stops talking.
class LoopbackServer::Connection {
public:
    Connection(int socket, SSL_CTX *tls) : m_socket(socket)
    {
        timeval limit{5, 0};
        ::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(m_socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        if (!tls)
            return;
        m_ssl = SSL_new(tls);
        SSL_set_fd(m_ssl, m_socket);
        m_ready = SSL_accept(m_ssl) == 1; // a client that refuses the certificate ends here
    }
    ~Connection()
    {
        if (m_ssl) {
            if (m_ready)
                SSL_shutdown(m_ssl);
            SSL_free(m_ssl);
        }
        ::close(m_socket);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    bool ready() const { return m_ready; }
    // Whether bytes are there to read within `ms` milliseconds.
    bool waitForInput(int ms) const
    {
        if (m_ssl && SSL_pending(m_ssl) > 0)
            return true;
        pollfd p{m_socket, POLLIN, 0};
        return ::poll(&p, 1, ms) > 0;
    }
    ssize_t receive(char *buffer, size_t size)
    {
        return m_ssl ? SSL_read(m_ssl, buffer, int(size)) : ::recv(m_socket, buffer, size, 0);
    }
    // false when the client hung up
    bool send(const char *data, size_t size)
    {
        if (size == 0)
            return true;
        return m_ssl ? SSL_write(m_ssl, data, int(size)) > 0 : ::send(m_socket, data, size, MSG_NOSIGNAL) >= 0;
    }
    bool send(const std::string &text) { return send(text.data(), text.size()); }

private:
    int m_socket;
    SSL *m_ssl = nullptr;
    bool m_ready = true;
};

LoopbackServer::LoopbackServer(Scheme scheme)
{
    if (scheme != Scheme::Http) {
        m_tls = loopbackServerContext(scheme == Scheme::Https ? Trust::Trusted : Trust::Untrusted);
        // TLS writes to a client that hung up with write(), which raises SIGPIPE
        std::signal(SIGPIPE, SIG_IGN);
    }
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(m_listener, 8) != 0)
        throw std::runtime_error("loopback server: cannot listen");
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { run(); });
}

LoopbackServer::~LoopbackServer()
{
    m_stop = true;
    m_thread.join();
    ::close(m_listener);
}

QString LoopbackServer::site() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(m_tls ? "https" : "http").arg(m_port);
}

void LoopbackServer::serve(const std::string &path, const Answer &answer)
{
    std::lock_guard lock(m_mutex);
    m_answers[path] = answer;
}

void LoopbackServer::run()
{
    while (!m_stop) {
        pollfd p{m_listener, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int socket = ::accept(m_listener, nullptr, nullptr);
        if (socket < 0)
            continue;
        Connection client(socket, m_tls);
        if (client.ready())
            answer(client);
    }
}

void LoopbackServer::sendEndlessTrailers(Connection &client, const Answer &a)
{
    char size[32];
    std::snprintf(size, sizeof size, "%llx\r\n", static_cast<unsigned long long>(a.body.size()));
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: " + a.contentType.toStdString() +
                       "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n" + size +
                       a.body.toStdString() + "\r\n0\r\n";
    if (!client.send(head))
        return;
    std::string lines;
    for (int i = 0; lines.size() < 64 * 1024; ++i)
        lines += "X-Trailer-" + std::to_string(i) + ": " + std::string(40, 'x') + "\r\n";
    for (qint64 sent = 0; sent < a.trailersUpTo && !m_stop; sent += qint64(lines.size()))
        if (!client.send(lines))
            return; // the client hung up
}

void LoopbackServer::answer(Connection &client)
{
    // The request head, read until its empty line (or 5 s, whichever comes first).
    std::string request;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < deadline && !m_stop) {
        if (!client.waitForInput(50))
            continue;
        const ssize_t n = client.receive(buffer, sizeof buffer);
        if (n <= 0)
            return;
        request.append(buffer, size_t(n));
    }
    ++m_requests;
    const size_t start = request.find(' ') + 1;
    const std::string path = request.substr(start, request.find(' ', start) - start);
    Answer a;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_answers.find(path);
        if (it == m_answers.end())
            a = Answer{.body = "not here", .contentType = "text/plain", .status = 404};
        else
            a = it->second;
    }
    if (a.trailersUpTo > 0) {
        sendEndlessTrailers(client, a);
        return;
    }
    const qint64 total = std::max<qint64>(a.body.size(), a.repeatUpTo);
    const qint64 announced = a.announcedLength == -1 ? total : a.announcedLength;
    const std::string length = announced >= 0 ? "\r\nContent-Length: " + std::to_string(announced) : "";
    const std::string location = a.location.isEmpty() ? "" : "\r\nLocation: " + a.location.toStdString();
    const std::string head = "HTTP/1.1 " + std::to_string(a.status) + (a.status == 200 ? " OK" : " Other") +
                             "\r\nContent-Type: " + a.contentType.toStdString() + length + location +
                             "\r\nConnection: close\r\n\r\n";
    if (!client.send(head))
        return;
    const qsizetype piece = a.pieceSize > 0 ? a.pieceSize : a.body.size();
    for (qint64 sent = 0; sent < total && !m_stop && !a.body.isEmpty();) {
        const qsizetype at = qsizetype(sent % a.body.size());
        const qsizetype n = qsizetype(std::min<qint64>({piece, a.body.size() - at, total - sent}));
        if (!client.send(a.body.constData() + at, size_t(n)))
            return; // the client hung up (a stopped transfer)
        sent += n;
        if (a.pauseMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(a.pauseMs));
    }
}

} // namespace apptest
