#pragma once
// The application storage TarselX.xml: window placements, dialog settings and the
// theme, as nested elements under the root "Configuration" ("Global\Skin" is the text
// of Skin inside Global). It is read once when the program starts and written when the
// user's choices change and when it ends; every read and write goes to the copy in memory.

#include <QString>

#include <memory>

namespace model {

class AppStorage final {
public:
    AppStorage();
    ~AppStorage();
    AppStorage(const AppStorage &) = delete;
    AppStorage &operator=(const AppStorage &) = delete;

    // A missing file gives an empty storage. A file that cannot be read or parsed also
    // gives an empty storage; the reason is returned (empty when all went well), and
    // that file is then left as it is at save.
    QString load(const QString &fileName);
    // Writes the whole storage in UTF-8. Throws model::Error when it cannot.
    void save();
    // Saves when a value changed since the load or the last save: a choice the user made
    // (a theme, a shortcut, a window's place) is on disk before anything else can go wrong.
    void saveIfChanged();
    QString fileName() const { return m_fileName; }

    QString readString(const QString &path, const QString &defaultValue) const;
    int readInteger(const QString &path, int defaultValue) const;
    // "TRUE", "YES", "Y" and "FALSE", "NO", "N" in any letter case.
    bool readBool(const QString &path, bool defaultValue) const;
    bool hasValue(const QString &path) const;

    void writeString(const QString &path, const QString &value);
    void writeInteger(const QString &path, int value);
    void writeBool(const QString &path, bool value);

    // The element name a path part is stored under: characters that cannot stand in an
    // element name become "_".
    static QString elementName(const QString &part);

private:
    struct Doc;
    std::unique_ptr<Doc> m_doc;
    QString m_fileName;
    bool m_unreadable = false;
    bool m_changed = false;
};

} // namespace model
