#pragma once
// The off-balance checks of a period (zadbcheck.xml: groups of named formulas that
// must give 0 in every report) and the per-run results.

#include "xl/facade/automation.h"

#include <QString>

#include <pugixml.hpp>

#include <map>
#include <memory>
#include <vector>

namespace model {

// Handles on the document; cheap to copy, valid while a handle to its root lives.
class IXMLSecCheckType {
public:
    QString name() const;
    void setName(const QString &value);
    QString description() const;
    QString formula() const;
    void setFormula(const QString &value);
    qint64 offset() const; // where the check's element starts in the file it was loaded from

private:
    friend class IXMLSecGroupType;
    IXMLSecCheckType(std::shared_ptr<pugi::xml_document> doc, pugi::xml_node node) : m_doc(std::move(doc)), m_node(node) {}
    std::shared_ptr<pugi::xml_document> m_doc;
    pugi::xml_node m_node;
};

class IXMLSecGroupType {
public:
    QString name() const;
    void setName(const QString &value);
    int count() const;
    IXMLSecCheckType check(int index) const; // 0-based; throws std::out_of_range
    // Every check in document order, in one pass (check(i) walks from the first each time).
    std::vector<IXMLSecCheckType> checks() const;
    IXMLSecCheckType add();
    IXMLSecCheckType insert(int index);

private:
    friend class IXMLSecZadbcheckType;
    IXMLSecGroupType(std::shared_ptr<pugi::xml_document> doc, pugi::xml_node node) : m_doc(std::move(doc)), m_node(node) {}
    std::shared_ptr<pugi::xml_document> m_doc;
    pugi::xml_node m_node;
};

class IXMLSecZadbcheckType {
public:
    int count() const;
    IXMLSecGroupType group(int index) const; // 0-based; throws std::out_of_range
    // Every group in document order, in one pass.
    std::vector<IXMLSecGroupType> groups() const;
    IXMLSecGroupType add();
    IXMLSecGroupType insert(int index);
    // Every check of every group in document order: the index is its running number.
    std::vector<IXMLSecCheckType> allChecks() const;
    // The document as UTF-8 text.
    QByteArray toXml() const;

private:
    friend IXMLSecZadbcheckType LoadZadbcheck(const QString &fileName);
    friend IXMLSecZadbcheckType NewZadbcheck();
    explicit IXMLSecZadbcheckType(std::shared_ptr<pugi::xml_document> doc);
    std::shared_ptr<pugi::xml_document> m_doc;
};

// An XML document's bytes as UTF-8: the encoding comes from a byte-order mark or the XML
// declaration; bytes that say neither are taken as UTF-8 when they are valid UTF-8,
// otherwise as Windows-1251. Throws Error for a declared encoding it does not know and
// for bytes that are not in the encoding they declare (a file declared UTF-8 but saved in
// Windows-1251 would give garbled names); `fileName` names the file in the message.
QByteArray toUtf8Xml(const QByteArray &bytes, const QString &fileName = QString());

// Each check is a column of the off-balance reconciliation, and each group but the
// first one more; a file with more than a sheet can hold is refused when it is loaded.
constexpr int kMaxOffBalanceColumns = 16000;
// A real file of checks takes some KB; one past this is refused before it is read.
constexpr qint64 kMaxOffBalanceChecksFileBytes = 16 << 20;

// Throws Error when the file cannot be read or parsed, its root is not "zadbcheck" or
// its checks and groups need more than kMaxOffBalanceColumns columns.
// The encoding comes from a byte-order mark or the XML declaration; a file that says
// neither is read as UTF-8 when it is valid UTF-8, otherwise as Windows-1251.
IXMLSecZadbcheckType LoadZadbcheck(const QString &fileName);
// An empty document: version 1.0, a "zadbcheck" root without groups.
IXMLSecZadbcheckType NewZadbcheck();

class TZadBData;

// One report file's check results, keyed by running number.
class TZadBItem final {
public:
    explicit TZadBItem(TZadBData *owner) : m_owner(owner) {}
    TZadBData *owner() const { return m_owner; }

    QString org;
    QString filename;
    std::map<int, xl::automation::Variant> CheckValues;

    // True when every value is numeric (number, currency or Boolean), no error and 0
    // exactly; also when there is no value.
    bool IsValid() const;

private:
    TZadBData *m_owner;
};

// One run's checks: the definitions of the period and one item per report.
class TZadBData final {
public:
    // Loads dataDir + "zadbcheck.xml", or starts with no checks when nothing stands under
    // that name. Throws Error when something is there but cannot be loaded (a pipe, a
    // folder, a link to nothing).
    explicit TZadBData(const QString &dataDir);

    std::vector<std::unique_ptr<TZadBItem>> Reports;
    IXMLSecZadbcheckType Checks;
};

} // namespace model
