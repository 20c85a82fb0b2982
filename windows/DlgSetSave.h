#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;

namespace velmora {

class CDbOperator;
class CxSkinButton;

// The settings page that changes the agent's sign-in password in the organisation database.
class CDlgSetSave : public QWidget {
    Q_OBJECT
public:
    explicit CDlgSetSave(CDbOperator* db, QWidget* parent = nullptr);

    // Button 1053: the on-line check, then OnBtnOk.
    void OnBtnConfirm();
    void OnBtnOk();
    // Button 1055: the three fields become empty.
    void OnBtnClear();

    QLineEdit* OldPassword() const { return m_old; }
    QLineEdit* NewPassword() const { return m_new; }
    QLineEdit* Confirmation() const { return m_confirm; }
    CxSkinButton* OkButton() const { return m_ok; }
    CxSkinButton* ClearButton() const { return m_clear; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    CDbOperator* m_db;
    QLabel* m_picture;
    QLabel* m_labels[3];
    QLineEdit* m_old;
    QLineEdit* m_new;
    QLineEdit* m_confirm;
    CxSkinButton* m_ok;
    CxSkinButton* m_clear;
};

} // namespace velmora
