#pragma once
// A small disk of its own for a test: a tmpfs mounted over a temporary folder while the
// object lives, so that a test can fill it or find it too small without touching any
// real disk. Mounting needs root (the tests run as root in CI); where it is refused the
// test says so and skips.

#include <QString>
#include <QTemporaryDir>

#include <sys/mount.h>

namespace testfiles {

class SmallDisk {
public:
    // `options`: tmpfs options such as "size=2m" or "nr_inodes=20"; `flags`: mount flags
    // such as MS_RDONLY.
    explicit SmallDisk(const char *options, unsigned long flags = 0)
    {
        m_mounted =
            m_dir.isValid() && ::mount("tmpfs", m_dir.path().toLocal8Bit().constData(), "tmpfs", flags, options) == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(m_dir.path().toLocal8Bit().constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool mounted() const { return m_mounted; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};

} // namespace testfiles
