#pragma once

#include "windows/SkinnedDialog.h"

class QLineEdit;

namespace velmora {

class CxSkinButton;

// The server settings dialog: the IMS server's address and port of ini/System.ini, read from the
// file each time the dialog is made and written back by 确定.
class CDlgNetSet : public SkinnedDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 377;
    static constexpr int kHeight = 271;
    static constexpr int kMaxAddressLength = 100;

    explicit CDlgNetSet(QWidget* parent = nullptr);

    // Reads [ims] ip and port into the edits.
    void LoadConfig();
    // Writes both edits to [ims] ip and port: 1 when written, else 0.
    int SaveConfig();
    // 确定: saves, tells the agent "配置成功" or "配置失败", closes the dialog.
    void OnBtnOk();

    QLineEdit* AddressEdit() const { return m_address; }
    QLineEdit* PortEdit() const { return m_port; }
    CxSkinButton* OkButton() const { return m_ok; }
    CxSkinButton* CancelButton() const { return m_cancel; }
    CxSkinButton* CloseButton() const { return m_close; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_ip;
    QString m_portText;
    QLineEdit* m_address = nullptr;
    QLineEdit* m_port = nullptr;
    CxSkinButton* m_ok = nullptr;
    CxSkinButton* m_cancel = nullptr;
    CxSkinButton* m_close = nullptr;
};

} // namespace velmora
