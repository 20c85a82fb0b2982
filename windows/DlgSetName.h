#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;

namespace velmora {

class CDbOperator;
class CxSkinButton;

// The settings page that changes the agent's nickname in the organisation database and, once stored,
// in the session.
class CDlgSetName : public QWidget {
    Q_OBJECT
public:
    static constexpr int kNicknameLimit = 20;

    explicit CDlgSetName(CDbOperator* db, QWidget* parent = nullptr);

    // The field := the current nickname, shown in the edit.
    void LoadNickname();
    // Button 1053 "修改" and Enter.
    void OnBtnOk();

    QLineEdit* NameEdit() const { return m_edit; }
    CxSkinButton* OkButton() const { return m_ok; }

signals:
    // Posted after the new nickname was stored (code 0 of the child notices).
    void NicknameChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Tell(const QString& text);

    CDbOperator* m_db;
    QString m_nickname; // the field's last value
    QLabel* m_picture;
    QLabel* m_label;
    QLineEdit* m_edit;
    CxSkinButton* m_ok;
};

} // namespace velmora
