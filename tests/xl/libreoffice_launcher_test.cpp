// The tests' one way to start LibreOffice (common/libreoffice.h): a conversion that fails
// says why, and one that outlives its time leaves no office behind.

#include "common/libreoffice.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void writeText(const QString &path, const QByteArray &text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(text), text.size());
}

// The processes whose command line mentions `text`.
QStringList processesMentioning(const QString &text)
{
    QStringList found;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!pid.front().isDigit() || !cmdline.open(QIODevice::ReadOnly))
            continue;
        const QString line = QString::fromLocal8Bit(cmdline.readAll().replace('\0', ' '));
        if (line.contains(text))
            found.append(pid + u' ' + line.left(120));
    }
    return found;
}

// soffice exits with 0 when it has no such filter, having written nothing: the failure
// is told by the missing file, and says how soffice ended, after how long and what it
// printed, for each of the two attempts (the first failed fast).
TEST(LibreOfficeLauncher, AConversionThatWritesNothingFailsWithWhatSofficeSaid)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath(QStringLiteral("table.csv"));
    ASSERT_NO_FATAL_FAILURE(writeText(source, "1,2\n3,4\n"));

    const libreoffice::Conversion bad =
        libreoffice::convert({source}, dir.filePath(QStringLiteral("out")), QStringLiteral("xls:No Such Filter"));
    ASSERT_FALSE(bad.ok());
    const std::string &m = bad.failure;
    for (const char *part : {"attempt 1: soffice ", "attempt 2: soffice ", "--convert-to xls:No Such Filter",
                             "exit code 0 after ", " s\nstdout: convert ", "\nstderr: ", "Error: ",
                             "wrote no " })
        EXPECT_NE(m.find(part), std::string::npos) << "no \"" << part << "\" in:\n" << m;
    EXPECT_NE(m.find(dir.filePath(QStringLiteral("out/table.xls")).toStdString()), std::string::npos) << m;

    const libreoffice::Conversion good =
        libreoffice::convert({source}, dir.filePath(QStringLiteral("out")), QStringLiteral("xls:MS Excel 97"));
    ASSERT_TRUE(good.ok()) << good.failure;
    EXPECT_EQ(good.outputs, QStringList{dir.filePath(QStringLiteral("out/table.xls"))});
    EXPECT_TRUE(QFile::exists(good.outputs.front()));
}

// A local address that takes every connection and answers none until the object ends:
// an office that loads a document from it waits for it, however fast the machine.
class SilentServer {
public:
    SilentServer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) != 0
            || ::listen(m_listener, 8) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_taker = std::thread([this] {
            for (int connection; (connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
                m_held.push_back(connection);
        });
    }
    ~SilentServer()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        if (m_taker.joinable())
            m_taker.join();
        for (const int connection : m_held)
            ::close(connection);
        if (m_listener >= 0)
            ::close(m_listener);
    }
    int port() const { return m_port; }

private:
    int m_listener = -1;
    int m_port = 0;
    std::vector<int> m_held; // the taker's alone until it has ended
    std::thread m_taker;
};

// A conversion stopped by its timeout ends soffice.bin too, not only the launcher
// script, and is not tried again. Its source is an address that never answers, so the
// conversion cannot end within its time however fast the office is.
TEST(LibreOfficeLauncher, ATimeoutEndsTheWholeOffice)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const SilentServer server;
    ASSERT_NE(server.port(), 0) << "no local address to listen on";
    const QStringList sources{QStringLiteral("http://127.0.0.1:%1/t.csv").arg(server.port())};
    const QString outDir = dir.filePath(QStringLiteral("out"));
    const libreoffice::Conversion c = libreoffice::convert(sources, outDir, QStringLiteral("xlsx"), 3000);
    ASSERT_FALSE(c.ok()) << "a document that never came was converted";
    EXPECT_NE(c.failure.find("timed out, its process group killed"), std::string::npos) << c.failure;
    EXPECT_EQ(c.failure.find("attempt 2"), std::string::npos) << c.failure;
    // a killed process is gone within moments (its cmdline is empty from then on)
    QStringList left = processesMentioning(QStringLiteral("--outdir ") + outDir);
    for (int i = 0; i < 50 && !left.isEmpty(); ++i) {
        QThread::msleep(100);
        left = processesMentioning(QStringLiteral("--outdir ") + outDir);
    }
    EXPECT_EQ(left, QStringList{});
}

} // namespace
