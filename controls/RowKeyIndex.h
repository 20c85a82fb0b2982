#pragma once

#include <QAbstractItemModel>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace velmora {

// Finds the first row (from the top) of a flat list model whose key equals a given key, without
// walking the rows: a hash from each key to its first row, kept in step with the model's inserted,
// removed and moved rows, its sorting and resets, and every change of the column-0 cell the key is
// read from. Keys compare exactly (case-sensitive); a row may share its key with others.
//
// Usage: CRowKeyIndex index(model, [](const QModelIndex& cell) { return cell.data().toString(); });
// index.FirstRow(key) is -1 when no row has the key.
class CRowKeyIndex : public QObject {
public:
    // The key of a row from its column-0 cell; nothing when the row has no key (it is never found).
    using KeyOf = std::function<std::optional<QString>(const QModelIndex& cell)>;

    CRowKeyIndex(QAbstractItemModel* model, KeyOf keyOf, QObject* parent = nullptr);

    int FirstRow(const QString& key) const;

private:
    struct Rows {
        int first = 0;
        int count = 0;
    };

    void Rebuild();
    void OnRowsInserted(const QModelIndex& parent, int first, int last);
    void OnRowsRemoved(const QModelIndex& parent, int first, int last);
    void OnDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    std::optional<QString> KeyOfRow(int row) const;
    void Add(const std::optional<QString>& key, int row);
    // The row no longer has the key; true when the key's first row must be looked for again.
    bool Drop(const std::optional<QString>& key, int row);
    void FindFirstAgain(const QString& key);
    // Rows from `from` on (numbered as before the change) moved by `delta`.
    void Shift(int from, int delta);

    Rows* Find(const QString& key);

    QAbstractItemModel* m_model;
    KeyOf m_keyOf;
    std::vector<std::optional<QString>> m_keys; // the key of every row, as indexed
    // The rows of each key, in a dense array that a shift walks quickly; free places have count 0.
    QHash<QString, int> m_place;
    std::vector<Rows> m_rows;
    std::vector<int> m_free;
};

} // namespace velmora
