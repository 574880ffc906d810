#pragma once

#include "store/history.h"

#include <QList>
#include <QString>

#include <optional>

// Texts of the history list in the main window's history mode. Pure functions, so the window
// only has to put them into its list widget:
//
//     for (const HistoryItem &item : history->recent(historyListLimit)) {
//         auto *row = new QListWidgetItem(historyListLabel(item), list);
//         row->setData(Qt::UserRole, item.id);
//     }
//
// and, for the preview of the current row,
//
//     if (auto item = findHistoryItem(history->recent(historyPreviewLimit), id)) { ... }

namespace pelorin {

constexpr int historyListLimit = 300;     // rows listed
constexpr int historyPreviewLimit = 500;  // rows searched for the preview
constexpr int historyLabelLength = 28;    // characters of the source shown in a row

// "翻译", "查词" or "例句"; any unknown code reads "翻译".
QString historyKindLabel(int kind);

// The source on one line (each line feed becomes a space), cut to 28 characters plus "…" when
// it is longer.
QString shortenForList(const QString &source);

// The row text "[label] shortened source".
QString historyListLabel(const HistoryItem &item);

// The item with this id, when the list holds it.
std::optional<HistoryItem> findHistoryItem(const QList<HistoryItem> &items, qint64 id);

// The first maxLength UTF-16 units of text, one less when the cut would split a surrogate pair
// (so an emoji at the cut is dropped whole instead of leaving half a character).
QString leftWithoutSplitting(const QString &text, int maxLength);

} // namespace pelorin
