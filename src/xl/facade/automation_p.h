#pragma once
// Shared state behind the automation handles.

#include "xl/facade/automation.h"

#include <optional>
#include <vector>

namespace xl::automation::detail {

struct BookState {
    std::unique_ptr<Workbook> workbook; // null once closed
    QString path;                       // empty until saved or when made from a template
    QString name;                       // "Book1" for a new one
    std::weak_ptr<AppState> app;
    bool dirty = false;

    Workbook &book() const;
    // Index of a sheet the handle points at; throws when it was deleted.
    int32_t indexOf(const Sheet *sheet) const;
};

struct AppState {
    std::vector<std::shared_ptr<BookState>> books;
    std::shared_ptr<BookState> active;
    std::optional<ExcelRange> selection;
    int32_t untitled = 0;

    std::shared_ptr<BookState> addBook(std::unique_ptr<Workbook> wb, QString path, QString name);
    void forget(const BookState *book);
    BookState &activeBook() const;
};

std::string utf8(const QString &s);
QString qstr(std::string_view s);

} // namespace xl::automation::detail
