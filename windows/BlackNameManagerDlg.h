#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace velmora {

class CBlacklist;

// "屏蔽访客": the blocked visitors, sorted by id, with the selected one's id and block time, and
// "解除屏蔽" to lift its block. The dialog shows the blacklist as it was when opened or last
// refilled; blocks added while it is open appear only after the next refill. Several may be open.
class CBlackNameManagerDlg : public QDialog {
    Q_OBJECT
public:
    explicit CBlackNameManagerDlg(CBlacklist& blacklist, QWidget* parent = nullptr);

    // Empties the list and the two fields, then lists every blocked visitor and selects the first.
    void FillList();
    // Shows the id and block time of the current line.
    void OnSelChangeList();
    // Lifts every block of the selected visitor, then refills.
    void OnBtnUnblock();

    const QString& SelectedVid() const { return m_selectedVid; }
    QListWidget* List() const { return m_list; }
    QLineEdit* VidField() const { return m_vidField; }
    QLineEdit* TimeField() const { return m_timeField; }
    QPushButton* UnblockButton() const { return m_unblock; }

private:
    CBlacklist& m_blacklist;
    QListWidget* m_list;
    QLineEdit* m_vidField;
    QLineEdit* m_timeField;
    QPushButton* m_unblock;
    QString m_selectedVid;
};

} // namespace velmora
