/*
 * Tracks, for each key that the model's top-level rows give from column 0, the first row holding
 * that key and how many rows hold it. The index follows the model's signals to stay current.
 * m_keys mirrors each row's key. m_place maps a key to a slot of m_rows, and freed slots wait in
 * m_free for reuse. Inserts and removals shift first rows and adjust counts, and data changes
 * re-key single rows. Moves, layout changes, resets and column changes rebuild everything. Rows
 * that have a parent are ignored.
 */
#include "controls/RowKeyIndex.h"

#include <algorithm>

namespace velmora {

CRowKeyIndex::CRowKeyIndex(QAbstractItemModel* model, KeyOf keyOf, QObject* parent)
    : QObject(parent), m_model(model), m_keyOf(std::move(keyOf)) {
    connect(model, &QAbstractItemModel::rowsInserted, this, &CRowKeyIndex::OnRowsInserted);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &CRowKeyIndex::OnRowsRemoved);
    // Wrapped in a lambda so that only the two indexes of dataChanged reach the handler.
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                OnDataChanged(topLeft, bottomRight);
            });
    // Changes that may move any row are rare (sorting, a reset): they index every row again.
    const auto rebuild = [this] { Rebuild(); };
    connect(model, &QAbstractItemModel::rowsMoved, this, rebuild);
    connect(model, &QAbstractItemModel::layoutChanged, this, rebuild);
    connect(model, &QAbstractItemModel::modelReset, this, rebuild);
    connect(model, &QAbstractItemModel::columnsInserted, this, rebuild);
    connect(model, &QAbstractItemModel::columnsRemoved, this, rebuild);
    connect(model, &QAbstractItemModel::columnsMoved, this, rebuild);
    // Indexes the rows the model already holds.
    Rebuild();
}

int CRowKeyIndex::FirstRow(const QString& key) const {
    const auto it = m_place.constFind(key);
    // Returns -1 for an unknown key. A key stays in m_place only while its count is above zero.
    return it == m_place.cend() ? -1 : m_rows[static_cast<size_t>(*it)].first;
}

CRowKeyIndex::Rows* CRowKeyIndex::Find(const QString& key) {
    const auto it = m_place.constFind(key);
    return it == m_place.cend() ? nullptr : &m_rows[static_cast<size_t>(*it)];
}

std::optional<QString> CRowKeyIndex::KeyOfRow(int row) const {
    // When the function gives nullopt, the row carries no key and is never counted.
    return m_keyOf(m_model->index(row, 0));
}

void CRowKeyIndex::Rebuild() {
    m_place.clear();
    m_rows.clear();
    m_free.clear();
    m_keys.clear();
    const int rows = m_model->rowCount();
    m_keys.reserve(static_cast<size_t>(rows));
    for (int row = 0; row < rows; ++row) {
        m_keys.push_back(KeyOfRow(row));
        // Rows are visited in ascending order, so each key's first Add already sets its first row.
        Add(m_keys.back(), row);
    }
}

void CRowKeyIndex::Add(const std::optional<QString>& key, int row) {
    if (!key)
        return;
    if (Rows* rows = Find(*key)) {
        // The min matters on insert: a key first held at row 5 that gains row 2 moves its first
        // row to 2.
        rows->first = std::min(rows->first, row);
        ++rows->count;
        return;
    }
    // Reusing a freed slot keeps m_rows from growing as keys come and go; only Rebuild empties it.
    int place = static_cast<int>(m_rows.size());
    if (m_free.empty()) {
        m_rows.push_back(Rows{row, 1});
    } else {
        place = m_free.back();
        m_free.pop_back();
        m_rows[static_cast<size_t>(place)] = Rows{row, 1};
    }
    m_place.insert(*key, place);
}

// Returns true only when other rows still hold the key and the dropped row was its first, so the
// caller must search again. For example, with the key at rows 3 and 8, dropping row 3 leaves a
// count of 1 and returns true.
bool CRowKeyIndex::Drop(const std::optional<QString>& key, int row) {
    if (!key)
        return false;
    const auto it = m_place.find(*key);
    if (it == m_place.end())
        return false;
    Rows& rows = m_rows[static_cast<size_t>(*it)];
    if (--rows.count == 0) {
        // The slot keeps its stale entry, but with a count of 0 Shift skips it.
        m_free.push_back(*it);
        m_place.erase(it);
        return false;
    }
    return rows.first == row;
}

// A linear scan of m_keys. The dropped row must already be gone from m_keys, or the scan would
// find it again.
void CRowKeyIndex::FindFirstAgain(const QString& key) {
    Rows* rows = Find(key);
    if (!rows)
        return;
    for (size_t row = 0; row < m_keys.size(); ++row) {
        if (m_keys[row] && *m_keys[row] == key) {
            rows->first = static_cast<int>(row);
            return;
        }
    }
}

void CRowKeyIndex::Shift(int from, int delta) {
    if (from >= static_cast<int>(m_keys.size()))
        return; // rows added or removed at the end move no other row
    for (Rows& rows : m_rows)
        if (rows.count > 0 && rows.first >= from)
            rows.first += delta;
}

void CRowKeyIndex::OnRowsInserted(const QModelIndex& parent, int first, int last) {
    if (parent.isValid())
        return;
    const int count = last - first + 1;
    // Shifting before Add keeps the new rows' own first rows from being moved by the count.
    Shift(first, count);
    // Placeholders keep m_keys aligned with the model's rows before the new keys are read.
    m_keys.insert(m_keys.begin() + first, static_cast<size_t>(count), std::nullopt);
    for (int row = first; row <= last; ++row) {
        m_keys[static_cast<size_t>(row)] = KeyOfRow(row);
        Add(m_keys[static_cast<size_t>(row)], row);
    }
}

void CRowKeyIndex::OnRowsRemoved(const QModelIndex& parent, int first, int last) {
    if (parent.isValid())
        return;
    // Searched only after the erase below, since until then m_keys still holds the removed rows.
    std::vector<QString> lookAgain;
    for (int row = first; row <= last; ++row) {
        const std::optional<QString>& key = m_keys[static_cast<size_t>(row)];
        if (Drop(key, row))
            lookAgain.push_back(*key);
    }
    // Moves up the first rows that lie after the removed block. First rows inside the block belong
    // to keys in lookAgain and are found again.
    Shift(last + 1, -(last - first + 1));
    m_keys.erase(m_keys.begin() + first, m_keys.begin() + last + 1);
    for (const QString& key : lookAgain)
        FindFirstAgain(key);
}

void CRowKeyIndex::OnDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight) {
    if (topLeft.parent().isValid() || topLeft.column() > 0)
        return; // only the column-0 cells carry keys
    // Clamped to the known rows: a change that reaches row 50 of a ten-row index stops at 9.
    const int last = std::min(bottomRight.row(), static_cast<int>(m_keys.size()) - 1);
    for (int row = std::max(topLeft.row(), 0); row <= last; ++row) {
        std::optional<QString> key = KeyOfRow(row);
        std::optional<QString>& indexed = m_keys[static_cast<size_t>(row)];
        if (key == indexed)
            continue;
        // The exchange updates m_keys before FindFirstAgain, so the scan no longer sees the old
        // key at this row.
        const std::optional<QString> old = std::exchange(indexed, key);
        if (Drop(old, row))
            FindFirstAgain(*old);
        Add(key, row);
    }
}

} // namespace velmora
