#pragma once
// The forms a file the program reads may take that exist but cannot be read: a named
// pipe, a socket, a device, a folder, a link to nothing and a link loop. Each makes its
// form under a path and says how the program's message gives the reason.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace testforms {

struct UnreadableForm {
    const char *what;
    bool (*make)(const QString &path);
    const char *reason; // what the message says of it
};

inline bool makePipe(const QString &path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// A socket stays in the file system after its descriptor is closed.
inline bool makeSocket(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(name.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return bound;
}

// Through a link: making a device node needs root.
inline bool makeDevice(const QString &path)
{
    return QFile::link(QStringLiteral("/dev/null"), path);
}

inline bool makeFolder(const QString &path)
{
    return QDir().mkdir(path);
}

inline bool makeDanglingLink(const QString &path)
{
    return QFile::link(path + QStringLiteral(".gone"), path);
}

inline bool makeLinkLoop(const QString &path)
{
    return QFile::link(path, path);
}

inline const std::vector<UnreadableForm> &unreadableForms()
{
    static const std::vector<UnreadableForm> forms = {
        {"a named pipe", makePipe, "не е обикновен файл"},
        {"a socket", makeSocket, "не е обикновен файл"},
        {"a device", makeDevice, "не е обикновен файл"},
        {"a folder", makeFolder, "това е папка, а не файл"},
        {"a link to nothing", makeDanglingLink, "това е връзка към файл, който не съществува"},
        {"a link loop", makeLinkLoop, "връзките към него се затварят в кръг"},
    };
    return forms;
}

} // namespace testforms
