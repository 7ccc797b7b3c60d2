#pragma once
// A small HTTPS server on the loopback address for the download tests: it answers GET
// requests from a table of paths, optionally sending the body slowly in pieces so
// that a test can watch the progress and stop a transfer. It runs in its own thread
// and stops when destroyed. Its certificate comes from the tests' own authority (or,
// to be refused, from one nobody trusts); a plain HTTP one serves what must be refused.

#include "loopbackcertificates.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace apptest {

class LoopbackServer {
public:
    struct Answer {
        QByteArray body;
        QByteArray contentType = "application/octet-stream";
        int status = 200;
        int pieceSize = 0;  // > 0: the body goes out in pieces of this many bytes
        int pauseMs = 0;    // pause after each piece
        // Hostile servers: the body sent again and again up to this many bytes in all
        // (or until the client hangs up), and the length announced in the head (-1: what
        // is sent; -2: none, the end of the body is the end of the connection).
        qint64 repeatUpTo = 0;
        qint64 announcedLength = -1;
        // > 0: the body goes chunked, and its last chunk is followed by trailer lines of
        // this many bytes in all (or until the client hangs up) that never end the answer.
        qint64 trailersUpTo = 0;
        // Sent as the Location head (with a status of 302, say): where the answer redirects.
        QByteArray location;
    };

    enum class Scheme { Https, UntrustedHttps, Http };

    explicit LoopbackServer(Scheme scheme = Scheme::Https);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;

    // "https://127.0.0.1:PORT" ("http://..." for a plain one)
    QString site() const;
    void serve(const std::string &path, const Answer &answer);
    int requestCount() const { return m_requests.load(); }

private:
    void run();
    class Connection;
    void answer(Connection &client);
    void sendEndlessTrailers(Connection &client, const Answer &a);

    SSL_CTX *m_tls = nullptr; // none: plain HTTP
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_requests{0};
    std::mutex m_mutex;
    std::map<std::string, Answer> m_answers;
    std::thread m_thread;
};

} // namespace apptest
