#pragma once

#include <QWidget>
#include <array>

class QLabel;
class QLineEdit;

namespace velmora {

// The settings page that shows the agent's and the organisation's data from the sign-in. Its fields
// take no keys, so nothing in them can be edited.
class CDlgSetInfo : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFirstEdit = 1025;
    static constexpr int kEditCount = 14;

    explicit CDlgSetInfo(QWidget* parent = nullptr);

    // Copies the sign-in values into the fields.
    void FillInfo();

    // Edit `id` (1025 to 1038); null for another id.
    QLineEdit* Edit(int id) const;
    // The label of edit `id`.
    QLabel* Label(int id) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::array<QLineEdit*, kEditCount> m_edits{};
    std::array<QLabel*, kEditCount> m_labels{};
    QLabel* m_agentPicture;
    QLabel* m_orgPicture;
};

} // namespace velmora
